#include "session.h"

#include "agentmark.h"
#include "datetext.h"
#include "errornumbers.h"
#include "executor.h"
#include "faultinjection.h"
#include "lexer.h"
#include "loginstatements.h"
#include "session_p.h"
#include "sqlitevalues.h"
#include "sqltypes.h"
#include "sqlfunctions.h"
#include "storeddates.h"
#include "systemviews.h"
#include "trace.h"
#include "translator.h"

#include "platform/core/exception.h"
#include "platform/core/gbk.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QVarLengthArray>

#include <algorithm>

#include <sqlite3.h>

namespace Server {

using namespace Internal;

namespace {

constexpr int kCacheLimit = 200;
// The largest texts' buffer that the session keeps between statements.
constexpr qsizetype kSpareBoundTextsLimit = 4 << 20;
constexpr int kBatchCacheLimit = 200;
// The most rows that a result makes room for before it reads them.
constexpr int kRowsReservedAtMost = 8192;
// The rows of a part of a result handed over while it is read.
constexpr int kRowsPerPart = 1024;
constexpr qsizetype kLongestCachedBatch = 65536;

QString text(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// SQLite counts every allocation of the process under one lock, which the
// window's loads and a background check on a connection of its own then
// wait for in turn. Nothing here reads those counts. They can only be
// switched off before SQLite starts, so this runs when the server's library
// is loaded; were SQLite started already, they stay on.
const bool kAllocationCountsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

} // namespace

QString hqErrorText(const QString &s)
{
    static const QRegularExpression noTable(QStringLiteral(R"(^no such table: (?:\w+\.)?(.+)$)"));
    static const QRegularExpression noColumn(QStringLiteral(R"(^no such column: (.+)$)"));
    static const QRegularExpression unique(QStringLiteral(R"(^UNIQUE constraint failed: ([^.]+)\.(.+)$)"));
    static const QRegularExpression notNull(QStringLiteral(R"(^NOT NULL constraint failed: ([^.]+)\.(.+)$)"));
    static const QRegularExpression noFunction(QStringLiteral(R"(^no such function: (.+)$)"));
    // The values of INSERT ... SELECT, which the translator names by position.
    static const QRegularExpression selectedValues(QStringLiteral(R"(^table "?hq\$rows"? has (\d+) values for (\d+) columns$)"));
    // SQLite's own limits on nesting: its parser stack and expression depth.
    if (s == QLatin1String("interrupted"))
        return QStringLiteral("Query was cancelled by user.");
    if (s == QLatin1String("parser stack overflow") || s.startsWith(QLatin1String("Expression tree is too large")))
        return nestedTooDeeplyText();
    QRegularExpressionMatch m;
    if ((m = noTable.match(s)).hasMatch())
        return QStringLiteral("Invalid object name '%1'.").arg(m.captured(1));
    if ((m = noColumn.match(s)).hasMatch())
        return QStringLiteral("Invalid column name '%1'.").arg(m.captured(1));
    if ((m = unique.match(s)).hasMatch())
        return QStringLiteral("Violation of PRIMARY KEY or UNIQUE constraint on '%2'. Cannot insert duplicate key in object 'dbo.%1'.")
            .arg(m.captured(1), m.captured(2));
    if ((m = notNull.match(s)).hasMatch())
        return QStringLiteral("Cannot insert the value NULL into column '%2', table '%1'; column does not allow nulls.")
            .arg(m.captured(1), m.captured(2));
    if ((m = selectedValues.match(s)).hasMatch())
        return QStringLiteral("The select list for the INSERT statement contains %1 items than the insert list. The number "
                              "of SELECT values must match the number of INSERT columns.")
            .arg(m.captured(1).toInt() < m.captured(2).toInt() ? QLatin1String("fewer") : QLatin1String("more"));
    if ((m = noFunction.match(s)).hasMatch())
        return QStringLiteral("'%1' is not a recognized built-in function name.").arg(m.captured(1));
    return s;
}

SessionPrivate::~SessionPrivate()
{
    close();
}

void SessionPrivate::close()
{
    schemaChanged();
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
    schemas.clear();
    names.clear();
    seqs.clear();
    unreadable.clear();
}

void SessionPrivate::clearCache()
{
    for (sqlite3_stmt *stmt : std::as_const(cache))
        finalize(stmt);
    cache.clear();
}

void SessionPrivate::schemaChanged()
{
    batches.clear();
    schemaCopies.clear();
    triggersChanged({});
}

void SessionPrivate::triggersChanged(const QList<Internal::TriggerChange> &changes)
{
    ++schemaGeneration;
    clearCache();
    Internal::noteTriggerChanges(*this, changes);
    Internal::switchAgentTriggers(*this);
}

std::optional<TranslatedBatch> SessionPrivate::translatedBatch(const QString &batch) const
{
    if (batch.size() > kLongestCachedBatch)
        return std::nullopt;
    const auto it = batches.constFind(batch);
    if (it == batches.constEnd() || it->database != current)
        return std::nullopt;
    return it->translation;
}

// A batch run in another database than the one it was kept for replaces
// the translation kept.
void SessionPrivate::keepTranslation(const QString &batch, TranslatedBatch translation)
{
    if (batch.size() > kLongestCachedBatch)
        return;
    if (batches.size() >= kBatchCacheLimit && !batches.contains(batch))
        batches.clear();
    batches.insert(batch, {current, std::move(translation)});
}

void SessionPrivate::fail(const QString &sql) const
{
    throw EDatabaseError(errorText(), sql);
}

QString SessionPrivate::errorText() const
{
    if ((sqlite3_errcode(db) & 0xff) == SQLITE_BUSY)
        return QStringLiteral("The database is busy: another connection held its write lock for longer than the busy "
                              "timeout of %1 s. Try again when that connection has finished.")
            .arg(QString::number(busyTimeoutMs / 1000.0, 'g', 4));
    return hqErrorText(text(sqlite3_errmsg(db)));
}

QStringList Internal::databasesIn(const QString &folder)
{
    QStringList names;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    for (const QFileInfo &f : files)
        names << f.completeBaseName();
    return names;
}

QString Internal::invalidDatabaseNameText(const QString &name)
{
    return QStringLiteral("'%1' is not a valid database name.").arg(name);
}

QString Internal::databaseFile(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name + QLatin1String(".db"));
}

bool Internal::isDatabaseName(const QString &name)
{
    static const QRegularExpression valid(QStringLiteral(R"(^[A-Za-z_][A-Za-z0-9_]{0,63}$)"));
    // SQLite's names of a connection's own and temporary database: a file
    // of either name could never be attached.
    const bool sqliteSchema = name.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0
                              || name.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
    return !sqliteSchema && valid.match(name).hasMatch();
}

QString Internal::databaseNamed(const QString &folder, const QString &name)
{
    for (const QString &existing : databasesIn(folder)) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            return existing;
    }
    return {};
}

int Internal::nextDatabaseSequence(const QString &folder)
{
    int seq = 1;
    for (const QString &other : databasesIn(folder)) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(databaseFile(folder, other).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *stmt = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
                seq = qMax(seq, sqlite3_column_int(stmt, 0) + 1);
            sqlite3_finalize(stmt);
        }
        sqlite3_close_v2(db);
    }
    return seq;
}

static QString unreadableText(const QString &name, const QString &file, const QString &reason)
{
    return QStringLiteral("Cannot open database \"%1\" (file %2): %3.").arg(name, QDir::toNativeSeparators(file), reason);
}

void SessionPrivate::open(const QString &folderPath, const QString &catalog)
{
    close();
    folder = QDir(folderPath).absolutePath();
    QString initial = catalog;
    for (const QString &name : databasesIn(folder)) {
        if (name.compare(catalog, Qt::CaseInsensitive) == 0)
            initial = name;
    }
    const QString file = databaseFile(folder, initial);
    if (catalog.isEmpty() || !QFileInfo::exists(file))
        throw EDatabaseError(QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.").arg(catalog));
    // A session is used by one thread at a time (a background check opens
    // a session of its own), so its connection does without SQLite's lock
    // around every call: a row read costs a handful of them.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const QString message = db ? text(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        close();
        throw EDatabaseError(message);
    }
    sqlite3_extended_result_codes(db, 1);
    // A double-quoted name is a name, as in T-SQL: one that names no column
    // fails, instead of SQLite's fall-back of reading it as a text.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_set_authorizer(db, authorizeNames, this);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    current = initial;
    registerFunctions(*this);
    schemas.insert(initial.toLower(), QStringLiteral("main"));
    names.insert(QStringLiteral("main"), initial);
    try {
        // The first statement that reads the file.
        exec(QStringLiteral("PRAGMA main.journal_mode=WAL"));
    } catch (const EDatabaseError &e) {
        close();
        throw EDatabaseError(unreadableText(initial, file, e.Message()));
    }
    // Automatic indexes would reorder the rows of the system views (by name
    // instead of by column order, as SQL Server returns them).
    exec(QStringLiteral("PRAGMA automatic_index=OFF"));
    const int seq = scalar(QStringLiteral("PRAGMA main.user_version")).toInt();
    seqs.insert(QStringLiteral("main"), seq);
    createCommonViews(*this);
    prepareDatabase(QStringLiteral("main"), initial, seq);
    for (const QString &name : databasesIn(folder)) {
        if (name.compare(initial, Qt::CaseInsensitive) != 0)
            attachIfReadable(name);
    }
}

void SessionPrivate::attachIfReadable(const QString &name)
{
    try {
        attach(name);
    } catch (const EDatabaseError &e) {
        // One damaged or foreign file must not stop the connection; only
        // statements that name its database fail.
        unreadable.insert(name.toLower(), unreadableText(name, databaseFile(folder, name), e.Message()));
    }
}

void SessionPrivate::attach(const QString &name)
{
    exec(QStringLiteral("ATTACH DATABASE ? AS ") + quoteName(name), {databaseFile(folder, name)});
    const QString schema = name;
    schemas.insert(name.toLower(), schema);
    names.insert(schema.toLower(), name);
    try {
        exec(QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(quoteName(schema)));
        const int seq = scalar(QStringLiteral("PRAGMA %1.user_version").arg(quoteName(schema))).toInt();
        seqs.insert(schema.toLower(), seq);
        prepareDatabase(schema, name, seq);
    } catch (const EDatabaseError &) {
        schemas.remove(name.toLower());
        names.remove(schema.toLower());
        seqs.remove(schema.toLower());
        const QByteArray detach = "DETACH DATABASE " + quoteName(schema).toUtf8();
        sqlite3_exec(db, detach.constData(), nullptr, nullptr, nullptr);
        schemaChanged();
        throw;
    }
    schemaChanged();
}

void SessionPrivate::detach(const QString &name)
{
    const QString schema = schemas.value(name.toLower());
    if (schema.isEmpty() || schema == QLatin1String("main"))
        return;
    // Idle prepared statements may still refer to the database.
    clearCache();
    exec(QStringLiteral("DETACH DATABASE ") + quoteName(schema));
    schemas.remove(name.toLower());
    names.remove(schema.toLower());
    seqs.remove(schema.toLower());
    schemaChanged();
}

void SessionPrivate::prepareDatabase(const QString &schema, const QString &name, int seq)
{
    canonicalizeStoredDates(*this, schema);
    ensureSysProperties(*this, schema);
    createSystemViews(*this, schema, name, seq);
}

QString SessionPrivate::schemaOf(const QString &name) const
{
    const auto it = schemas.constFind(name.toLower());
    if (it == schemas.constEnd() && unreadable.contains(name.toLower()))
        throw EDatabaseError(unreadable.value(name.toLower()));
    if (it == schemas.constEnd())
        throw EDatabaseError(QStringLiteral("Database '%1' does not exist. Make sure that the name is entered correctly.").arg(name));
    return *it;
}

QString SessionPrivate::databaseOf(const QString &schema) const
{
    return names.value(schema.toLower());
}

bool SessionPrivate::hasDatabase(const QString &name) const
{
    return schemas.contains(name.toLower());
}

qint64 SessionPrivate::idBase(const QString &schema) const
{
    return qint64(seqs.value(schema.toLower())) * 16777216;
}

QString SessionPrivate::schemaOfId(qint64 id) const
{
    const int seq = int(id / 16777216);
    for (auto it = seqs.constBegin(); it != seqs.constEnd(); ++it) {
        if (it.value() == seq)
            return it.key() == QLatin1String("main") ? QStringLiteral("main") : names.value(it.key());
    }
    return {};
}

sqlite3_stmt *SessionPrivate::prepare(const QString &sql, bool *invalidates, QList<Internal::TriggerChange> *triggerChanges)
{
    if (invalidates)
        *invalidates = false;
    if (triggerChanges)
        triggerChanges->clear();
    if (sqlite3_stmt *stmt = cache.take(sql))
        return stmt;
    // SQLite would take the text up to a NUL for the whole statement.
    if (sql.contains(QChar(0)))
        throw EDatabaseError(QStringLiteral("Incorrect syntax: the statement holds a NUL character (U+0000)."), sql);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    const auto prepareText = [&] {
        authorizingInvalidation = false;
        authorizingOtherChange = false;
        authorizedTriggerChanges.clear();
        unresolvedTable.clear();
        preparing = &utf8;
        preparingNames.reset();
        const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt, &tail);
        preparing = nullptr;
        return rc;
    };
    const auto failureText = [this] {
        return unresolvedTable.isEmpty() ? errorText()
                                         : QStringLiteral("Invalid object name '%1'.").arg(std::exchange(unresolvedTable, {}));
    };
    int rc = prepareText();
    if (rc != SQLITE_OK) {
        // A name that SQLite could not resolve, or resolved in the wrong
        // database, may be one that another connection created since: once
        // more on the schema as it is now.
        QString message = failureText();
        if (refreshStaleSchema() && (rc = prepareText()) != SQLITE_OK)
            message = failureText();
        if (rc != SQLITE_OK)
            throw EDatabaseError(message, sql);
    }
    if (invalidates)
        *invalidates = authorizingInvalidation;
    if (triggerChanges && authorizingInvalidation && !authorizingOtherChange)
        *triggerChanges = std::exchange(authorizedTriggerChanges, {});
    if (tail && utf8.sliced(tail - utf8.constData()).trimmed().size() > 0) {
        finalize(stmt);
        throw EDatabaseError(QStringLiteral("Internal error: more than one statement after translation."), sql);
    }
    return stmt;
}

bool SessionPrivate::refreshStaleSchema()
{
    // A statement that reads the schema table of every database: SQLite
    // compares each database's schema version with the one it holds when
    // the statement starts, and prepares it again on a fresh schema when one
    // differs. It reads no row.
    QByteArray sql = "SELECT 1 FROM main.sqlite_master";
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        if (it.key() != QLatin1String("main"))
            sql += ", " + quoteName(it.value()).toUtf8() + ".sqlite_master";
    }
    sql += " LIMIT 0";
    // Its reads of the schema tables are no names of a statement of ours.
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return false;
    sqlite3_step(stmt);
    const bool stale = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0) > 0;
    sqlite3_finalize(stmt);
    return stale;
}

void SessionPrivate::release(const QString &sql, sqlite3_stmt *stmt, bool cacheIt)
{
    if (!stmt)
        return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (!cacheIt) {
        finalize(stmt);
        return;
    }
    if (cache.size() >= kCacheLimit && !cache.contains(sql))
        clearCache();
    // One look-up: a statement of the same text cached meanwhile (while this
    // one ran) stays, this one goes.
    sqlite3_stmt *&cached = cache[sql];
    if (cached)
        finalize(stmt);
    else
        cached = stmt;
}

namespace {

// Finalises or returns a statement to the cache on every path.
class StatementGuard
{
public:
    StatementGuard(SessionPrivate &d, const QString &sql, sqlite3_stmt *stmt) : m_d(d), m_sql(sql), m_stmt(stmt) {}
    ~StatementGuard() { m_d.release(m_sql, m_stmt, m_cache); }
    StatementGuard(const StatementGuard &) = delete;
    StatementGuard &operator=(const StatementGuard &) = delete;
    void noCache() { m_cache = false; }

private:
    SessionPrivate &m_d;
    const QString &m_sql;
    sqlite3_stmt *m_stmt;
    bool m_cache = true;
};

ResultColumn describeColumn(SessionPrivate &d, sqlite3_stmt *stmt, int i, DeclaredType *type)
{
    ResultColumn c;
    c.name = text(sqlite3_column_name(stmt, i));
    const QString schema = text(sqlite3_column_database_name(stmt, i));
    const QString table = text(sqlite3_column_table_name(stmt, i));
    c.table = shownBaseTable(table);
    c.column = text(sqlite3_column_origin_name(stmt, i));
    if (!schema.isEmpty() && schema != QLatin1String("temp"))
        c.database = d.databaseOf(schema);
    *type = declaredType(text(sqlite3_column_decltype(stmt, i)));
    c.typeName = type->base;
    c.size = type->size;
    c.precision = type->precision;
    c.scale = type->scale;
    if (!c.table.isEmpty() && !c.column.isEmpty() && c.database.size() > 0) {
        const char *decl = nullptr;
        const char *coll = nullptr;
        int notNull = 0, pk = 0, autoinc = 0;
        if (sqlite3_table_column_metadata(d.db, schema.toUtf8().constData(), table.toUtf8().constData(),
                                          c.column.toUtf8().constData(), &decl, &coll, &notNull, &pk, &autoinc)
            == SQLITE_OK) {
            c.primaryKey = pk != 0;
            c.identity = autoinc != 0;
            c.nullable = !(notNull || pk);
        }
    }
    return c;
}

// The rows of a statement that has taken its first step (`row`: whether
// it is on a row); `step` takes the next one. A computed column's type is
// judged from its values.
// `part` (when set) takes the rows in parts of kRowsPerPart while they are
// read, when every column's type is known before its values; *rowsRead
// counts them all.
template<typename Step>
ResultSet readRows(sqlite3_stmt *stmt, const StatementColumns &described, bool row, Step step,
                   const std::function<void(ResultSet &)> &part, int *rowsRead)
{
    const int columns = int(described.columns.size());
    ResultSet set;
    set.columns = described.columns;
    const bool inParts = part && std::all_of(set.columns.cbegin(), set.columns.cend(),
                                             [](const ResultColumn &c) { return !c.typeName.isEmpty(); });
    const int reserved = qMin(described.lastRows, inParts ? kRowsPerPart : kRowsReservedAtMost);
    set.values.reserve(qsizetype(reserved) * columns);
    QList<bool> dateByValue(columns, false);
    QVarLengthArray<RepeatedText, 16> repeated(columns);
    int inPart = 0;
    *rowsRead = 0;
    for (; row; row = step()) {
        ++*rowsRead;
        if (inParts && ++inPart > kRowsPerPart) {
            part(set);
            set.values.clear();
            inPart = 1;
        }
        for (int i = 0; i < columns; ++i) {
            sqlite3_value *value = sqlite3_column_value(stmt, i);
            Family family = described.families.at(i);
            if (family == Family::Unknown && sqlite3_value_subtype(value) == kDateSubtype) {
                family = Family::DateTime;
                dateByValue[i] = true;
            }
            set.values.append(readValue(value, family, &repeated[i]));
        }
    }
    for (int i = 0; i < columns; ++i) {
        if (!set.columns.at(i).typeName.isEmpty())
            continue;
        ResultColumn &c = set.columns[i];
        c.typeName = typeNameOfValues(set, i, &c.size);
        if (dateByValue.at(i) && c.typeName == QLatin1String("datetime"))
            c.size = 8;
    }
    return set;
}

} // namespace

const StatementColumns &SessionPrivate::describe(sqlite3_stmt *stmt)
{
    // SQLite counts the times it re-prepared the statement for a schema
    // change; a description taken before the last one is out of date.
    const int reprepared = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
    StatementColumns &d = described[stmt];
    if (d.reprepared == reprepared && !d.families.isEmpty())
        return d;
    d = {};
    d.reprepared = reprepared;
    const int columns = sqlite3_column_count(stmt);
    for (int i = 0; i < columns; ++i) {
        DeclaredType t;
        d.columns.append(describeColumn(*this, stmt, i, &t));
        d.families.append(t.family);
    }
    return d;
}

void SessionPrivate::finalize(sqlite3_stmt *stmt)
{
    described.remove(stmt);
    sqlite3_finalize(stmt);
}

QByteArray SessionPrivate::statementTime()
{
    if (currentStatementTime.isEmpty() || runningStatements == 0)
        currentStatementTime = Internal::currentDateTimeText();
    return currentStatementTime;
}

void SessionPrivate::runNative(const QString &sql, const QVariantList &params, int *next, BatchResult *result)
{
    // The transaction that let the agent's connection skip its triggers
    // has ended: another connection may add one now.
    if (agentTriggersOff && sqlite3_get_autocommit(db) != 0)
        Internal::switchAgentTriggers(*this);
    bool invalidates = false;
    QList<Internal::TriggerChange> triggerChanges;
    sqlite3_stmt *stmt = prepare(sql, &invalidates, &triggerChanges);
    bool ran = false; // to its end, without an error
    // Runs after the guard below has released the statement.
    const auto changed = qScopeGuard([this, invalidates, &triggerChanges, &ran] {
        if (invalidates && ran && !triggerChanges.isEmpty())
            triggersChanged(triggerChanges);
        else if (invalidates)
            schemaChanged();
    });
    const int count = sqlite3_bind_parameter_count(stmt);
    // Declared before the guard: SQLite reads the bound texts until the
    // guard clears the bindings. The texts' buffer is the session's spare
    // one, given back after: a statement run while this one steps finds
    // none and takes its own.
    QByteArray boundTexts = std::exchange(spareBoundTexts, {});
    const auto giveBack = qScopeGuard([this, &boundTexts] {
        if (spareBoundTexts.isNull() && boundTexts.capacity() <= kSpareBoundTextsLimit)
            spareBoundTexts = std::move(boundTexts);
    });
    // Only values that are neither texts nor blobs (dates, for one) keep
    // bytes of their own here; a list that grows moves its arrays, not the
    // bytes SQLite was given.
    BoundBytes bound;
    StatementGuard guard(*this, sql, stmt);
    if (invalidates)
        guard.noCache();
    const bool wasInTransaction = sqlite3_get_autocommit(db) == 0;
    int from = next ? *next : 0;
    if (from + count > params.size()) {
        guard.noCache();
        throw EDatabaseError(QStringLiteral("The statement has %1 parameter markers but only %2 values were supplied.")
                                 .arg(from + count).arg(params.size()), sql);
    }
    bindValues(stmt, params.constData() + from, count, boundTexts, bound);
    if (next)
        *next = from + count;

    // A statement the server runs while stepping another (OBJECT_ID's
    // lookup) shares that statement's time.
    if (runningStatements == 0)
        currentStatementTime.clear();
    ++runningStatements;
    sqlite3_stmt *const outer = std::exchange(stepping, stmt);
    const auto stepped = qScopeGuard([this, outer] {
        --runningStatements;
        stepping = outer;
    });
    const auto step = [&] {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            return rc == SQLITE_ROW;
        // Prepared again inside the step, the statement named a table
        // that only another database holds.
        const QString message = unresolvedTable.isEmpty()
                                    ? errorText()
                                    : QStringLiteral("Invalid object name '%1'.").arg(std::exchange(unresolvedTable, {}));
        guard.noCache();
        // SQLite ended the transaction itself, undoing whatever it changed.
        if (wasInTransaction && sqlite3_get_autocommit(db) != 0)
            schemaChanged();
        throw EDatabaseError(message, sql);
    };
    // The first step re-prepares a statement whose tables changed, so the
    // columns are known only after it.
    bool row = step();
    const int columns = sqlite3_column_count(stmt);
    if (!result || columns == 0) {
        while (row)
            row = step();
        if (result && !sqlite3_stmt_readonly(stmt)) {
            result->rowsAffected = sqlite3_changes(db);
            result->lastInsertId = sqlite3_last_insert_rowid(db);
        }
        ran = true;
        return;
    }
    // A copy: a statement run while this one steps may add descriptions.
    const StatementColumns columnsOf = describe(stmt);
    int rowsRead = 0;
    result->resultSets.append(readRows(stmt, columnsOf, row, step, result->partRead, &rowsRead));
    if (const auto it = described.find(stmt); it != described.end())
        it->lastRows = rowsRead;
    ran = true;
}

void SessionPrivate::exec(const QString &sql, const QVariantList &params)
{
    int next = 0;
    runNative(sql, params, &next, nullptr);
}

QVariant SessionPrivate::scalar(const QString &sql, const QVariantList &params)
{
    BatchResult result;
    int next = 0;
    runNative(sql, params, &next, &result);
    if (result.resultSets.isEmpty() || result.resultSets.first().rowCount() == 0)
        return {};
    return result.resultSets.first().value(0, 0);
}

Session::Session(const QString &folder, const QString &initialCatalog) : d(std::make_unique<SessionPrivate>(this))
{
    numberedFailures([&] { d->open(folder, initialCatalog); });
}

Session::~Session() = default;

BatchResult Session::execute(const QString &sql, const QVariantList &params)
{
    if (tracing())
        writeTrace(withoutPasswords(sql));
    BatchResult result;
    numberedFailures([&] { executeBatch(*d, sql, params, result); });
    return result;
}

BatchResult Session::executeNative(const QString &sql, const QVariantList &params)
{
    BatchResult result;
    int next = 0;
    numberedFailures([&] { d->runNative(sql, params, &next, &result); });
    return result;
}

void Session::beginTransaction()
{
    numberedFailures([&] { beginWriteTransaction(); });
}

void Session::beginWriteTransaction()
{
    if (inTransaction())
        throw EDatabaseError(QStringLiteral("A transaction is already open on this connection."));
    countStatement(QStringLiteral("BEGIN TRANSACTION"));
    d->savepoints.clear();
    // A deferred transaction that has read cannot wait for the write lock
    // (SQLite fails it at once to avoid a deadlock); an immediate one waits.
    d->exec(QStringLiteral("BEGIN IMMEDIATE"));
    Internal::switchAgentTriggers(*d);
}

void Session::beginReadTransaction()
{
    if (inTransaction())
        throw EDatabaseError(QStringLiteral("A transaction is already open on this connection."));
    countStatement(QStringLiteral("BEGIN TRANSACTION"));
    d->savepoints.clear();
    d->exec(QStringLiteral("BEGIN DEFERRED"));
    // The snapshot is taken by the first read, so take it now.
    d->exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
}

void Session::commit()
{
    numberedFailures([&] { commitTransaction(); });
}

void Session::commitTransaction()
{
    if (!inTransaction())
        throw EDatabaseError(QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."));
    countStatement(QStringLiteral("COMMIT TRANSACTION"));
    d->exec(QStringLiteral("COMMIT"));
    d->savepoints.clear();
    ++d->commits;
    Internal::switchAgentTriggers(*d);
}

void Session::rollback()
{
    numberedFailures([&] {
        if (!inTransaction())
            throw EDatabaseError(QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        d->savepoints.clear();
        d->exec(QStringLiteral("ROLLBACK"));
    });
}

bool Session::inTransaction() const
{
    return d->db && sqlite3_get_autocommit(d->db) == 0;
}

void Session::setBusyTimeout(int milliseconds)
{
    d->busyTimeoutMs = qMax(0, milliseconds);
    sqlite3_busy_timeout(d->db, d->busyTimeoutMs);
}

int Session::busyTimeout() const
{
    return d->busyTimeoutMs;
}

QString Session::folder() const
{
    return d->folder;
}

QString Session::currentDatabase() const
{
    return d->current;
}

QStringList Session::databases() const
{
    return QStringList(d->names.begin(), d->names.end());
}

void Session::createServer(const QString &folder, const QStringList &databases)
{
    if (!QDir().mkpath(folder))
        throw EDatabaseError(QStringLiteral("Cannot create the server folder %1.").arg(folder));
    for (const QString &name : databases)
        createDatabaseFile(folder, name);
}

void Session::createDatabaseFile(const QString &folder, const QString &name)
{
    if (!isDatabaseName(name))
        throw EDatabaseError(invalidDatabaseNameText(name));
    if (!databaseNamed(folder, name).isEmpty())
        return;
    const int seq = nextDatabaseSequence(folder);
    sqlite3 *db = nullptr;
    const QString file = databaseFile(folder, name);
    int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray sql = QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA user_version=%1; PRAGMA application_id=%2;")
                                   .arg(seq)
                                   .arg(Internal::kStoredDatesMark)
                                   .toUtf8();
        rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }
    const QString message = db ? text(sqlite3_errmsg(db)) : QString();
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK)
        throw EDatabaseError(QStringLiteral("Cannot create database %1: %2").arg(name, message));
}

SessionPrivate &Session::internals()
{
    return *d;
}

} // namespace Server
