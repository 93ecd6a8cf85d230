// The connection's databases, its translations and its settings.

#include "session_p.h"

#include "datetext.h"
#include "lexer.h"
#include "procedures.h"
#include "sqlfunctions.h"
#include "storeddates.h"
#include "systemviews.h"

#include "platform/core/exception.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace Server {

using namespace Internal;

namespace {

// When this many batches are kept, a new one empties the whole cache instead of pushing out a
// single entry.
constexpr int kBatchCacheLimit = 200;
// Counted in UTF-16 units of the batch's text; a longer batch is neither looked up nor kept.
constexpr qsizetype kLongestCachedBatch = 65536;

QString unreadableText(const QString &name, const QString &file, const QString &reason)
{
    return QStringLiteral("Cannot open database \"%1\" (file %2): %3.").arg(name, QDir::toNativeSeparators(file), reason);
}

} // namespace

SessionPrivate::SessionPrivate(Session *q) : q(q), m_schema(*this), m_translatorView(*this), m_triggerSwitch(*this) {}

QString TranslatorView::currentDatabase() const
{
    return d.currentDatabase();
}

// Throws for an unknown or unreadable database, so translating a statement that asks for one fails
// with that message.
QString TranslatorView::schemaOf(const QString &database) const
{
    return d.schemaOf(database);
}

DateOrder TranslatorView::dateOrder() const
{
    return d.dateOrder();
}

QList<std::pair<QString, QString>> TranslatorView::tableColumns(const QString &schema, const QString &table)
{
    return d.tableColumns(schema, table);
}

SessionPrivate::~SessionPrivate()
{
    close();
}

void SessionPrivate::close()
{
    // Every statement goes before the connection.
    m_triggerSwitch.dropRecords();
    m_schema.invalidate();
    m_batches.clear();
    clearCache();
    // Also reached after a failed open, where SQLite may have handed out a connection that still
    // has to be closed.
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_schemas.clear();
    m_names.clear();
    m_seqs.clear();
    m_unreadable.clear();
}

void SessionPrivate::open(const QString &folderPath, const QString &catalog)
{
    close();
    m_folder = QDir(folderPath).absolutePath();
    QString initial = catalog;
    // Takes the spelling found in the folder: a login to "SALES" opens "Sales" if that is the
    // listed name, and databases() then shows it so.
    for (const QString &name : databasesIn(m_folder)) {
        if (name.compare(catalog, Qt::CaseInsensitive) == 0)
            initial = name;
    }
    const QString file = databaseFile(m_folder, initial);
    // The open flags below do not include CREATE, so a missing file would fail there as well, but
    // with SQLite's text instead of the login's.
    if (catalog.isEmpty() || !QFileInfo::exists(file))
        throw EDatabaseError(QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.").arg(catalog));
    // A session is used by one thread at a time (a background check opens
    // a session of its own), so its connection does without SQLite's lock
    // around every call: a row read costs a handful of them.
    if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // Read before close(), because the message belongs to the connection.
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        close();
        throw EDatabaseError(message);
    }
    // Errors now carry detail above the low byte, which is why errorText masks with 0xff:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    sqlite3_extended_result_codes(m_db, 1);
    // A double-quoted name is a name, as in T-SQL: one that names no column
    // fails, instead of SQLite's fall-back of reading it as a text.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_set_authorizer(m_db, authorizeNames, this);
    // A rollback may bring an older schema back under a cookie seen before.
    sqlite3_rollback_hook(
        m_db,
        [](void *arg) {
            // SQLite forbids a hook to use the connection that called it, so what runs here may
            // only change the session's own records, never prepare or step a statement.
            auto *d = static_cast<SessionPrivate *>(arg);
            d->m_schema.rolledBack();
            d->m_triggerSwitch.dropRecords();
            d->triggersMayHaveChanged();
        },
        this);
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    m_current = initial;
    registerFunctions(*this);
    // m_schemas leads from a lower-case database name to its schema, m_names from a lower-case
    // schema to the database name. With Sales opened first and Archive attached, "sales" gives
    // "main" and "main" gives "Sales", while "archive" gives "Archive" in both.
    m_schemas.insert(initial.toLower(), QStringLiteral("main"));
    m_names.insert(QStringLiteral("main"), initial);
    try {
        // The first statement that reads the file.
        exec(QStringLiteral("PRAGMA main.journal_mode=WAL"));
    } catch (const EDatabaseError &e) {
        // Unlike a file that attachIfReadable meets, the login's own database must be readable, so
        // the whole connection goes.
        close();
        throw EDatabaseError(unreadableText(initial, file, e.Message()));
    }
    // Automatic indexes would reorder the rows of the system views (by name
    // instead of by column order, as SQL Server returns them).
    exec(QStringLiteral("PRAGMA automatic_index=OFF"));
    const int seq = scalar(QStringLiteral("PRAGMA main.user_version")).toInt();
    m_seqs.insert(QStringLiteral("main"), seq);
    m_procedures.clear();
    for (const QString &name : procedureNames())
        m_procedures << name.toUtf8();
    createCommonViews(*this);
    prepareDatabase(QStringLiteral("main"));
    for (const QString &name : databasesIn(m_folder)) {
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
        m_unreadable.insert(name.toLower(), unreadableText(name, databaseFile(m_folder, name), e.Message()));
    }
}

void SessionPrivate::attach(const QString &name)
{
    // The file's path is an expression to SQLite and can be bound, whereas the schema's name is an
    // identifier and must be quoted into the text.
    exec(QStringLiteral("ATTACH DATABASE ? AS ") + quoteName(name), {databaseFile(m_folder, name)}, StatementKind::Schema);
    const QString schema = name;
    m_schemas.insert(name.toLower(), schema);
    m_names.insert(schema.toLower(), name);
    try {
        exec(QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(quoteName(schema)));
        const int seq = scalar(QStringLiteral("PRAGMA %1.user_version").arg(quoteName(schema))).toInt();
        m_seqs.insert(schema.toLower(), seq);
        prepareDatabase(schema);
    } catch (const EDatabaseError &) {
        // Undoes the three entries made above, so that schemaOf does not lead to a schema about to
        // be detached.
        m_schemas.remove(name.toLower());
        m_names.remove(schema.toLower());
        m_seqs.remove(schema.toLower());
        // Statements and the model's queries may still refer to the database.
        clearCache();
        schemaChanged();
        const QByteArray detach = "DETACH DATABASE " + quoteName(schema).toUtf8();
        // Run directly and its result ignored: exec could throw here, and its error would replace
        // the one that explains why the database failed.
        sqlite3_exec(m_db, detach.constData(), nullptr, nullptr, nullptr);
        throw;
    }
    schemaChanged();
}

void SessionPrivate::detach(const QString &name)
{
    // Looked up without schemaOf, so an unknown or unreadable name is ignored instead of throwing.
    // The main database cannot be detached.
    const QString schema = m_schemas.value(name.toLower());
    if (schema.isEmpty() || schema == QLatin1String("main"))
        return;
    // Idle prepared statements and the model's queries may still refer to
    // the database.
    clearCache();
    schemaChanged();
    // The maps are changed only after this succeeds; if it throws, the database is still attached
    // and they still describe it.
    exec(QStringLiteral("DETACH DATABASE ") + quoteName(schema), {}, StatementKind::Schema);
    m_schemas.remove(name.toLower());
    m_names.remove(schema.toLower());
    m_seqs.remove(schema.toLower());
    // exec already called this for the Schema kind, but while the maps still listed the database.
    schemaChanged();
}

// Runs for each database at every open, so each step must accept a file that an earlier session
// has already prepared.
void SessionPrivate::prepareDatabase(const QString &schema)
{
    canonicalizeStoredDates(*this, schema);
    ensureSysProperties(*this, schema);
    createSystemViews(*this, schema);
}

bool SessionPrivate::isUnreadable(const QString &name) const
{
    return m_unreadable.contains(name.toLower());
}

// From here on schemaOf reports the name as not existing, instead of repeating the file's error,
// until it is attached.
void SessionPrivate::forgetUnreadable(const QString &name)
{
    m_unreadable.remove(name.toLower());
}

// Attached databases only; those that could not be read are left out.
QStringList SessionPrivate::databases() const
{
    return QStringList(m_names.begin(), m_names.end());
}

QString SessionPrivate::schemaOf(const QString &name) const
{
    const auto it = m_schemas.constFind(name.toLower());
    if (it == m_schemas.constEnd() && m_unreadable.contains(name.toLower()))
        throw EDatabaseError(m_unreadable.value(name.toLower()));
    if (it == m_schemas.constEnd())
        throw EDatabaseError(QStringLiteral("Database '%1' does not exist. Make sure that the name is entered correctly.").arg(name));
    return *it;
}

// Gives an empty name for an unknown schema; describeColumn then leaves out the column's key,
// identity and nullable details.
QString SessionPrivate::databaseOf(const QString &schema) const
{
    return m_names.value(schema.toLower());
}

bool SessionPrivate::hasDatabase(const QString &name) const
{
    return m_schemas.contains(name.toLower());
}

// Each database number owns 16777216 ids: number 3 starts at 50331648 and ends at 67108863. The
// cast comes before the product because number 128 already gives 2147483648, too large for an int.
qint64 SessionPrivate::idBase(const QString &schema) const
{
    return qint64(m_seqs.value(schema.toLower())) * 16777216;
}

QString SessionPrivate::schemaOfId(qint64 id) const
{
    // The inverse of idBase: 50331700 / 16777216 is 3. An offset of 16777216 or more within a
    // database would be read as belonging to the next number.
    const int seq = int(id / 16777216);
    for (auto it = m_seqs.constBegin(); it != m_seqs.constEnd(); ++it) {
        // The keys are in lower case, so an attached schema's own spelling comes from m_names. For
        // main that map holds the database's name, not the schema's.
        if (it.value() == seq)
            return it.key() == QLatin1String("main") ? QStringLiteral("main") : m_names.value(it.key());
    }
    return {};
}

bool SessionPrivate::readsSnapshot(const QString &schema) const
{
    // True for a read or a write transaction. SQLite answers -1 for a schema it does not know,
    // which counts as no snapshot.
    return sqlite3_txn_state(m_db, schema.toUtf8().constData()) > SQLITE_TXN_NONE;
}

QList<std::pair<QString, QString>> SessionPrivate::tableColumns(const QString &schema, const QString &table)
{
    // Null means that the schema model has no columns for the table; SQLite is then asked, and a
    // table it does not know either gives an empty list.
    if (const QList<ColumnInfo> *known = m_schema.columns(schema, table.toUtf8())) {
        QList<std::pair<QString, QString>> columns;
        columns.reserve(known->size());
        for (const ColumnInfo &c : *known)
            columns.append({QString::fromUtf8(c.name), QString::fromUtf8(c.type)});
        return columns;
    }
    BatchResult info;
    int next = 0;
    runNative(QStringLiteral("SELECT name, type FROM pragma_table_info(?, ?)"), {table, schema}, &next, &info);
    QList<std::pair<QString, QString>> columns;
    if (info.resultSets.isEmpty())
        return columns;
    const ResultSet &rows = info.resultSets.first();
    for (int r = 0; r < rows.rowCount(); ++r)
        columns.append({rows.value(r, 0).toString(), rows.value(r, 1).toString()});
    return columns;
}

std::optional<TranslatedBatch> SessionPrivate::translatedBatch(const QString &batch) const
{
    if (batch.size() > kLongestCachedBatch)
        return std::nullopt;
    const auto it = m_batches.constFind(batch);
    // An outdated entry stays in the map until keepTranslation replaces it under the same text.
    if (it == m_batches.constEnd() || it->database != m_current || it->definitions != m_schema.definitions())
        return std::nullopt;
    return it->translation;
}

// A batch run in another database than the one it was kept for replaces
// the translation kept.
void SessionPrivate::keepTranslation(const QString &batch, TranslatedBatch translation, quint64 definitions)
{
    // The definitions count comes from the caller, so it can be the one the translation was made
    // under; if it has moved on since, translatedBatch turns the entry down.
    if (batch.size() > kLongestCachedBatch)
        return;
    if (m_batches.size() >= kBatchCacheLimit && !m_batches.contains(batch))
        m_batches.clear();
    m_batches.insert(batch, {m_current, definitions, std::move(translation)});
}

void SessionPrivate::setBusyTimeout(int milliseconds)
{
    // Zero makes a locked database fail at once instead of waiting. The value is also kept for the
    // next open and for errorText.
    m_busyTimeoutMs = qMax(0, milliseconds);
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
}

void SessionPrivate::setDateOrder(DateOrder order)
{
    // Translations made under the order before read date literals in it.
    if (order != m_dateOrder)
        m_batches.clear();
    m_dateOrder = order;
}

void SessionPrivate::setContextInfo(const QByteArray &info)
{
    m_contextInfo = info;
    triggersMayHaveChanged();
}

QByteArray SessionPrivate::statementTime()
{
    // The time is taken at the first request and then held, so that every call within one
    // statement sees the same moment. runNative clears it when an outermost statement starts; with
    // none running, each call takes a new time.
    if (m_currentStatementTime.isEmpty() || m_runningStatements == 0)
        m_currentStatementTime = currentDateTimeText();
    return m_currentStatementTime;
}

void SessionPrivate::setCancelCheck(std::function<bool()> cancelled)
{
    m_cancelCheck = std::move(cancelled);
    // The handler must go along with the function, since calling an empty std::function throws.
    if (!m_cancelCheck) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        return;
    }
    // Counted in instructions of SQLite's virtual machine. A check that returns true makes the
    // running step fail, and runNative throws; the check runs on the stepping thread and must not
    // use this connection.
    constexpr int kStepsBetweenChecks = 20000;
    sqlite3_progress_handler(
        m_db, kStepsBetweenChecks, [](void *arg) { return static_cast<SessionPrivate *>(arg)->m_cancelCheck() ? 1 : 0; },
        this);
}

} // namespace Server
