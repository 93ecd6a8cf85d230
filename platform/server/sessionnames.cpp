#include "session_p.h"

#include <QByteArray>

#include <sqlite3.h>

// SQLite's authorizer on every connection: a bare table name resolves in
// the current database only, as on SQL Server, never in another database
// of the folder that happens to hold a table of that name.

namespace Server::Internal {

namespace {

// The text of the statement whose names SQLite is resolving, in lower case:
// the one being prepared, or else the one being stepped, which SQLite
// prepares again when the schema changed since it was prepared (another
// connection's DDL). Null for the server's own queries of the schema.
// The statement being prepared is lowered once: the authorizer asks once
// per column read.
const QByteArray *resolvingText(SessionPrivate *d, QByteArray *scratch)
{
    if (d->preparing) {
        if (d->preparingLower.isEmpty())
            d->preparingLower = d->preparing->toLower();
        return &d->preparingLower;
    }
    if (!d->stepping)
        return nullptr;
    *scratch = QByteArray(sqlite3_sql(d->stepping)).toLower();
    return scratch;
}

// Whether a statement names the schema itself ("znsys".t), as the
// translation of a three-part name does.
bool namesSchema(const QByteArray &lower, const char *schema)
{
    const QByteArray name = QByteArray(schema).toLower();
    const QByteArray quoted = QByteArray('"' + QByteArray(name).replace('"', "\"\"") + "\".");
    return lower.contains(quoted) || lower.contains(QByteArray(name + '.'));
}

// Whether an unqualified table name that SQLite does not say where it found
// (a table read for no column: count(*), EXISTS) is missing from the
// current database and temp but held by another database of the folder.
// A name found nowhere is a table-valued function or a common table
// expression; a statement with a WITH may name one of those like a table
// of another database, and is let be.
bool onlyInAnotherDatabase(SessionPrivate *d, const QByteArray &lower, const char *table)
{
    const auto exists = [d, table](const char *schema) {
        return sqlite3_table_column_metadata(d->db, schema, table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
               == SQLITE_OK;
    };
    if (exists("main") || exists("temp") || !exists(nullptr))
        return false;
    return !lower.contains("with");
}

// A table that SQLite found in another attached database although the
// statement did not name that database.
bool foundElsewhere(SessionPrivate *d, const char *table, const char *column, const char *database, const char *trigger)
{
    if (trigger || !table || qstrncmp(table, "sqlite_", 7) == 0)
        return false;   // a trigger's or view's own body, or the schema table
    if (database && (qstrcmp(database, "main") == 0 || qstrcmp(database, "temp") == 0))
        return false;
    QByteArray scratch;
    const QByteArray *lower = resolvingText(d, &scratch);
    if (!lower)
        return false;   // no statement of ours
    if (!database)
        return column && !*column && onlyInAnotherDatabase(d, *lower, table);
    return !namesSchema(*lower, database);
}

// Notes, while a statement is prepared, whether running it changes the
// schema or the attached databases, or may undo such a change.
} // namespace

int authorizeNames(void *arg, int action, const char *first, const char *second, const char *database, const char *trigger)
{
    auto *d = static_cast<SessionPrivate *>(arg);
    switch (action) {
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (foundElsewhere(d, first, action == SQLITE_READ ? second : nullptr, database, trigger)) {
            if (d->unresolvedTable.isEmpty())
                d->unresolvedTable = QString::fromUtf8(first);
            return SQLITE_DENY;
        }
        break;
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_PRAGMA:
    case SQLITE_ANALYZE:
    case SQLITE_REINDEX:
        break;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        if (first && qstricmp(first, "ROLLBACK") == 0) {
            d->authorizingInvalidation = true;
            d->authorizingOtherChange = true;
        }
        break;
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
        d->authorizingInvalidation = true;
        d->authorizedTriggerChanges.append(
            {action == SQLITE_CREATE_TRIGGER || action == SQLITE_CREATE_TEMP_TRIGGER, QByteArray(first), QByteArray(database)});
        break;
    default: // CREATE/DROP of every other kind, ALTER TABLE, ATTACH, DETACH, virtual tables
        d->authorizingInvalidation = true;
        d->authorizingOtherChange = true;
        break;
    }
    return SQLITE_OK;
}

} // namespace Server::Internal
