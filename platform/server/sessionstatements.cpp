// Statements in SQLite's own SQL: prepared, kept for the next time, run,
// and their results read.

#include "session_p.h"

#include "lexer.h"
#include "sqlitevalues.h"
#include "sqlfunctions.h"
#include "sqltypes.h"
#include "systemviews.h"

#include "platform/core/exception.h"

#include <QScopeGuard>
#include <QVarLengthArray>

#include <algorithm>
#include <functional>

#include <sqlite3.h>

namespace Server {

using namespace Internal;

namespace {

constexpr int kCacheLimit = 200;
// The largest texts' buffer that the session keeps between statements.
constexpr qsizetype kSpareBoundTextsLimit = 4 << 20;
// The most rows that a result makes room for before it reads them.
constexpr int kRowsReservedAtMost = 8192;
// The rows of a part of a result handed over while it is read.
constexpr int kRowsPerPart = 1024;

QString text(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

void SessionPrivate::clearCache()
{
    for (sqlite3_stmt *stmt : std::as_const(m_cache))
        finalize(stmt);
    m_cache.clear();
}

void SessionPrivate::fail(const QString &sql) const
{
    throw EDatabaseError(errorText(), sql);
}

QString SessionPrivate::errorText() const
{
    if ((sqlite3_errcode(m_db) & 0xff) == SQLITE_BUSY)
        return QStringLiteral("The database is busy: another connection held its write lock for longer than the busy "
                              "timeout of %1 s. Try again when that connection has finished.")
            .arg(QString::number(m_busyTimeoutMs / 1000.0, 'g', 4));
    return hqErrorText(text(sqlite3_errmsg(m_db)));
}

sqlite3_stmt *SessionPrivate::prepare(const QString &sql)
{
    if (sqlite3_stmt *stmt = m_cache.take(sql))
        return stmt;
    // SQLite would take the text up to a NUL for the whole statement.
    if (sql.contains(QChar(0)))
        throw EDatabaseError(QStringLiteral("Incorrect syntax: the statement holds a NUL character (U+0000)."), sql);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    const auto prepareText = [&] {
        const NameRule::Resolving preparing(m_nameRule, utf8);
        return sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, &tail);
    };
    const auto failureText = [this] {
        const QString refused = m_nameRule.takeRefused();
        return refused.isEmpty() ? errorText() : QStringLiteral("Invalid object name '%1'.").arg(refused);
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
    for (auto it = m_names.constBegin(); it != m_names.constEnd(); ++it) {
        if (it.key() != QLatin1String("main"))
            sql += ", " + quoteName(it.value()).toUtf8() + ".sqlite_master";
    }
    sql += " LIMIT 0";
    // Its reads of the schema tables are no names of a statement of ours.
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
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
    if (m_cache.size() >= kCacheLimit && !m_cache.contains(sql))
        clearCache();
    // One look-up: a statement of the same text cached meanwhile (while this
    // one ran) stays, this one goes.
    sqlite3_stmt *&cached = m_cache[sql];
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
    QString schema = text(sqlite3_column_database_name(stmt, i));
    QString table = text(sqlite3_column_table_name(stmt, i));
    c.column = text(sqlite3_column_origin_name(stmt, i));
    // A query reads a database's sysproperties through the temp schema: its
    // columns are that table's.
    if (schema == QLatin1String("temp") && isPropertiesView(table, &schema))
        table = QStringLiteral("sysproperties");
    c.table = shownBaseTable(table);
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
        if (sqlite3_table_column_metadata(d.handle(), schema.toUtf8().constData(), table.toUtf8().constData(),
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
    StatementColumns &d = m_described[stmt];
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
    m_described.remove(stmt);
    sqlite3_finalize(stmt);
}


void SessionPrivate::beforeStatement(StatementKind kind)
{
    // A statement that begins outside a transaction may see what other
    // connections committed since the last one.
    if (sqlite3_get_autocommit(m_db) != 0)
        ++m_readSerial;
    // What the triggers created meanwhile are recorded as goes into the
    // transaction before it commits.
    if (kind == StatementKind::Commit)
        m_triggerSwitch.writeRecords();
    m_triggerSwitch.beforeStatement();
}

void SessionPrivate::runNative(const QString &sql, const QVariantList &params, int *next, BatchResult *result,
                               StatementKind kind)
{
    if (m_runningStatements == 0)
        beforeStatement(kind);
    sqlite3_stmt *stmt = prepare(sql);
    // Runs after the guard below has released the statement, whether the
    // statement ran or failed.
    const auto changed = qScopeGuard([this, kind] {
        if (kind == StatementKind::Schema)
            schemaChanged();
    });
    const int count = sqlite3_bind_parameter_count(stmt);
    // Declared before the guard: SQLite reads the bound texts until the
    // guard clears the bindings. The texts' buffer is the session's spare
    // one, given back after: a statement run while this one steps finds
    // none and takes its own.
    QByteArray boundTexts = std::exchange(m_spareBoundTexts, {});
    const auto giveBack = qScopeGuard([this, &boundTexts] {
        if (m_spareBoundTexts.isNull() && boundTexts.capacity() <= kSpareBoundTextsLimit)
            m_spareBoundTexts = std::move(boundTexts);
    });
    // Only values that are neither texts nor blobs (dates, for one) keep
    // bytes of their own here; a list that grows moves its arrays, not the
    // bytes SQLite was given.
    BoundBytes bound;
    StatementGuard guard(*this, sql, stmt);
    // A statement that changes the schema is not run again.
    if (kind == StatementKind::Schema || kind == StatementKind::Trigger)
        guard.noCache();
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
    if (m_runningStatements == 0)
        m_currentStatementTime.clear();
    ++m_runningStatements;
    const NameRule::Resolving stepping(m_nameRule, stmt);
    const auto stepped = qScopeGuard([this] { --m_runningStatements; });
    const auto step = [&] {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            return rc == SQLITE_ROW;
        // Prepared again inside the step, the statement named a table
        // that only another database holds.
        const QString refused = m_nameRule.takeRefused();
        const QString message = refused.isEmpty() ? errorText() : QStringLiteral("Invalid object name '%1'.").arg(refused);
        guard.noCache();
        throw EDatabaseError(message, sql);
    };
    // The first step re-prepares a statement whose tables changed, so the
    // columns are known only after it.
    bool row = step();
    const int columns = sqlite3_column_count(stmt);
    if (!result || columns == 0) {
        while (row)
            row = step();
        // Only a statement that writes rows counts them: SQLite leaves the
        // count of the last one in place for any other.
        if (result && kind == StatementKind::Data && !sqlite3_stmt_readonly(stmt)) {
            result->rowsAffected = sqlite3_changes(m_db);
            result->lastInsertId = sqlite3_last_insert_rowid(m_db);
        }
        return;
    }
    // A copy: a statement run while this one steps may add descriptions.
    const StatementColumns columnsOf = describe(stmt);
    int rowsRead = 0;
    result->resultSets.append(readRows(stmt, columnsOf, row, step, result->partRead, &rowsRead));
    if (const auto it = m_described.find(stmt); it != m_described.end())
        it->lastRows = rowsRead;
}

void SessionPrivate::exec(const QString &sql, const QVariantList &params, StatementKind kind)
{
    int next = 0;
    runNative(sql, params, &next, nullptr, kind);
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

} // namespace Server
