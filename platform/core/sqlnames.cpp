/*
 * Compares SQL names without regard to ASCII case or trailing blanks, and splits a written key
 * list into names. One template does the comparing, over UTF-16 or UTF-8 units. nameKey follows
 * the same rule: two names have equal keys exactly when sameName holds for them, so a key can
 * stand in for the comparison in a lookup.
 */
#include "sqlnames.h"

#include "text.h"

namespace Sql {

namespace {

template<typename Char>
qsizetype withoutTrailingBlanks(const Char *text, qsizetype size)
{
    while (size > 0 && text[size - 1] == Char(' '))
        --size;
    return size;
}

// Only A to Z change, so the bytes of a multi-byte UTF-8 character pass through untouched.
template<typename Char>
Char asciiLower(Char c)
{
    return c >= Char('A') && c <= Char('Z') ? Char(c - 'A' + 'a') : c;
}

// Lengths are compared after the blanks are cut: "Id  " and "ID" both count 2 and match, while a
// leading blank still makes a difference.
template<typename Char>
bool sameText(const Char *a, qsizetype sizeA, const Char *b, qsizetype sizeB)
{
    const qsizetype n = withoutTrailingBlanks(a, sizeA);
    if (n != withoutTrailingBlanks(b, sizeB))
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] != b[i] && asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

// Reads a double-quoted name starting at `at`; a doubled quote stands for
// one quote, a missing closing quote takes the rest of the text.
QString readQuoted(const QString &text, qsizetype &at)
{
    QString name;
    ++at;
    while (at < text.size()) {
        const QChar c = text.at(at++);
        if (c != u'"') {
            name += c;
            continue;
        }
        if (at < text.size() && text.at(at) == u'"') {
            name += c;
            ++at;
            continue;
        }
        break;
    }
    return name;
}

void skipBlanks(const QString &text, qsizetype &at)
{
    while (at < text.size() && Text::isBlank(text.at(at)))
        ++at;
}

} // namespace

bool sameName(QStringView a, QStringView b)
{
    return sameText(a.utf16(), a.size(), b.utf16(), b.size());
}

bool sameName(QUtf8StringView a, QUtf8StringView b)
{
    return sameText(a.data(), a.size(), b.data(), b.size());
}

bool containsName(const QStringList &names, QStringView name)
{
    for (const QString &n : names) {
        if (sameName(n, name))
            return true;
    }
    return false;
}

QString nameKey(QStringView name)
{
    QString key = name.first(withoutTrailingBlanks(name.utf16(), name.size())).toString();
    for (QChar &c : key)
        c = QChar(asciiLower(c.unicode()));
    return key;
}

QByteArray nameKey(QUtf8StringView name)
{
    // The view's data may be of another 8-bit type than the char that QByteArray takes.
    const char *const bytes = reinterpret_cast<const char *>(name.data());
    QByteArray key(bytes, withoutTrailingBlanks(bytes, name.size()));
    for (char &c : key)
        c = asciiLower(c);
    return key;
}

// Commas and blanks both separate, so "a, b" and "a b" give the same two names, and "a,,b" has an
// empty one in the middle. Blank text gives no names. Each pass takes a name or a comma, so the
// loop moves on.
QStringList splitKeyList(const QString &keys)
{
    QStringList names;
    qsizetype at = 0;
    skipBlanks(keys, at);
    while (at < keys.size()) {
        if (keys.at(at) == u'"') {
            names.append(readQuoted(keys, at));
        } else {
            const qsizetype start = at;
            while (at < keys.size() && !Text::isBlank(keys.at(at)) && keys.at(at) != u',')
                ++at;
            names.append(keys.mid(start, at - start));
        }
        skipBlanks(keys, at);
        if (at < keys.size() && keys.at(at) == u',') {
            // The loop stops at the end of the text, so the empty name after a final comma is
            // added here: "a," gives two names.
            if (at + 1 == keys.size())
                names.append(QString());
            ++at;
            skipBlanks(keys, at);
        }
    }
    return names;
}

} // namespace Sql
