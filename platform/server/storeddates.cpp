/*
 * Rewrites old date-time values of a database file and marks the file in the same write
 * transaction, so the marking and the rewriting take effect together. canonicalizeStoredDates
 * reads the mark, takes the lock, collects the UPDATE statements that rewrites builds from the
 * declared column types, runs them with triggers off and commits. An EDatabaseError on the way
 * rolls all of it back and leaves the file unmarked.
 */
#include "storeddates.h"

#include "lexer.h"
#include "session_p.h"
#include "sqltypes.h"

#include "platform/core/exception.h"

#include <sqlite3.h>

namespace Server::Internal {

namespace {

int fileMark(SessionPrivate &d, const QString &schema)
{
    return d.scalar(QStringLiteral("PRAGMA %1.application_id").arg(quoteName(schema))).toInt();
}

// UPDATE statements that rewrite the date-time columns of the schema's tables.
QStringList rewrites(SessionPrivate &d, const QString &schema)
{
    const QString s = quoteName(schema);
    BatchResult info;
    int next = 0;
    d.runNative(QStringLiteral("SELECT m.name, p.name, p.type FROM %1.sqlite_master m, pragma_table_info(m.name, ?) p "
                               "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")
                    .arg(s),
                {schema}, &next, &info);
    QStringList statements;
    const ResultSet &columns = info.resultSets.first();
    for (int r = 0; r < columns.rowCount(); ++r) {
        if (declaredType(columns.value(r, 2).toString()).family != Family::DateTime)
            continue;
        const QString column = quoteName(columns.value(r, 1).toString());
        // hq_legacydate answers NULL for a value to be left alone, so the WHERE keeps such rows
        // from being written at all.
        statements << QStringLiteral("UPDATE OR IGNORE %1.%2 SET %3 = hq_legacydate(%3) WHERE hq_legacydate(%3) IS NOT NULL")
                          .arg(s, quoteName(columns.value(r, 0).toString()), column);
    }
    return statements;
}

// SQLite's triggers off for as long as it lives, as they were afterwards.
class TriggersOff
{
public:
    explicit TriggersOff(sqlite3 *db) : m_db(db)
    {
        // -1 only asks for the present setting, which has to be read before the next call switches
        // triggers off.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &m_was);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    }
    ~TriggersOff() { sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, m_was, nullptr); }
    TriggersOff(const TriggersOff &) = delete;
    TriggersOff &operator=(const TriggersOff &) = delete;

private:
    sqlite3 *m_db;
    int m_was = 1;
};

} // namespace

void canonicalizeStoredDates(SessionPrivate &d, const QString &schema)
{
    if (fileMark(d, schema) == kStoredDatesMark)
        return;
    try {
        d.exec(QStringLiteral("BEGIN IMMEDIATE"));
    } catch (const EDatabaseError &) {
        return; // busy or read-only: a later connection does it
    }
    try {
        // Another connection may have done it while this one waited.
        if (fileMark(d, schema) != kStoredDatesMark) {
            // Ends before COMMIT, or by unwinding before ROLLBACK.
            const TriggersOff off(d.handle());
            for (const QString &sql : rewrites(d, schema))
                d.exec(sql);
            d.exec(QStringLiteral("PRAGMA %1.application_id = %2").arg(quoteName(schema)).arg(kStoredDatesMark));
        }
        d.exec(QStringLiteral("COMMIT"));
    } catch (const EDatabaseError &) {
        d.exec(QStringLiteral("ROLLBACK"));
    }
}

} // namespace Server::Internal
