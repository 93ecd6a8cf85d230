/*
 * Converts shortcut text to a QKeySequence and back. TextToShortCut strips the modifier prefixes
 * one by one and hands the remaining word to keyOf, which tries the family's names, a single
 * character, the function keys and then Qt's names. A key of 0 means failure and becomes an empty
 * sequence.
 */
#include "shortcut.h"

#include <QHash>
#include <QStringList>

namespace {

const QHash<QString, int> &familyKeyNames()
{
    // The names are stored in lower case, so a lookup has to lower its text first. "enter" means
    // the main Return key; Qt::Key_Enter is the separate key on the keypad.
    static const QHash<QString, int> names{
        {QStringLiteral("bksp"), Qt::Key_Backspace}, {QStringLiteral("backspace"), Qt::Key_Backspace},
        {QStringLiteral("tab"), Qt::Key_Tab},        {QStringLiteral("esc"), Qt::Key_Escape},
        {QStringLiteral("escape"), Qt::Key_Escape},  {QStringLiteral("enter"), Qt::Key_Return},
        {QStringLiteral("return"), Qt::Key_Return},  {QStringLiteral("space"), Qt::Key_Space},
        {QStringLiteral("pgup"), Qt::Key_PageUp},    {QStringLiteral("pgdn"), Qt::Key_PageDown},
        {QStringLiteral("end"), Qt::Key_End},        {QStringLiteral("home"), Qt::Key_Home},
        {QStringLiteral("left"), Qt::Key_Left},      {QStringLiteral("up"), Qt::Key_Up},
        {QStringLiteral("right"), Qt::Key_Right},    {QStringLiteral("down"), Qt::Key_Down},
        {QStringLiteral("ins"), Qt::Key_Insert},     {QStringLiteral("insert"), Qt::Key_Insert},
        {QStringLiteral("del"), Qt::Key_Delete},     {QStringLiteral("delete"), Qt::Key_Delete},
    };
    return names;
}

int keyOf(const QString &name)
{
    if (name.isEmpty())
        return 0;
    const QString lower = name.toLower();
    if (const auto it = familyKeyNames().constFind(lower); it != familyKeyNames().cend())
        return it.value();
    if (name.size() == 1) {
        const QChar c = name.at(0).toUpper();
        // "s" becomes 'S', code 83, which is Qt::Key_S; control characters, the space and
        // characters beyond ASCII give 0.
        if (c.unicode() > 32 && c.unicode() < 127)
            return c.unicode();   // Qt's key codes for printable ASCII are the upper-case codes
        return 0;
    }
    if (lower.startsWith(QLatin1Char('f'))) {
        bool ok = false;
        const int n = lower.mid(1).toInt(&ok);
        // "F5" gives Qt::Key_F1 + 4. "F0", "F25" and other words that start with f give 0 and are
        // not offered to Qt's parser.
        if (ok && n >= 1 && n <= 24)
            return Qt::Key_F1 + n - 1;
        return 0;
    }
    // Qt's own names (PageUp, Backtab...) for anything else.
    const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
    // A list such as "Home, End" parses as two keys and is refused, since a shortcut here is one
    // key press.
    if (sequence.count() != 1)
        return 0;
    const QKeyCombination combination = sequence[0];
    const Qt::Key key = combination.key();
    if (combination.keyboardModifiers() != Qt::NoModifier || key == Qt::Key_unknown
        || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta)
        return 0;
    return key;
}

} // namespace

QKeySequence TextToShortCut(const QString &text)
{
    QString rest = text.trimmed();
    Qt::KeyboardModifiers modifiers;
    for (;;) {
        const int plus = rest.indexOf(QLatin1Char('+'));
        // "Shift+Ctrl+F5" loses "Shift", then "Ctrl", and leaves "F5". "Ctrl++" loses "Ctrl" and
        // leaves "+", found at index 0, as the key.
        if (plus <= 0 || plus == rest.size() - 1)
            break;   // no modifier prefix left ("+" alone or as the last character is the key)
        // Trimming each part makes "Ctrl + S" equal to "Ctrl+S"; an unknown prefix rejects the
        // whole text.
        const QString part = rest.left(plus).trimmed().toLower();
        if (part == QLatin1String("ctrl"))
            modifiers |= Qt::ControlModifier;
        else if (part == QLatin1String("shift"))
            modifiers |= Qt::ShiftModifier;
        else if (part == QLatin1String("alt"))
            modifiers |= Qt::AltModifier;
        else
            return {};
        rest = rest.mid(plus + 1);
    }
    const int key = keyOf(rest.trimmed());
    if (key == 0)
        return {};
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

QString ShortCutToText(const QKeySequence &shortcut)
{
    if (shortcut.isEmpty())
        return {};
    // Portable text does not depend on the interface language, so it can be stored and read back.
    return shortcut.toString(QKeySequence::PortableText);
}
