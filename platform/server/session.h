#pragma once

#include "platform_server_export.h"
#include "platform/core/resultset.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class QRegularExpression;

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
    // As execute(), into `result`: when the batch fails, what its statements
    // gave before the failure stays there.
    void execute(const QString &sql, const QVariantList &params, BatchResult &result);
    // Runs a batch whose parameters are named (@P1, @name): each place that
    // names one takes its value. Names are compared without case; a name
    // without a value fails with "Must declare the scalar variable ...".
    void executeNamed(const QString &sql, const QList<std::pair<QString, QVariant>> &params, BatchResult &result);
    // The result columns of a batch's first statement when it is a query,
    // found without running it; empty for any other statement. A computed
    // column's type is empty: it depends on the values.
    QList<ResultColumn> describe(const QString &sql);
    // Runs one statement in SQLite's own dialect, untranslated and untraced
    // (tools and the data layer's savepoints use it). One that changes the
    // schema or rolls back to a savepoint has the connection read the
    // schema again.
    BatchResult executeNative(const QString &sql, const QVariantList &params = {});

    // Begins a write transaction: takes the write lock at once, waiting for
    // another connection's write transaction for up to the busy timeout, so
    // that reads followed by writes never meet a lock halfway.
    void beginTransaction();
    // Begins a transaction that reads one snapshot of the databases and
    // writes nothing: writers of other connections go on meanwhile.
    void beginReadTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;
    // How many transactions this connection committed: a transaction that
    // ended while the count stayed was rolled back.
    quint64 commitCount() const;

    // How long a statement waits for another connection's lock before it
    // fails with "The database is busy ..." (10 s unless set).
    void setBusyTimeout(int milliseconds);
    int busyTimeout() const;

    // Asks `cancelled` every few thousand steps of a running statement; when
    // it answers true the statement stops and fails with "Query was cancelled
    // by user." (SQLite then rolls back an open transaction in which the
    // statement was changing rows). An empty function stops the asking.
    void setCancelCheck(std::function<bool()> cancelled);

    QString folder() const;
    QString currentDatabase() const;
    // Every database of the connection, the current one among them.
    QStringList databases() const;

    // Test hook, off by default: makes one statement fail with a server
    // error (EDatabaseError with `message`, "Injected server fault." when
    // empty, and the statement's text) instead of running it. failStatement
    // fails the n-th statement from now (1: the next one); failStatementMatching
    // the first one whose text matches `pattern`. Statements are counted in
    // every session of the process: each statement of a batch given to
    // execute() (an IF or BEGIN ... END block counts as one), and
    // beginTransaction() and commit() as "BEGIN TRANSACTION" and "COMMIT
    // TRANSACTION"; rollback() and executeNative() are never failed. The
    // fault fires once and is then off again; arming replaces the fault armed
    // before. `number`: the failure's message number (0: the number the
    // server gives its text), so that a test can fail a statement with
    // another language's text.
    static void failStatement(int n, const QString &message = {});
    static void failStatementMatching(const QRegularExpression &pattern, const QString &message = {}, int number = 0);
    static void clearStatementFault();

    // Creates an empty server folder with the named databases when they
    // do not exist yet.
    static void createServer(const QString &folder, const QStringList &databases);
    // Adds one empty database file to a server folder (no-op if present).
    static void createDatabaseFile(const QString &folder, const QString &name);

    // For tests of the server's internals; the server's own units get the
    // session's state otherwise, the translator and the procedures through
    // narrow interfaces of their own.
    SessionPrivate &internals();

private:
    void beginWriteTransaction();
    void commitTransaction();
    void runNamed(const QString &sql, const QList<std::pair<QString, QVariant>> &params, BatchResult &result);

    // The last statement with named parameters, rewritten with '?': a
    // client sends the same statement again and again with new values
    // (sp_prepexec, sp_executesql), and a batch of many rows has thousands.
    struct NamedRewrite
    {
        QString sql;
        QStringList names;        // the call's parameter names, lower case, in order
        QString positional;       // the statement with '?' for each use of a name
        QList<qsizetype> uses;    // for each '?', the call's parameter it takes
    };
    NamedRewrite m_lastNamed;

    std::unique_ptr<SessionPrivate> d;
};

} // namespace Server
