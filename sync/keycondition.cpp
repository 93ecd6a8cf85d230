#include "keycondition.h"
#include "platform/core/tsql.h"

#include "sqltext.h"

#include "capture/triggerstatements.h"

#include "platform/core/exception.h"

#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>

namespace Sync {

namespace {

// A cursor over the condition text; every step moves forward, so reading
// is linear in the text's length. Names and literals are read as views of
// the text: a value is copied once, into its own string, and only a
// literal with doubled quotes needs more than that one copy.
class Reader
{
public:
    explicit Reader(const QString &text) : m_text(text) {}

    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }
    bool atEnd()
    {
        skipBlanks();
        return m_pos >= m_text.size();
    }
    // `word` is ASCII ("1", "=", "and"), and no other character folds to
    // one of its letters: comparing ASCII letters without their case is
    // comparing without case.
    bool take(QLatin1String word)
    {
        skipBlanks();
        if (m_text.size() - m_pos < word.size())
            return false;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (asciiLower(m_text.at(m_pos + i).unicode()) != asciiLower(char16_t(word.at(i).unicode())))
                return false;
        }
        const qsizetype end = m_pos + word.size();
        if (end < m_text.size() && isWordChar(m_text.at(end)) && isWordChar(word.back()))
            return false;
        m_pos = end;
        return true;
    }
    // A column name; bracketed names with a doubled ']' are unescaped into
    // `escaped`, which the view then shows.
    QStringView name(QString &escaped)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text.at(m_pos) == u'[')
            return bracketedName(escaped);
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isWordChar(m_text.at(m_pos)))
            ++m_pos;
        if (start == m_pos)
            fail(QStringLiteral("a column name"));
        return m_text.sliced(start, m_pos - start);
    }
    QVariant literal()
    {
        skipBlanks();
        if (m_pos + 1 < m_text.size() && (m_text.at(m_pos) == u'N' || m_text.at(m_pos) == u'n')
            && m_text.at(m_pos + 1) == u'\'')
            ++m_pos;
        if (m_pos < m_text.size() && m_text.at(m_pos) == u'\'')
            return quoted();
        return number();
    }
    [[noreturn]] void fail(const QString &expected) const
    {
        throw Exception(QStringLiteral("Unreadable key condition \"%1\": %2 expected at offset %3.")
                            .arg(m_text.left(200), expected)
                            .arg(m_pos));
    }

private:
    static bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }
    // The digits from the first that is not 0 to the last that counts: a
    // fraction's trailing zeros do not.
    static int significantDigits(QStringView number)
    {
        qsizetype end = number.size();
        const qsizetype point = number.indexOf(u'.');
        while (point >= 0 && end > point + 1 && number.at(end - 1) == u'0')
            --end;
        int digits = 0;
        bool leading = true;
        for (const QChar c : number.first(end)) {
            if (!c.isDigit())
                continue;
            leading = leading && c == u'0';
            digits += leading ? 0 : 1;
        }
        return digits;
    }
    static char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; }

    // The text from `from` up to the closing `close`, a doubled `close`
    // standing for one; the position moves past the closing one. Throws
    // naming `what` when it is not closed.
    QStringView closedBy(QChar close, qsizetype from, QString &escaped, const char *what)
    {
        qsizetype end = m_text.indexOf(close, from);
        if (end >= 0 && (end + 1 >= m_text.size() || m_text.at(end + 1) != close)) {
            m_pos = end + 1;
            return m_text.sliced(from, end - from); // the common case: nothing doubled
        }
        escaped.clear();
        qsizetype i = from;
        while (end >= 0 && end + 1 < m_text.size() && m_text.at(end + 1) == close) {
            escaped += m_text.sliced(i, end + 1 - i);
            i = end + 2;
            end = m_text.indexOf(close, i);
        }
        if (end < 0)
            fail(QString::fromLatin1(what));
        escaped += m_text.sliced(i, end - i);
        m_pos = end + 1;
        return escaped;
    }
    QStringView bracketedName(QString &escaped)
    {
        return closedBy(u']', m_pos + 1, escaped, "the end of a name");
    }
    QVariant quoted()
    {
        QString escaped;
        const QStringView value = closedBy(u'\'', m_pos + 1, escaped, "the end of a literal");
        // Something was unescaped exactly when `escaped` holds text; an
        // empty literal stays a null string, as it always was.
        if (!escaped.isEmpty())
            return escaped;
        return value.isEmpty() ? QString() : value.toString();
    }
    QVariant number()
    {
        const qsizetype start = m_pos;
        if (m_pos < m_text.size() && (m_text.at(m_pos) == u'-' || m_text.at(m_pos) == u'+'))
            ++m_pos;
        while (m_pos < m_text.size() && (m_text.at(m_pos).isDigit() || m_text.at(m_pos) == u'.'))
            ++m_pos;
        const QStringView text = m_text.sliced(start, m_pos - start);
        bool ok = false;
        const qlonglong whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        const double real = text.toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("a literal"));
        // A value that a double cannot hold exactly would find another row,
        // or none: a whole number past 64 bits, or more digits than 15.
        if (!text.contains(u'.') || significantDigits(text) > 15) {
            m_pos = start;
            fail(QStringLiteral("a number that can be read exactly (not %1)").arg(text));
        }
        return real;
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

// Names compare without case; the trigger writes them as the key list
// spells them, so the exact comparison mostly decides at once. Texts of
// different lengths never match without case either.
bool sameName(const QString &name, QStringView other)
{
    return name.size() == other.size()
           && (QStringView(name) == other || name.compare(other, Qt::CaseInsensitive) == 0);
}

} // namespace

QStringList splitKeyList(const QString &list)
{
    QStringList keys = TriggerSql::splitKeyList(list);
    keys.removeAll(QString());
    return keys;
}

KeyCondition parseKeyCondition(const QString &text, const QStringList &keyColumns)
{
    Reader in(text);
    QVariantList values(keyColumns.size());
    QVarLengthArray<bool, 16> seen(keyColumns.size(), false);
    QString escaped;
    if (in.take(QLatin1String("1"))) {
        if (!in.take(QLatin1String("=")) || !in.take(QLatin1String("1")))
            in.fail(QStringLiteral("1=1"));
        if (!in.atEnd() && !in.take(QLatin1String("and")))
            in.fail(QStringLiteral("and"));
    }
    while (!in.atEnd()) {
        const QStringView column = in.name(escaped);
        qsizetype index = keyColumns.size() - 1;
        while (index >= 0 && !sameName(keyColumns.at(index), column))
            --index;
        if (index < 0)
            in.fail(QStringLiteral("a key column (not %1)").arg(column));
        if (seen.at(index))
            in.fail(QStringLiteral("each key column once (%1 twice)").arg(column));
        if (!in.take(QLatin1String("=")))
            in.fail(QStringLiteral("'='"));
        values[index] = in.literal();
        seen[index] = true;
        if (!in.atEnd() && !in.take(QLatin1String("and")))
            in.fail(QStringLiteral("and"));
    }
    if (std::find(seen.cbegin(), seen.cend(), false) != seen.cend())
        in.fail(QStringLiteral("every key column (%1)").arg(keyColumns.join(QLatin1String(", "))));
    return {keyColumns, std::move(values)};
}

QString KeyCondition::whereClause() const
{
    QStringList terms;
    for (const QString &c : columns)
        terms << Tsql::bracketed(c) + QLatin1String(" = ?");
    return terms.join(QLatin1String(" and "));
}

QString KeyCondition::canonical() const
{
    QStringList parts;
    for (qsizetype i = 0; i < columns.size(); ++i)
        parts << columns.at(i).toLower() + u'=' + values.at(i).toString();
    return parts.join(QChar(0x1f));
}

} // namespace Sync
