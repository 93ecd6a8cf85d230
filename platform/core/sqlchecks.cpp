/*
 * Reads a table's row condition token by token as T-SQL and reports the first thing that would let
 * it reach beyond one parenthesised expression. rowConditionFault does the reading and returns a
 * kind with the text at fault; checkRowCondition turns that answer into an Exception naming the
 * table. Literals and delimited names arrive as whole tokens, so a word or semicolon inside them
 * is passed over.
 */
#include "sqlchecks.h"

#include "exception.h"
#include "sqllexer.h"

#include <QSet>

namespace Sql {

namespace {

// Compares whole words without regard to case. A bracketed [from] is a QuotedName token and is not
// asked about here, so a column of that name stays usable.
bool isStatementWord(QStringView word)
{
    static const QSet<QString> words = {
        QStringLiteral("select"), QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete"),
        QStringLiteral("exec"), QStringLiteral("execute"), QStringLiteral("drop"), QStringLiteral("create"),
        QStringLiteral("alter"), QStringLiteral("truncate"), QStringLiteral("declare"), QStringLiteral("union"),
        QStringLiteral("into"), QStringLiteral("waitfor"), QStringLiteral("shutdown"), QStringLiteral("grant"),
        QStringLiteral("revoke"), QStringLiteral("merge"), QStringLiteral("openrowset"), QStringLiteral("from")};
    return words.contains(word.toString().toLower());
}

} // namespace

std::optional<RowConditionFault> rowConditionFault(const QString &condition)
{
    using Kind = RowConditionFault::Kind;
    auto fault = [](Kind kind, QStringView text = {}) { return RowConditionFault{kind, text.toString()}; };
    // Looked for in the whole text first: the lexer takes a NUL into a literal or reads it as
    // punctuation, and reports nothing.
    if (condition.contains(QChar(0)))
        return fault(Kind::NulCharacter);
    int depth = 0;
    Lexer lexer(condition);
    for (TokenView t = lexer.next(); t.kind != Token::Kind::End; t = lexer.next()) {
        switch (t.kind) {
        case Token::Kind::Unclosed:
            // The first character tells what was left open; 'abc and N'abc both end at the literal
            // case.
            if (t.text.startsWith(u'[') || t.text.startsWith(u'"'))
                return fault(Kind::UnclosedName);
            if (t.text.startsWith(u"/*"))
                return fault(Kind::Comment);
            return fault(Kind::UnclosedLiteral);
        case Token::Kind::Space:
            if (t.isComment())
                return fault(Kind::Comment);
            break;
        case Token::Kind::Param:
            return fault(Kind::ParameterMarker, t.text);
        case Token::Kind::Word:
            // T-SQL variables are Word tokens, so they are caught here; only the mark is reported,
            // not the name.
            if (t.text.startsWith(u'@'))
                return fault(Kind::Variable, QStringView(u"@"));
            if (isStatementWord(t.text))
                return fault(Kind::StatementWord, t.text);
            break;
        case Token::Kind::Punct:
            if (t.isPunct(QLatin1StringView(";")) || t.isPunct(QLatin1StringView(":")))
                return fault(Kind::Separator, t.text);
            if (t.isPunct(QLatin1StringView("(")))
                ++depth;
            // The count may not drop below zero on the way: ")(" sums to zero, yet its first mark
            // would close the parenthesis around the condition.
            if (t.isPunct(QLatin1StringView(")")) && --depth < 0)
                return fault(Kind::UnbalancedClose, t.text);
            break;
        default:
            break;
        }
    }
    if (depth != 0)
        return fault(Kind::UnclosedOpen, QStringView(u"("));
    return std::nullopt;
}

void checkRowCondition(const QString &table, const QString &condition)
{
    const std::optional<RowConditionFault> fault = rowConditionFault(condition);
    if (!fault)
        return;
    using Kind = RowConditionFault::Kind;
    // Leaves by throwing, so the cases below need no break and do not run into one another.
    auto refuse = [&](const QString &what) {
        throw Exception(QStringLiteral("The row condition of table %1 may not use %2.").arg(table, what));
    };
    switch (fault->kind) {
    case Kind::NulCharacter: refuse(QStringLiteral("a NUL character"));
    case Kind::UnclosedName: refuse(QStringLiteral("an unclosed name"));
    case Kind::UnclosedLiteral:
        throw Exception(QStringLiteral("The row condition of table %1 has an unclosed literal.").arg(table));
    case Kind::Comment: refuse(QStringLiteral("comments"));
    case Kind::UnbalancedClose: refuse(QStringLiteral("an unbalanced ')'"));
    case Kind::UnclosedOpen: refuse(QStringLiteral("an unclosed '('"));
    case Kind::ParameterMarker:
    case Kind::Variable:
    case Kind::StatementWord:
    case Kind::Separator: refuse(u'\'' + fault->text + u'\'');
    }
}

} // namespace Sql
