#include "keycondition.h"

#include "platform/core/exception.h"
#include "platform/core/sqllexer.h"
#include "platform/core/sqlnames.h"
#include "platform/core/tsql.h"

#include <QStringView>
#include <QVarLengthArray>

#include <algorithm>

namespace Sync {

namespace {

using Sql::Token;
using Sql::TokenView;

// Reads the condition with the servers' lexer, so that a literal or a
// bracketed name ends where the server ends it. Every step moves forward,
// so reading is linear in the text's length; names are compared as views of
// the text, and a value is copied once, into its own string.
class Reader
{
public:
    explicit Reader(const QString &text) : m_text(text), m_lexer(m_text), m_next(m_lexer.nextPastBlanks()) {}

    bool atEnd() const { return m_next.kind == Token::Kind::End; }
    // Takes the next token when it is the word, number or punctuation `text`
    // (ASCII, compared without case).
    bool take(Token::Kind kind, QLatin1StringView text)
    {
        if (m_next.kind != kind || !Sql::isAsciiWord(m_next.text, text))
            return false;
        advance();
        return true;
    }
    // A column name, unescaped into `scratch` when it holds a doubled
    // delimiter.
    QStringView name(QString &scratch)
    {
        if (!m_next.isName())
            fail(m_next.kind == Token::Kind::Unclosed ? QStringLiteral("the end of a name") : QStringLiteral("a column name"));
        const QStringView name = m_next.name(scratch);
        advance();
        return name;
    }
    QVariant literal()
    {
        if (m_next.kind == Token::Kind::Unclosed) {
            // At its opening quote, after an N.
            const qsizetype quote = m_next.text.startsWith(u'\'') ? 0 : m_next.text.indexOf(u'\'');
            if (quote == 0 || (quote == 1 && m_next.text.front().toLower() == u'n'))
                fail(QStringLiteral("the end of a literal"), m_next.pos + quote);
        }
        if (m_next.isLiteral()) {
            const QString value = m_next.stringValue();
            advance();
            return value.isEmpty() ? QString() : value; // an empty literal stays a null string, as it always was
        }
        const qsizetype start = m_next.pos;
        if (m_next.isPunct(QLatin1StringView("-")) || m_next.isPunct(QLatin1StringView("+"))) {
            advance();
            if (m_next.kind != Token::Kind::Number || m_next.pos != m_lastEnd)
                fail(QStringLiteral("a literal"), m_lastEnd);
        }
        if (m_next.kind != Token::Kind::Number)
            fail(QStringLiteral("a literal"));
        advance();
        const QStringView text = m_text.sliced(start, m_lastEnd - start);
        const QVariant value = numberValue(text);
        if (!value.isValid())
            fail(QStringLiteral("a literal"), m_lastEnd);
        // A value that a double cannot hold exactly would find another row,
        // or none: a whole number past 64 bits, or more digits than 15.
        const bool exponent = text.contains(u'e', Qt::CaseInsensitive);
        if (value.typeId() == QMetaType::Double && !exponent && (!text.contains(u'.') || significantDigits(text) > 15))
            fail(QStringLiteral("a number that can be read exactly (not %1)").arg(text), start);
        return value;
    }
    // Where the token taken last ends.
    qsizetype lastEnd() const { return m_lastEnd; }
    [[noreturn]] void fail(const QString &expected) const { fail(expected, m_next.pos); }
    [[noreturn]] void fail(const QString &expected, qsizetype at) const
    {
        throw Exception(QStringLiteral("Unreadable key condition \"%1\": %2 expected at offset %3.")
                            .arg(m_text.left(200), expected)
                            .arg(at));
    }

private:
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
    // A number as the trigger wrote it: a whole number when it is one,
    // else a real; invalid when it is neither.
    static QVariant numberValue(QStringView text)
    {
        bool ok = false;
        const qlonglong whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        const double real = text.toDouble(&ok);
        return ok ? QVariant(real) : QVariant();
    }
    // Moves past the token ahead. Blanks are passed over; a comment is a
    // token like any other, which nothing expects.
    void advance()
    {
        m_lastEnd = m_next.end();
        m_lexer.nextPastBlanks();
    }

    QStringView m_text;
    Sql::Lexer m_lexer;
    const TokenView &m_next; // the lexer's token ahead
    qsizetype m_lastEnd = 0;
};

} // namespace

QStringList splitKeyList(const QString &list)
{
    QStringList keys = Sql::splitKeyList(list);
    keys.removeAll(QString());
    return keys;
}

KeyCondition parseKeyCondition(const QString &text, const QStringList &keyColumns)
{
    Reader in(text);
    QVariantList values(keyColumns.size());
    QVarLengthArray<bool, 16> seen(keyColumns.size(), false);
    QString scratch;
    const auto number = Token::Kind::Number;
    const auto punct = Token::Kind::Punct;
    const auto word = Token::Kind::Word;
    if (in.take(number, QLatin1StringView("1"))) {
        if (!in.take(punct, QLatin1StringView("=")) || !in.take(number, QLatin1StringView("1")))
            in.fail(QStringLiteral("1=1"));
        if (!in.atEnd() && !in.take(word, QLatin1StringView("and")))
            in.fail(QStringLiteral("and"));
    }
    while (!in.atEnd()) {
        const QStringView column = in.name(scratch);
        // The trigger writes the names as the key list spells them: the
        // exact comparison mostly decides at once.
        qsizetype index = keyColumns.size() - 1;
        while (index >= 0 && keyColumns.at(index) != column && !Sql::sameName(keyColumns.at(index), column))
            --index;
        if (index < 0)
            in.fail(QStringLiteral("a key column (not %1)").arg(column), in.lastEnd());
        if (seen.at(index))
            in.fail(QStringLiteral("each key column once (%1 twice)").arg(column), in.lastEnd());
        if (!in.take(punct, QLatin1StringView("=")))
            in.fail(QStringLiteral("'='"));
        values[index] = in.literal();
        seen[index] = true;
        if (!in.atEnd() && !in.take(word, QLatin1StringView("and")))
            in.fail(QStringLiteral("and"));
    }
    if (std::find(seen.cbegin(), seen.cend(), false) != seen.cend())
        in.fail(QStringLiteral("every key column (%1)").arg(keyColumns.join(QLatin1String(", "))), text.size());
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
