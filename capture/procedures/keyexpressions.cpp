/*
 * Decides which key and join expressions may go into a trigger, by allowing listed tokens and
 * refusing the rest. validateExpression first scans the raw tokens for comments, semicolons and
 * parameter markers, then walks the significant ones, handing each dotted name to
 * checkColumnReference. A refusal is thrown as EDatabaseError, so returning normally means the
 * expression passed.
 */
#include "keyexpressions.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"
#include "platform/server/proceduresession.h"

#include <algorithm>

namespace Capture {

namespace {

using Sql::Token;
using Sql::Tokens;

// Names the offending text and the aliases allowed, joined as in "a/b.<column>".
[[noreturn]] void refuse(const ExpressionRules &rules, const QString &text)
{
    throw EDatabaseError(QStringLiteral("The %1 may not use '%2'; it may use only %3.<column>, literals and functions.")
                             .arg(rules.what, text, rules.aliases.join(QLatin1String("/"))));
}

bool isAlias(const ExpressionRules &rules, const Token &t)
{
    return t.isName() && Sql::containsName(rules.aliases, t.name());
}

// Uses the same name comparison as the key list, so both accept the same spellings of a column.
bool isColumn(const ExpressionRules &rules, const Token &t)
{
    return t.isName() && std::any_of(rules.columns.cbegin(), rules.columns.cend(), [&](const Server::TableColumn &c) {
               return Sql::sameName(c.name, t.name());
           });
}

// Applied to number tokens, which have no list to be compared with as words and operators do.
bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
}

bool isExpressionPunct(const Token &t)
{
    return t.kind == Token::Kind::Punct && keyExpressionOperators().contains(t.text);
}

// The list is in lower case, so the word is lowered first: CONVERT and convert both pass.
bool isExpressionWord(const Token &t)
{
    return t.kind == Token::Kind::Word && keyExpressionWords().contains(t.text.toLower());
}

// Checks `alias.column` at sig[i]; returns the index after it.
qsizetype checkColumnReference(const ExpressionRules &rules, const Tokens &sig, qsizetype i)
{
    // The caller has already seen a name at i and a dot at i + 1; what follows the dot is still
    // unchecked.
    const Token &alias = sig.at(i);
    if (!isAlias(rules, alias))
        refuse(rules, alias.text);
    // The size is tested before the token is read, so an expression that ends in "m." is refused
    // and not read past its end.
    if (i + 2 >= sig.size() || !sig.at(i + 2).isName())
        refuse(rules, alias.text + u'.' + (i + 2 < sig.size() ? sig.at(i + 2).text : QString()));
    const Token &column = sig.at(i + 2);
    if (!isColumn(rules, column))
        throw EDatabaseError(QStringLiteral("Invalid column name '%1' (table '%2').").arg(column.name(), rules.table));
    // A second dot would make a longer qualified name, such as m.code.x, which is no alias and
    // column.
    if (i + 3 < sig.size() && sig.at(i + 3).isPunct("."))
        refuse(rules, alias.text + u'.' + column.text + u'.');
    return i + 3;
}

} // namespace

const QSet<QString> &keyExpressionOperators()
{
    // ';' and '?' are refused with messages of their own.
    static const QSet<QString> operators = {
        QStringLiteral("("), QStringLiteral(")"), QStringLiteral(","), QStringLiteral("+"), QStringLiteral("-"),
        QStringLiteral("*"), QStringLiteral("/"), QStringLiteral("%"), QStringLiteral("="), QStringLiteral("<"),
        QStringLiteral(">"), QStringLiteral("<>"), QStringLiteral("!="), QStringLiteral(">="), QStringLiteral("<="),
        QStringLiteral("!<"), QStringLiteral("!>")};
    // Built once, on the first call, and shared afterwards; the reference stays valid for the rest
    // of the program.
    return operators;
}

const QSet<QString> &keyExpressionWords()
{
    // Entries must be in lower case to be found. Type names stand beside functions because convert
    // and cast take them as arguments.
    static const QSet<QString> words = {
        QStringLiteral("convert"), QStringLiteral("cast"), QStringLiteral("replace"), QStringLiteral("isnull"),
        QStringLiteral("ltrim"), QStringLiteral("rtrim"), QStringLiteral("upper"), QStringLiteral("lower"),
        QStringLiteral("substring"), QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("len"),
        QStringLiteral("varchar"), QStringLiteral("char"), QStringLiteral("nvarchar"), QStringLiteral("nchar"),
        QStringLiteral("int"), QStringLiteral("bigint"), QStringLiteral("smallint"), QStringLiteral("tinyint"),
        QStringLiteral("datetime"), QStringLiteral("decimal"), QStringLiteral("numeric"), QStringLiteral("max"),
        QStringLiteral("as"), QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("not"),
        QStringLiteral("is"), QStringLiteral("null"), QStringLiteral("case"), QStringLiteral("when"),
        QStringLiteral("then"), QStringLiteral("else"), QStringLiteral("end"), QStringLiteral("like"),
        QStringLiteral("in"), QStringLiteral("between")};
    return words;
}

void validateExpression(const ExpressionRules &rules, const Tokens &tokens)
{
    // This pass needs the full token list: comments come as space tokens, which the second pass
    // does not look at.
    for (const Token &t : tokens) {
        if (t.isSpace() && (t.text.startsWith(QLatin1String("--")) || t.text.startsWith(QLatin1String("/*"))))
            throw EDatabaseError(QStringLiteral("The %1 may not contain comments.").arg(rules.what));
        if (t.isPunct(";"))
            throw EDatabaseError(QStringLiteral("The %1 must be a single expression.").arg(rules.what));
        if (t.kind == Token::Kind::Param)
            throw EDatabaseError(QStringLiteral("The %1 may not contain parameter markers.").arg(rules.what));
    }
    const Tokens sig = Sql::significant(tokens);
    for (qsizetype i = 0; i < sig.size();) {
        const Token &t = sig.at(i);
        // Tested before the word list, so a listed word followed by a dot still counts as an alias
        // and must be one.
        if (t.isName() && i + 1 < sig.size() && sig.at(i + 1).isPunct(".")) {
            // Jumps over the whole reference. In isnull(m.id, 0) the alias is token 2, the check
            // returns 5, and the walk goes on at the comma.
            i = checkColumnReference(rules, sig, i);
            continue;
        }
        // A name without a dot gets here and passes only as a listed word, so a bare column name
        // is refused: each column has to say which row it belongs to.
        const bool fits = t.isLiteral() || isExpressionWord(t) || isExpressionPunct(t)
                          || (t.kind == Token::Kind::Number && isAscii(t.text));
        if (!fits)
            refuse(rules, t.text);
        ++i;
    }
}

} // namespace Capture
