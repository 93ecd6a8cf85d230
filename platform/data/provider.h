#pragma once

#include "platform_data_export.h"
#include "platform/core/resultset.h"

#include <QString>
#include <QVariant>
#include <memory>

namespace Data {

// What a connection talks to: the embedded server or a real SQL Server
// through ODBC. Every failure raises EDatabaseError with the server's text
// and the statement. Parameters are bound by position to `?` markers.
class PLATFORM_DATA_EXPORT Provider
{
public:
    virtual ~Provider();

    virtual BatchResult execute(const QString &sql, const QVariantList &params = {}) = 0;

    virtual void beginTransaction() = 0;
    // A transaction that holds the write lock of the database from its
    // start. Where the server locks by row (SQL Server) it is a plain one:
    // the caller reads what it must hold with an update lock.
    virtual void beginWriteTransaction() { beginTransaction(); }
    // A transaction that only reads, all of it at one moment, without
    // holding writers up where the server can (the embedded server reads a
    // snapshot of its own). Where it cannot, a plain one: the caller sets
    // the isolation level the server needs for it first.
    virtual void beginReadTransaction() { beginTransaction(); }
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;

    // A nested rollback point inside the running transaction, so that a
    // batch of writes that fails halfway can be undone without ending the
    // transaction that the caller opened.
    virtual void savepoint(const QString &name) = 0;
    // Undoes what was done since the savepoint, and ends it.
    virtual void rollbackToSavepoint(const QString &name) = 0;
    virtual void releaseSavepoint(const QString &name) = 0;

    // How many rows one insert statement may carry (VALUES (...),(...)).
    virtual int maxRowsPerInsert() const { return 1; }

    // Whether a statement that fails inside a transaction is undone on its
    // own and leaves the transaction open for the caller to go on with, as
    // long as inTransaction() still says so. Not where a failure may end
    // the whole transaction unseen (SQL Server under XACT_ABORT).
    virtual bool keepsTransactionOnError() const { return false; }

    // The database that unqualified table names refer to.
    virtual QString currentDatabase() const = 0;

    // "Provider=Embedded;Data Source=<folder>;Initial Catalog=<db>" or
    // "Provider=ODBC;<ODBC connection string>".
    static std::unique_ptr<Provider> create(const QString &connectionString);
};

// RAII: runs what follows atomically. Outside a transaction it opens one of
// its own; inside the caller's it sets a savepoint. Unless commit() was
// called, leaving the scope undoes everything done in it.
class PLATFORM_DATA_EXPORT AtomicScope
{
public:
    explicit AtomicScope(Provider &provider);
    ~AtomicScope();
    AtomicScope(const AtomicScope &) = delete;
    AtomicScope &operator=(const AtomicScope &) = delete;

    void commit();

private:
    Provider &m_provider;
    QString m_savepoint;  // empty: the scope owns the transaction
    bool m_own = false;
    bool m_done = false;
};

// Takes ADO's "Connect Timeout" (or "Connection Timeout") item out of an
// ODBC connection string, which drivers do not know, and returns its seconds
// for the connection's login timeout; -1 when there is none. Throws
// EDatabaseError for a value that is no whole number of seconds.
PLATFORM_DATA_EXPORT int takeLoginTimeout(QString &odbcConnectionString);
// Whether the connection string gives a Connect Timeout item.
PLATFORM_DATA_EXPORT bool hasLoginTimeout(const QString &connectionString);

} // namespace Data
