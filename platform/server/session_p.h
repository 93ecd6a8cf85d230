#pragma once

#include "datereading.h"
#include "objectlist.h"
#include "session.h"
#include "sqltypes.h"
#include "statementnames.h"

#include "platform/core/resultset.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace Server {

// A batch that ran as plain data statements, translated once: each
// statement's SQLite text, its source text and its place in the batch (for
// error reports).
struct TranslatedStatement
{
    QString sql;
    QString source;
    int pos = 0; // where the statement begins in its batch
};
using TranslatedBatch = QList<TranslatedStatement>;

// How a prepared statement's result columns are described, kept with the
// statement: working it out takes a look at each column's table.
struct StatementColumns
{
    int reprepared = -1; // SQLite's re-prepare count of the statement when described
    QList<ResultColumn> columns; // a computed column's type is left empty: it depends on the values
    QList<Internal::Family> families;
    int lastRows = 0; // rows of its last result: as many are made room for the next time
};

// The state of one connection, shared by the translator, the executor and
// the procedures.
class SessionPrivate
{
public:
    explicit SessionPrivate(Session *q) : q(q) {}
    ~SessionPrivate();

    void open(const QString &folder, const QString &catalog);
    void close();
    void attach(const QString &name);
    // Attaches a database of the folder; one whose file SQLite cannot read
    // is left out and noted in `unreadable`.
    void attachIfReadable(const QString &name);
    // Detaches an attached database of the folder (not the current one).
    void detach(const QString &name);
    void prepareDatabase(const QString &schema, const QString &name, int seq);

    // The SQLite schema that holds database `name` ("main" for the current
    // one); throws when the folder has no such database or its file could
    // not be read.
    QString schemaOf(const QString &name) const;
    // The database name behind a SQLite schema name.
    QString databaseOf(const QString &schema) const;
    bool hasDatabase(const QString &name) const;
    // Object-id base of a schema (its sequence number times 2^24).
    qint64 idBase(const QString &schema) const;
    QString schemaOfId(qint64 id) const;

    // Runs one SQLite statement; binds from params starting at *next and
    // advances it. Result sets and counts go into result when given.
    void runNative(const QString &sql, const QVariantList &params, int *next, BatchResult *result);
    // Runs SQLite SQL with no result, parameters from `params`.
    void exec(const QString &sql, const QVariantList &params = {});
    // First column of the first row, or a null QVariant.
    QVariant scalar(const QString &sql, const QVariantList &params = {});

    // A prepared statement for sql, from the cache when it holds one. A
    // statement that changes the schema or undoes changes (DDL, ATTACH,
    // ROLLBACK) sets *invalidates and never goes back to the cache.
    // *triggerChanges: with *invalidates, the triggers it creates or drops
    // when it changes nothing else; empty otherwise.
    sqlite3_stmt *prepare(const QString &sql, bool *invalidates = nullptr,
                          QList<Internal::TriggerChange> *triggerChanges = nullptr);
    void release(const QString &sql, sqlite3_stmt *stmt, bool cached);
    // Finalises a statement and forgets its description.
    void finalize(sqlite3_stmt *stmt);
    // The description of the statement's result columns (after its first
    // step, when SQLite has re-prepared it for a schema change).
    const StatementColumns &describe(sqlite3_stmt *stmt);
    [[noreturn]] void fail(const QString &sql) const;
    // The text of the last SQLite error as the server reports it.
    QString errorText() const;
    void clearCache();
    // Has SQLite read again the schema of every database whose schema
    // another connection changed since this one last read it; true when
    // there was one. SQLite notices such a change by itself when a
    // statement runs, but not while it prepares the body of a trigger.
    bool refreshStaleSchema();

    // The translation of a batch run before in the current database, or
    // null. Valid until the next schema change of this connection.
    std::optional<TranslatedBatch> translatedBatch(const QString &batch) const;
    void keepTranslation(const QString &batch, TranslatedBatch translation);
    // Drops every translation and idle prepared statement: the schema or the
    // set of databases changed, or a rollback may have undone such a change.
    void schemaChanged();
    // A statement ran that created or dropped triggers (`changes`) and
    // changed nothing else: the translations stay (none depends on a
    // trigger), the prepared statements go.
    void triggersChanged(const QList<Internal::TriggerChange> &changes);

    // getdate() of the statement being run: the time is taken once per
    // statement, at its first getdate(), as SQL Server does.
    QByteArray statementTime();

    Session *q;
    sqlite3 *db = nullptr;
    QString folder;
    QString current;                // current database name
    QMap<QString, QString> schemas; // lower-case database name -> SQLite schema
    QMap<QString, QString> names;   // lower-case schema -> database name
    QMap<QString, int> seqs;        // lower-case schema -> database sequence
    QMap<QString, QString> unreadable; // lower-case database name -> why its file was left out
    QHash<QString, sqlite3_stmt *> cache;       // idle prepared statements by SQL text
    QHash<sqlite3_stmt *, StatementColumns> described; // result columns of live statements
    // Translations by batch text, each for the database it was made in.
    struct KnownBatch
    {
        QString database;
        TranslatedBatch translation;
    };
    QHash<QString, KnownBatch> batches;
    QByteArray spareBoundTexts; // a statement's texts' buffer, kept for the next one
    quint64 schemaGeneration = 0;               // counts changes of the schema (schemaChanged(), triggersChanged())
    bool authorizingInvalidation = false;       // set by the authorizer while preparing
    bool authorizingOtherChange = false;        // ... for a change other than a trigger's creation or drop
    QList<Internal::TriggerChange> authorizedTriggerChanges; // ... and the triggers it creates or drops
    QHash<QByteArray, Internal::SchemaCopy> schemaCopies;    // by quoted schema name
    // The statement being prepared, and a table that it names unqualified
    // but that only another database of the folder holds (SQLite would
    // find it there; SQL Server looks in the current database only).
    const QByteArray *preparing = nullptr;
    std::optional<Internal::StatementNames> preparingNames; // the names it gives, read when first needed
    QString unresolvedTable;
    // The statement being stepped: SQLite prepares it again inside the step
    // when the schema changed, and its names are checked then as well.
    sqlite3_stmt *stepping = nullptr;
    int busyTimeoutMs = 10000;                  // how long a statement waits for another connection's lock
    bool noCount = false;                       // SET NOCOUNT ON: no "(n rows affected)", no count on the wire
    QByteArray contextInfo;                     // SET CONTEXT_INFO, read by triggers through hq_context_info()
    Internal::DateOrder dateOrder = Internal::DateOrder::Mdy; // SET DATEFORMAT: how numeric date texts read
    // Whether SQLite's triggers are off: see Internal::switchAgentTriggers().
    bool agentTriggersOff = false;
    struct AgentTriggerCheck
    {
        qint64 version = 0; // the schema's version when checked
        bool skipAgent = false;
    };
    QHash<QString, AgentTriggerCheck> agentTriggerChecks; // by quoted schema name
    QByteArray currentStatementTime;            // empty until the running statement asks for it
    int runningStatements = 0;                  // statements being stepped (the server's own run inside)
    std::function<bool()> cancelCheck;          // Session::setCancelCheck()
    quint64 commits = 0;                        // Session::commitCount()
    QStringList savepoints;                     // of the open transaction, in lower case, oldest first
};

QString hqErrorText(const QString &sqliteText);

namespace Internal {

// The databases of a server folder: the names of its <name>.db files.
QStringList databasesIn(const QString &folder);
QString databaseFile(const QString &folder, const QString &name);
// The rule for a database's name, which is also its file's name: a letter
// or '_', then letters, digits and '_', at most 64 in all.
bool isDatabaseName(const QString &name);
QString invalidDatabaseNameText(const QString &name);
// The database of the folder whose name is `name` as the server compares
// names (letter case aside), in its own spelling; empty when none is.
QString databaseNamed(const QString &folder, const QString &name);
// A sequence number (PRAGMA user_version, the base of object ids) that no
// database of the folder has.
int nextDatabaseSequence(const QString &folder);

// The authorizer of every connection (arg: its SessionPrivate): refuses a
// bare table name that only another database of the folder holds.
int authorizeNames(void *arg, int action, const char *first, const char *second, const char *database,
                   const char *trigger);

} // namespace Internal

} // namespace Server
