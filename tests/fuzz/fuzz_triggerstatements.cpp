// The statements that install and remove a change-capture trigger, read
// back with the server's own lexer: every name the caller gives stays inside
// its literal or its identifier, whatever characters it holds.
//
// Input: a table name on the first line, a key list on the second, then one
// field type per line for the keys (cycled; "varchar" when there is none).

#include "fuzzsupport.h"

#include "platform/core/exception.h"
#include "platform/server/lexer.h"
#include "capture/triggerstatements.h"
#include "platform/core/sqlnames.h"

using namespace Server::Internal;

namespace {

Tokens tokensOf(const QString &sql, const char *what)
{
    try {
        return significant(tokenize(sql));
    } catch (const EDatabaseError &e) {
        Fuzz::fail(what, sql + u'\n' + e.Message());
    }
}

// Names written back as a key list, each in double quotes.
QString quotedKeyList(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << u'"' + QString(name).replace(u'"', QLatin1String("\"\"")) + u'"';
    return quoted.join(u',');
}

bool isName(const Token &t, const QString &name)
{
    return t.isName() && t.name() == name;
}

// " a.k1=b.k1 and a.k2=b.k2"
void checkJoin(const QStringList &names)
{
    const QString join = TriggerSql::keyJoin(names);
    const Tokens t = tokensOf(join, "a key join that does not lex");
    Fuzz::require(t.size() == names.size() * 8 - 1, "a key join of the wrong shape", join);
    qsizetype k = 0;
    for (const QString &name : names) {
        const bool joined = k == 0 || t.at(k++).isWord("and");
        Fuzz::require(joined && t.at(k).isWord("a") && t.at(k + 1).isPunct(".") && isName(t.at(k + 2), name)
                          && t.at(k + 3).isPunct("=") && t.at(k + 4).isWord("b") && t.at(k + 5).isPunct(".")
                          && isName(t.at(k + 6), name),
                      "a key join that does not name the keys", join);
        k += 7;
    }
}

// W is one literal; its value is an expression over m whose only names are
// the key columns, in order.
void checkCondition(const QString &condition, const QList<TriggerSql::KeyColumn> &columns)
{
    const Tokens literal = tokensOf(condition, "a key condition that does not lex");
    Fuzz::require(literal.size() == 1 && literal.first().kind == Token::Kind::String, "a key condition that is not one literal",
                  condition);
    const QString expression = literal.first().stringValue();
    const Tokens t = tokensOf(expression, "a key condition expression that does not lex");
    static const QStringList words = {"convert", "varchar", "replace"};
    qsizetype column = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i).isWord("m") && i + 2 < t.size() && t.at(i + 1).isPunct(".")) {
            Fuzz::require(column < columns.size() && isName(t.at(i + 2), columns.at(column).name),
                          "a key condition that does not name the keys", expression);
            ++column;
            i += 2;
            continue;
        }
        Fuzz::require(t.at(i).kind != Token::Kind::QuotedName
                          && (t.at(i).kind != Token::Kind::Word || words.contains(t.at(i).text.toLower())),
                      "a key condition with a name of its own", expression);
    }
    Fuzz::require(column == columns.size(), "a key condition that leaves out a key", expression);
}

// exec <procedure> 'T','K','J',W
void checkCreate(const QString &table, const QString &keys, const QString &join, const QString &condition)
{
    const QString statement = TriggerSql::createStatement(table, keys, join, condition);
    const Tokens t = tokensOf(statement, "a create statement that does not lex");
    const bool shaped = t.size() == 9 && t.at(0).isWord("exec") && t.at(1).kind == Token::Kind::Word
                        && t.at(1).text.startsWith(QLatin1String("cp_create_trigger"))
                        && t.at(3).isPunct(",") && t.at(5).isPunct(",") && t.at(7).isPunct(",");
    Fuzz::require(shaped, "a create statement of the wrong shape", statement);
    const QStringList values = {table, keys, join};
    for (qsizetype i = 0; i < values.size(); ++i)
        Fuzz::require(t.at(2 + 2 * i).kind == Token::Kind::String && t.at(2 + 2 * i).stringValue() == values.at(i),
                      "a create statement that changes an argument", statement);
    Fuzz::require(t.at(8).text == condition, "a create statement that changes the condition", statement);
}

// IF OBJECT_ID('dbo.tr_T') IS NOT NULL BEGIN DROP TRIGGER dbo.tr_T end
void checkDrop(const QString &table)
{
    const QString statement = TriggerSql::dropStatement(table);
    const Tokens t = tokensOf(statement, "a drop statement that does not lex");
    const QString trigger = QLatin1String("tr_") + table;
    const bool shaped = t.size() == 15 && t.at(0).isWord("if") && t.at(1).isWord("object_id") && t.at(2).isPunct("(")
                        && t.at(3).kind == Token::Kind::String
                        && t.at(3).stringValue() == QLatin1String("dbo.") + TriggerSql::identifier(trigger)
                        && t.at(4).isPunct(")") && t.at(5).isWord("is") && t.at(6).isWord("not")
                        && t.at(7).isWord("null") && t.at(8).isWord("begin") && t.at(9).isWord("drop")
                        && t.at(10).isWord("trigger") && t.at(11).isWord("dbo") && t.at(12).isPunct(".")
                        && isName(t.at(13), trigger) && t.at(14).isWord("end");
    Fuzz::require(shaped, "a drop statement of the wrong shape", statement);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = Fuzz::text(data, size);
    // The server refuses a NUL anywhere in a statement (it would cut the
    // text SQLite sees), so names holding one never reach it as a statement.
    if (input.contains(QChar(0)))
        return 0;
    const QStringList lines = input.split(u'\n');
    const QString table = lines.value(0);
    const QString keys = lines.value(1);
    const QStringList types = lines.mid(2);

    const QStringList names = Sql::splitKeyList(keys);
    Fuzz::require(Sql::splitKeyList(quotedKeyList(names)) == names, "quoted key names do not read back",
                  keys + u'\n' + names.join(u'\n'));
    QStringList keyNames;
    QList<TriggerSql::KeyColumn> columns;
    for (const QString &name : names) {
        if (name.isEmpty())
            continue; // refused by the window before any statement is built
        keyNames << name;
        columns << TriggerSql::KeyColumn{name, types.isEmpty() ? QStringLiteral("varchar") : types.at(columns.size() % types.size())};
    }
    if (!keyNames.isEmpty())
        checkJoin(keyNames);
    const QString condition = TriggerSql::keyCondition(columns);
    checkCondition(condition, columns);
    checkCreate(table, keys, TriggerSql::keyJoin(keyNames), condition);
    checkDrop(table);
    return 0;
}
