#pragma once

#include "platform_server_export.h"
#include "platform/core/resultset.h"
#include "platform/core/sqllexer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace Server {

class SessionPrivate;

// A column of a table as a procedure sees it.
struct TableColumn
{
    QString name;
    QString type;        // as the table declares it
    bool text = false;   // holds character data (compares with the server's collation)
    int primaryKey = 0;  // its place in the primary key, from 1; 0 when it is none of it
};

// An index of a table.
struct TableIndex
{
    QString name;
    bool unique = false;
    QString origin; // "c" made by CREATE INDEX, "u" by a UNIQUE constraint, "pk" by the primary key
    QList<std::pair<QString, bool>> keys; // key columns in order, and whether each descends
};

// What a stored procedure may do with the session that runs it: statements
// in SQLite's own SQL on rows, the server's look-ups of tables and columns,
// its translation of T-SQL expressions and tables, and its triggers.
// Schemas are SQLite's schema names ("main" or an attached database's).
class PLATFORM_SERVER_EXPORT ProcedureSession
{
public:
    explicit ProcedureSession(SessionPrivate &d) : d(d) {}

    bool inTransaction() const;

    // One statement of SQLite's SQL that reads or writes rows (never the
    // schema), parameters bound to its `?` markers in order.
    BatchResult query(const QString &sql, const QVariantList &params = {});
    void exec(const QString &sql, const QVariantList &params = {});

    // The user table of the schema that the server takes for `name`, as
    // the schema spells it; empty when there is none.
    QString userTable(const QString &schema, const QString &name);
    QList<TableColumn> columns(const QString &schema, const QString &table);
    // The table's indexes in the order of their names (SQLite keeps none for
    // a primary key of one integer column: it is the row id).
    QList<TableIndex> indexes(const QString &schema, const QString &table);
    // Creates the table from its T-SQL CREATE TABLE statement unless the
    // schema holds a table of that name.
    void ensureTable(const QString &schema, const QString &name, const QString &tsqlCreateTable);

    // A T-SQL expression whose `alias.column` references stand for the row
    // `row` ("NEW", "OLD") of `table`, whose columns are `columns`, in
    // SQLite's SQL as a trigger's body reads it. A date-time column is
    // marked as one unless a conversion with a style reads it; a chain of
    // texts joined with '+' is joined in one call. Throws for an alias or
    // column that is none of these.
    QString rowExpression(const Sql::Tokens &expression, const QStringList &aliases, const QString &table,
                          const QList<TableColumn> &columns, const QString &row);

    // Drops the T-SQL trigger `name` of the schema (all of the SQLite
    // triggers sysobjects shows under it); false when there was none.
    bool dropTrigger(const QString &schema, const QString &name);
    // Runs `createTrigger`, SQLite's CREATE TRIGGER that creates the trigger
    // `name` in `schema`. With `silentFor`, records that the trigger never
    // fires on a connection whose context info begins with those bytes: the
    // server may then switch SQLite's triggers off for such a connection.
    void createTrigger(const QString &schema, const QString &name, const QString &createTrigger,
                       const QByteArray &silentFor = {});

    // All or nothing: a write transaction of its own that takes the write
    // lock first, or inside the caller's transaction a savepoint; rolled
    // back unless committed.
    class PLATFORM_SERVER_EXPORT WriteScope
    {
    public:
        explicit WriteScope(ProcedureSession &session);
        ~WriteScope();
        WriteScope(const WriteScope &) = delete;
        WriteScope &operator=(const WriteScope &) = delete;
        void commit();

    private:
        ProcedureSession &m_session;
        bool m_own = false;
        bool m_done = false;
    };

private:
    SessionPrivate &d;
};

} // namespace Server
