#include "sqlchecks.h"

#include "exception.h"
#include "sqllexer.h"

#include <QSet>

namespace Sql {

namespace {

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

void checkRowCondition(const QString &table, const QString &condition)
{
    auto refuse = [&](const QString &what) {
        throw Exception(QStringLiteral("The row condition of table %1 may not use %2.").arg(table, what));
    };
    if (condition.contains(QChar(0)))
        refuse(QStringLiteral("a NUL character"));
    int depth = 0;
    Lexer lexer(condition);
    for (TokenView t = lexer.next(); t.kind != Token::Kind::End; t = lexer.next()) {
        switch (t.kind) {
        case Token::Kind::Unclosed:
            if (t.text.startsWith(u'[') || t.text.startsWith(u'"'))
                refuse(QStringLiteral("an unclosed name"));
            if (t.text.startsWith(u"/*"))
                refuse(QStringLiteral("comments"));
            throw Exception(QStringLiteral("The row condition of table %1 has an unclosed literal.").arg(table));
        case Token::Kind::Space:
            if (t.isComment())
                refuse(QStringLiteral("comments"));
            break;
        case Token::Kind::Param:
            refuse(QStringLiteral("'?'"));
        case Token::Kind::Word:
            if (t.text.startsWith(u'@'))
                refuse(QStringLiteral("'@'"));
            if (isStatementWord(t.text))
                refuse(u'\'' + t.text.toString() + u'\'');
            break;
        case Token::Kind::Punct:
            if (t.isPunct(QLatin1StringView(";")) || t.isPunct(QLatin1StringView(":")))
                refuse(u'\'' + t.text.toString() + u'\'');
            if (t.isPunct(QLatin1StringView("(")))
                ++depth;
            if (t.isPunct(QLatin1StringView(")")) && --depth < 0)
                refuse(QStringLiteral("an unbalanced ')'"));
            break;
        default:
            break;
        }
    }
    if (depth != 0)
        refuse(QStringLiteral("an unclosed '('"));
}

} // namespace Sql
