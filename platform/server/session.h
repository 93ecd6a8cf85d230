#pragma once

#include "platform_server_export.h"
#include "platform/core/resultset.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace Server {

class SessionPrivate;

// One connection to an embedded server: a folder of SQLite databases, one
// file <name>.db per database. The initial catalog is the main database;
// every other database of the folder is attached under its own name, so
// three-part names reach it. Throws EDatabaseError on every failure, with
// the server's text and the statement.
//
// Result values: integers as qlonglong, bit columns as bool, datetime
// columns as QDateTime, character columns as QString, NULL as a null
// QVariant of the column's type. Parameters: QString as text, bool as 0/1,
// QDateTime as the stored text form 'yyyy-MM-dd hh:mm:ss.zzz', null QVariant
// as NULL.
class PLATFORM_SERVER_EXPORT Session
{
public:
    Session(const QString &folder, const QString &initialCatalog);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Runs a T-SQL batch (several statements, GO lines allowed). Parameters
    // are bound by position to the `?` markers of the batch, in order.
    BatchResult execute(const QString &sql, const QVariantList &params = {});
    // Runs one statement in SQLite's own dialect, untranslated and untraced
    // (procedures and tools use it).
    BatchResult executeNative(const QString &sql, const QVariantList &params = {});

    // BEGIN; with writeLock, BEGIN IMMEDIATE: the database's write lock is
    // taken at once (waiting out the busy timeout), so that what the
    // transaction reads stays as read until it ends.
    void beginTransaction(bool writeLock = false);
    void commit();
    void rollback();
    bool inTransaction() const;

    QString folder() const;
    QString currentDatabase() const;
    // Every database of the connection, the current one among them.
    QStringList databases() const;

    // Creates an empty server folder with the named databases when they
    // do not exist yet.
    static void createServer(const QString &folder, const QStringList &databases);
    // Adds one empty database file to a server folder (no-op if present).
    static void createDatabaseFile(const QString &folder, const QString &name);

    // For the server's own procedures and translator.
    SessionPrivate &internals();

private:
    std::unique_ptr<SessionPrivate> d;
};

} // namespace Server
