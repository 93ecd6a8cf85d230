#include "keycondition.h"
#include "platform/core/tsql.h"

#include "sqltext.h"

#include "capture/triggerstatements.h"

#include "platform/core/exception.h"

namespace Sync {

namespace {

// A cursor over the condition text; every step moves forward, so reading
// is linear in the text's length.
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
    bool take(QLatin1String word)
    {
        skipBlanks();
        if (m_text.mid(m_pos, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype end = m_pos + word.size();
        if (end < m_text.size() && isWordChar(m_text.at(end)) && isWordChar(word.back()))
            return false;
        m_pos = end;
        return true;
    }
    QString name()
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text.at(m_pos) == u'[') {
            QString n;
            for (qsizetype i = m_pos + 1; i < m_text.size(); ++i) {
                if (m_text.at(i) != u']') {
                    n += m_text.at(i);
                } else if (i + 1 < m_text.size() && m_text.at(i + 1) == u']') {
                    n += u']';
                    ++i;
                } else {
                    m_pos = i + 1;
                    return n;
                }
            }
            fail(QStringLiteral("the end of a name"));
        }
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isWordChar(m_text.at(m_pos)))
            ++m_pos;
        if (start == m_pos)
            fail(QStringLiteral("a column name"));
        return m_text.mid(start, m_pos - start);
    }
    QVariant literal()
    {
        skipBlanks();
        if (m_pos < m_text.size() && (m_text.at(m_pos) == u'N' || m_text.at(m_pos) == u'n')
            && m_text.mid(m_pos + 1, 1) == QLatin1String("'"))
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

    QVariant quoted()
    {
        QString value;
        for (qsizetype i = m_pos + 1; i < m_text.size(); ++i) {
            if (m_text.at(i) != u'\'') {
                value += m_text.at(i);
                continue;
            }
            if (i + 1 < m_text.size() && m_text.at(i + 1) == u'\'') {
                value += u'\'';
                ++i;
                continue;
            }
            m_pos = i + 1;
            return value;
        }
        fail(QStringLiteral("the end of a literal"));
    }
    QVariant number()
    {
        const qsizetype start = m_pos;
        if (m_pos < m_text.size() && (m_text.at(m_pos) == u'-' || m_text.at(m_pos) == u'+'))
            ++m_pos;
        while (m_pos < m_text.size() && (m_text.at(m_pos).isDigit() || m_text.at(m_pos) == u'.'))
            ++m_pos;
        const QString text = m_text.mid(start, m_pos - start);
        bool ok = false;
        const qlonglong whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        const double real = text.toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("a literal"));
        return real;
    }

    const QString &m_text;
    qsizetype m_pos = 0;
};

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
    QList<bool> seen(keyColumns.size(), false);
    if (in.take(QLatin1String("1"))) {
        if (!in.take(QLatin1String("=")) || !in.take(QLatin1String("1")))
            in.fail(QStringLiteral("1=1"));
        if (!in.atEnd() && !in.take(QLatin1String("and")))
            in.fail(QStringLiteral("and"));
    }
    while (!in.atEnd()) {
        const QString column = in.name();
        qsizetype index = keyColumns.size() - 1;
        while (index >= 0 && keyColumns.at(index).compare(column, Qt::CaseInsensitive) != 0)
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
    if (seen.contains(false))
        in.fail(QStringLiteral("every key column (%1)").arg(keyColumns.join(QLatin1String(", "))));
    return {keyColumns, values};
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
