// cp_create_trigger and its two stock variants: the change-capture trigger
// of a published table on the embedded server. Every insert, update and
// delete of the table records the table, the operation, the row's key
// condition and the time in the database's change table; the delivery
// agent's own writes are left alone.

#include "captureprocedures.h"
#include "changetable.h"
#include "keyexpressions.h"

#include "capture/procedures/agentmark.h"
#include "platform/core/exception.h"
#include "platform/core/sqllexer.h"
#include "platform/core/sqlnames.h"
#include "platform/core/tsql.h"
#include "platform/server/proceduresession.h"
#include "platform/server/procedures.h"

#include <algorithm>

namespace Capture {

namespace {

using Server::ProcedureCall;
using Server::ProcedureSession;
using Server::TableColumn;

// Decides what an update records; the insert and delete triggers are the same for all three.
enum class Variant {
    Plain,       // every update: 'U' (and 'D' of the old key when the key changes)
    Stock,       // bmstock: as Plain, but updates that change no value are not recorded
    StockDetail, // stock_detail: every update as 'D' of the old key and 'I' of the new one
};

// The schema as SQLite names it in a statement.
QString schemaSql(const QString &schema)
{
    return schema == QLatin1String("main") ? schema : Sql::quoteName(schema);
}

// Resolves the key list against the table's real columns and returns them in the list's order,
// spelled as the table spells them. An empty name, an unknown column or a list without names
// throws, so the callers get at least one key.
QStringList keyColumns(const QString &keys, const QList<TableColumn> &columns, const QString &table)
{
    QStringList out;
    for (const QString &key : Sql::splitKeyList(keys)) {
        if (key.isEmpty())
            throw EDatabaseError(QStringLiteral("The key list of table '%1' holds an empty column name.").arg(table));
        const auto column = std::find_if(columns.cbegin(), columns.cend(),
                                         [&](const TableColumn &c) { return Sql::sameName(c.name, key); });
        if (column == columns.cend())
            throw EDatabaseError(QStringLiteral("Key column '%1' is not a column of table '%2'.").arg(key, table));
        out << column->name;
    }
    if (out.isEmpty())
        throw EDatabaseError(QStringLiteral("The key list of table '%1' names no column.").arg(table));
    return out;
}

// The name travels beside the SQL because the server's createTrigger takes both.
struct TriggerText
{
    QString name;
    QString sql;
};

// The three SQLite triggers of tr_<table>: after insert, update and delete.
QList<TriggerText> triggerTexts(const QString &schema, const QString &table, const QStringList &keys,
                                const QList<TableColumn> &columns, const QString &newKey, const QString &oldKey,
                                Variant variant)
{
    // IS counts two nulls as equal, where = would give null; a key column that stays null is
    // therefore an unchanged key.
    QStringList sameKey;
    for (const QString &k : keys)
        sameKey << QStringLiteral("OLD.%1 IS NEW.%1").arg(Sql::quoteName(k));
    QStringList sameRow;
    // Text is compared byte by byte, whatever collation the column declares. Under a collation
    // that ignores case, a change from 'abc' to 'ABC' would otherwise pass as no change and go
    // unrecorded.
    for (const TableColumn &c : columns)
        sameRow << QStringLiteral("OLD.%1 IS NEW.%1").arg(Sql::quoteName(c.name)) + (c.text ? QLatin1String(" COLLATE BINARY") : QLatin1String());
    const QString literal = Sql::quoteString(table);
    // Makes the statement that writes one change row. The key goes in as an expression, not as a
    // quoted string, so SQLite evaluates it for the row that fired the trigger. All three values
    // are passed to a single arg call: a key such as NEW.id%2 holds text that looks like a
    // placeholder, and a chained arg would replace it.
    auto record = [&](const char *op, const QString &key) {
        return QStringLiteral("INSERT INTO sys_change (tablename, operation, keywhere, change_time) VALUES (%1, '%2', %3, "
                              "hq_getdate());")
            .arg(literal, QLatin1String(op), key);
    };
    QString update;
    const QString capturing = QLatin1String(" WHEN ") + agentMarkCondition();
    // Starts as the agent check that the other two triggers use as well; a variant can only narrow
    // it.
    QString when = capturing;
    switch (variant) {
    case Variant::Stock:
        // The trigger does not fire when all columns are the same, which silences both statements
        // of its body.
        when += QStringLiteral(" AND NOT (") + sameRow.join(QLatin1String(" AND ")) + u')';
        Q_FALLTHROUGH();
    // The SELECT yields a row only if the key changed. Changing key 1 to 2 records 'D' for 1 and
    // then 'U' for 2; changing just a price records the 'U' alone.
    case Variant::Plain:
        update = QStringLiteral("INSERT INTO sys_change (tablename, operation, keywhere, change_time) SELECT %1, 'D', %2, "
                                "hq_getdate() WHERE NOT (%3); ")
                     .arg(literal, oldKey, sameKey.join(QLatin1String(" AND ")))
                 + record("U", newKey);
        break;
    case Variant::StockDetail:
        // Both rows are written even when the key stays the same. They then carry the same key
        // condition, so their order matters: with 'I' first, the last word on an existing row
        // would be a delete.
        update = record("D", oldKey) + u' ' + record("I", newKey);
        break;
    }
    const QString name = QLatin1String("tr_") + table;
    // SQLite takes no schema before the table name here; the table is looked up in the schema of
    // the trigger itself.
    const QString on = QStringLiteral(" ON ") + Sql::quoteName(table);
    // Condition and body are joined with + and not through arg, so a percent sign in them stays as
    // it is. For table item the names become tr_item$ins, tr_item$upd and tr_item$del.
    const auto create = [&](const char *suffix, const char *event, const QString &condition, const QString &body) {
        const QString trigger = name + QLatin1String(suffix);
        return TriggerText{trigger, QStringLiteral("CREATE TRIGGER %1.%2 AFTER %3").arg(schemaSql(schema), Sql::quoteName(trigger),
                                                                                      QLatin1String(event))
                                        + on + condition + QLatin1String(" BEGIN ") + body + QLatin1String(" END")};
    };
    return {create("$ins", "INSERT", capturing, record("I", newKey)), create("$upd", "UPDATE", when, update),
            create("$del", "DELETE", capturing, record("D", oldKey))};
}

// Checks all arguments and builds the trigger texts first, and opens the write scope afterwards,
// so a refused call has changed nothing. The order of the checks matters too: the columns come
// from the resolved table, and the keys and expressions are judged against those columns.
void createTrigger(ProcedureCall &call, Variant variant)
{
    if (call.args.size() != 4)
        throw EDatabaseError(QStringLiteral("Procedure cp_create_trigger expects 4 arguments (table, keys, join, key "
                                            "expression), %1 given.")
                                 .arg(call.args.size()));
    ProcedureSession &server = call.server;
    const QString schema = call.schema;
    const QString requested = call.args.at(0).toString();
    // From here on the name the server returned is used; the requested spelling serves for the
    // error message.
    const QString table = server.userTable(schema, requested);
    if (table.isEmpty())
        throw EDatabaseError(QStringLiteral("Table '%1' does not exist in database '%2'.").arg(requested, call.database));
    const QList<TableColumn> columns = server.columns(schema, table);
    const QStringList keys = keyColumns(call.args.at(1).toString(), columns, table);
    // The join compares two rows, hence two aliases. It does not enter the trigger texts, but it
    // has to pass the same token rules as the key expression.
    const QStringList joinAliases{QStringLiteral("a"), QStringLiteral("b")};
    const Sql::Tokens join = Sql::tokenize(call.args.at(2).toString());
    validateExpression({QStringLiteral("key join"), joinAliases, columns, table}, join);
    server.rowExpression(join, joinAliases, table, columns, QStringLiteral("NEW"));
    const Sql::Tokens where = Sql::tokenize(call.args.at(3).toString());
    // validateExpression accepts an empty token list, so emptiness needs a test of its own.
    // Without it the VALUES list would lack its key.
    if (Sql::significant(where).isEmpty())
        throw EDatabaseError(QStringLiteral("The key expression of table '%1' is empty.").arg(table));
    const QStringList keyAliases{QStringLiteral("m")};
    validateExpression({QStringLiteral("key expression"), keyAliases, columns, table}, where);
    // The same expression is written out twice, once over the new row and once over the old,
    // because an update may need both keys.
    const QString newKey = server.rowExpression(where, keyAliases, table, columns, QStringLiteral("NEW"));
    const QString oldKey = server.rowExpression(where, keyAliases, table, columns, QStringLiteral("OLD"));
    const QList<TriggerText> triggers = triggerTexts(schema, table, keys, columns, newKey, oldKey, variant);

    // All or nothing, inside or outside the caller's transaction.
    ProcedureSession::WriteScope scope(server);
    // The change table has to be there before a trigger fires, since each trigger body inserts
    // into it.
    server.ensureTable(schema, QStringLiteral("sys_change"),
                       changeTableDefinition(Tsql::bracketed(call.database) + QStringLiteral(".dbo.sys_change")));
    server.dropTrigger(schema, QLatin1String("tr_") + table);
    for (const TriggerText &t : triggers)
        server.createTrigger(schema, t.name, t.sql, agentMark());
    // Reached only if no step above threw; an exception leaves the scope without a commit.
    scope.commit();
}

} // namespace

void registerProcedures()
{
    // The three procedures share one body and one argument list, and differ in the variant alone.
    Server::registerProcedure(QStringLiteral("cp_create_trigger"), [](ProcedureCall &c) { createTrigger(c, Variant::Plain); });
    Server::registerProcedure(QStringLiteral("cp_create_trigger_bmstock"),
                              [](ProcedureCall &c) { createTrigger(c, Variant::Stock); });
    Server::registerProcedure(QStringLiteral("cp_create_trigger_stock_detail"),
                              [](ProcedureCall &c) { createTrigger(c, Variant::StockDetail); });
}

} // namespace Capture

// The entry the server calls when it loads this module.
extern "C" CAPTURE_PROCEDURES_EXPORT void hq_register_procedures()
{
    // C linkage keeps the symbol's name plain, so it can be looked up by that name.
    Capture::registerProcedures();
}
