#pragma once

#include "datereading.h"
#include "schemamodel.h"
#include "session.h"
#include "sqltypes.h"
#include "statementnames.h"
#include "translatorsession.h"
#include "triggerswitch.h"

#include "platform/core/resultset.h"

#include <QHash>
#include <QMap>
#include <QStringList>

#include <functional>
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

// What a statement run in SQLite's own SQL does, as its caller knows it.
enum class StatementKind {
    Data,    // reads or writes rows: kept prepared for the next time
    Control, // controls a transaction or sets a pragma: kept too, counts no rows
    Commit,  // commits the transaction: as Control, what the transaction still owes is done ahead of it
    Schema, // changes the schema: run once, and what the connection knows of the schema is read again
    Trigger, // creates or drops one trigger, which its caller tells the schema model of: run once
};

class SessionPrivate;

// The session as the translator reads it.
class TranslatorView final : public Internal::TranslatorSession
{
public:
    explicit TranslatorView(SessionPrivate &d) : d(d) {}
    QString currentDatabase() const override;
    QString schemaOf(const QString &database) const override;
    Internal::DateOrder dateOrder() const override;
    QList<std::pair<QString, QString>> tableColumns(const QString &schema, const QString &table) override;

private:
    SessionPrivate &d;
};

// The state of one connection: its databases, its statements, its model of
// the schema and its settings. The executor and the server's own units use
// it; the translator sees it as a TranslatorSession, the procedures through
// ProcedureSession.
class SessionPrivate
{
public:
    explicit SessionPrivate(Session *q);
    ~SessionPrivate();
    SessionPrivate(const SessionPrivate &) = delete;
    SessionPrivate &operator=(const SessionPrivate &) = delete;

    Session &session() const { return *q; }
    sqlite3 *handle() const { return m_db; }

    // ---- the databases
    void open(const QString &folder, const QString &catalog);
    void close();
    void attach(const QString &name);
    // Attaches a database of the folder; one whose file SQLite cannot read
    // is left out and noted as unreadable.
    void attachIfReadable(const QString &name);
    // Detaches an attached database of the folder (not the current one).
    void detach(const QString &name);
    bool isUnreadable(const QString &name) const;
    void forgetUnreadable(const QString &name);

    QString folder() const { return m_folder; }
    QString currentDatabase() const { return m_current; }
    // Every database of the connection, the current one among them.
    QStringList databases() const;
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

    // ---- statements in SQLite's own SQL
    // Runs one SQLite statement; binds from params starting at *next and
    // advances it. Result sets and counts go into result when given.
    void runNative(const QString &sql, const QVariantList &params, int *next, BatchResult *result,
                   StatementKind kind = StatementKind::Data);
    // Runs SQLite SQL with no result, parameters from `params`.
    void exec(const QString &sql, const QVariantList &params = {}, StatementKind kind = StatementKind::Data);
    // First column of the first row, or a null QVariant.
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    // Each column of the table in `schema`: its name and declared type.
    QList<std::pair<QString, QString>> tableColumns(const QString &schema, const QString &table);
    Internal::TranslatorSession &translatorSession() { return m_translatorView; }

    // A prepared statement for sql, from the cache when it holds one.
    sqlite3_stmt *prepare(const QString &sql);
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
    // A number that stays the same for as long as SQLite's view of a
    // database that this connection has open in a transaction cannot change
    // from outside: it moves with each statement that begins outside a
    // transaction.
    quint64 readSerial() const { return m_readSerial; }
    // Whether the connection holds a transaction on the schema now, which
    // keeps what it sees of it fixed.
    bool readsSnapshot(const QString &schema) const;

    // ---- the schema
    Internal::SchemaModel &schema() { return m_schema; }
    // A statement changed the schema, or may have undone such a change.
    void schemaChanged() { m_schema.invalidate(); }
    Internal::NameRule &nameRule() { return m_nameRule; }
    // The procedures registered when the connection opened, in order.
    const QList<QByteArray> &procedures() const { return m_procedures; }

    // ---- translations
    // The translation of a batch run before in the current database, or
    // null. Valid while the model sees no change other than a trigger's.
    std::optional<TranslatedBatch> translatedBatch(const QString &batch) const;
    void keepTranslation(const QString &batch, TranslatedBatch translation, quint64 definitions);
    void clearTranslations() { m_batches.clear(); }

    // ---- settings and state of the connection
    int busyTimeout() const { return m_busyTimeoutMs; }
    void setBusyTimeout(int milliseconds);
    // SET NOCOUNT ON: no "(n rows affected)", no count on the wire.
    bool noCount() const { return m_noCount; }
    void setNoCount(bool on) { m_noCount = on; }
    Internal::DateOrder dateOrder() const { return m_dateOrder; }
    void setDateOrder(Internal::DateOrder order);
    const QByteArray &contextInfo() const { return m_contextInfo; }
    void setContextInfo(const QByteArray &info);
    // getdate() of the statement being run: the time is taken once per
    // statement, at its first getdate(), as SQL Server does.
    QByteArray statementTime();
    // Savepoints of the open transaction, in lower case, oldest first.
    QStringList &savepoints() { return m_savepoints; }
    quint64 commits() const { return m_commits; }
    void committed() { ++m_commits; }
    void setCancelCheck(std::function<bool()> cancelled);

    // ---- SQLite's triggers
    Internal::TriggerSwitch &triggerSwitch() { return m_triggerSwitch; }
    // What the trigger switch decides on may have changed.
    void triggersMayHaveChanged() { m_triggerSwitch.mayHaveChanged(); }

private:
    void prepareDatabase(const QString &schema);
    void beforeStatement(StatementKind kind);

    Session *q;
    sqlite3 *m_db = nullptr;
    QString m_folder;
    QString m_current;                // current database name
    QMap<QString, QString> m_schemas; // lower-case database name -> SQLite schema
    QMap<QString, QString> m_names;   // lower-case schema -> database name
    QMap<QString, int> m_seqs;        // lower-case schema -> database sequence
    QMap<QString, QString> m_unreadable; // lower-case database name -> why its file was left out
    QList<QByteArray> m_procedures;
    QHash<QString, sqlite3_stmt *> m_cache;       // idle prepared statements by SQL text
    QHash<sqlite3_stmt *, StatementColumns> m_described; // result columns of live statements
    // Translations by batch text, each for the database it was made in.
    struct KnownBatch
    {
        QString database;
        quint64 definitions = 0; // the model's count of definitions when made
        TranslatedBatch translation;
    };
    QHash<QString, KnownBatch> m_batches;
    QByteArray m_spareBoundTexts; // a statement's texts' buffer, kept for the next one
    Internal::SchemaModel m_schema;
    TranslatorView m_translatorView;
    Internal::NameRule m_nameRule;
    Internal::TriggerSwitch m_triggerSwitch;
    quint64 m_readSerial = 0;
    int m_busyTimeoutMs = 10000;       // how long a statement waits for another connection's lock
    bool m_noCount = false;
    QByteArray m_contextInfo;          // SET CONTEXT_INFO, read by triggers through hq_context_info()
    Internal::DateOrder m_dateOrder = Internal::DateOrder::Mdy; // SET DATEFORMAT: how numeric date texts read
    QByteArray m_currentStatementTime; // empty until the running statement asks for it
    int m_runningStatements = 0;       // statements being stepped (the server's own run inside)
    std::function<bool()> m_cancelCheck; // Session::setCancelCheck()
    quint64 m_commits = 0;               // Session::commitCount()
    QStringList m_savepoints;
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
