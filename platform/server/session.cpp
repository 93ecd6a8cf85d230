/*
 * Connects callers to a folder of SQLite files and supplies the file helpers and error wording
 * that go with it. Session keeps little state: it hands work to SessionPrivate, with execute(),
 * executeNative(), beginTransaction(), commit() and rollback() running inside numberedFailures().
 * T-SQL goes to executeBatch(), while SQLite's own SQL goes straight to runNative() with a
 * StatementKind taken from its first word. SQLite's autocommit flag tells whether a transaction is
 * open, and the savepoint list is emptied when one begins and when it ends. Database files are
 * found by listing the folder, so there is no separate catalogue to keep in step.
 */
#include "session.h"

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

#include <sqlite3.h>

namespace Server {

using namespace Internal;

namespace {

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

// What a statement of SQLite's own SQL given to executeNative() does, by
// its first word: one that changes the schema or the databases, or may
// undo such a change (ROLLBACK TO a savepoint), has the connection read the
// schema again after it.
StatementKind nativeKind(const QString &sql)
{
    Sql::Lexer lexer(sql, Sql::Dialect::Sqlite);
    const Sql::TokenView first = lexer.nextSignificant();
    for (const char *word : {"create", "drop", "alter", "attach", "detach", "rollback", "vacuum", "reindex", "analyze"}) {
        if (first.isWord(QLatin1StringView(word)))
            return StatementKind::Schema;
    }
    // END is SQLite's synonym for COMMIT, so both must get the kind that does what the transaction
    // still owes ahead of it.
    if (first.isWord(QLatin1StringView("commit")) || first.isWord(QLatin1StringView("end")))
        return StatementKind::Commit;
    for (const char *word : {"pragma", "begin", "savepoint", "release"}) {
        if (first.isWord(QLatin1StringView(word)))
            return StatementKind::Control;
    }
    // Any other first word counts as reading or writing rows, which means the statement is kept
    // prepared for the next time.
    return StatementKind::Data;
}

} // namespace

// Rewords SQLite's message by trying one pattern after another; a text that none of them matches
// is returned unchanged. The patterns are anchored at both ends, so a message that merely contains
// such a phrase is left alone.
QString hqErrorText(const QString &s)
{
    // The optional group drops a schema prefix: "no such table: main.Orders" becomes "Invalid
    // object name 'Orders'."
    static const QRegularExpression noTable(QStringLiteral(R"(^no such table: (?:\w+\.)?(.+)$)"));
    static const QRegularExpression noColumn(QStringLiteral(R"(^no such column: (.+)$)"));
    // The table is what stands before the first dot and the rest is taken whole, so a key of
    // several columns, "t.a, t.b", gives table "t" and columns "a, t.b".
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
    // Both counts are compared as numbers: 2 values for 3 columns gives "fewer", 10 values for 9
    // columns gives "more", where comparing them as text would get the second wrong.
    if ((m = selectedValues.match(s)).hasMatch())
        return QStringLiteral("The select list for the INSERT statement contains %1 items than the insert list. The number "
                              "of SELECT values must match the number of INSERT columns.")
            .arg(m.captured(1).toInt() < m.captured(2).toInt() ? QLatin1String("fewer") : QLatin1String("more"));
    if ((m = noFunction.match(s)).hasMatch())
        return QStringLiteral("'%1' is not a recognized built-in function name.").arg(m.captured(1));
    return s;
}

// Lists the files sorted by name, without checking them against isDatabaseName(). Just the last
// suffix is cut, so "a.b.db" gives "a.b"; a folder that does not exist gives an empty list.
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

// Joins the path without checking the name or whether the file exists; createDatabaseFile()
// validates the name before it gets here.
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
    // One leading character and up to 63 more make the limit of 64. The empty name fails, as do
    // dots and path separators, which keeps the file inside its folder.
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

// Takes one more than the highest user_version found, starting from 1: an empty folder gives 1,
// versions 1 and 4 give 5, and the gap between them is not filled. Each file is opened read-only
// on a short connection of its own.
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
        // SQLite usually hands out a handle even when opening fails, so it is closed on both
        // paths; closing a null one does nothing.
        sqlite3_close_v2(db);
    }
    return seq;
}

// The state exists before open() runs, so when opening throws, the member `d` is still destroyed
// although ~Session() is not called.
Session::Session(const QString &folder, const QString &initialCatalog) : d(std::make_unique<SessionPrivate>(this))
{
    numberedFailures([&] { d->open(folder, initialCatalog); });
}

// Defaulted here rather than in the header because unique_ptr needs the complete SessionPrivate to
// delete it.
Session::~Session() = default;

BatchResult Session::execute(const QString &sql, const QVariantList &params)
{
    // The text is stripped of passwords before it is written, and that work is done just when
    // tracing is on. Parameter values are not passed to the trace.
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
    numberedFailures([&] { d->runNative(sql, params, &next, &result, nativeKind(sql)); });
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
    // Counted ahead of BEGIN, so that a fault injected for this statement leaves no transaction
    // open.
    countStatement(QStringLiteral("BEGIN TRANSACTION"));
    d->savepoints().clear();
    // A deferred transaction that has read cannot wait for the write lock
    // (SQLite fails it at once to avoid a deadlock); an immediate one waits.
    d->exec(QStringLiteral("BEGIN IMMEDIATE"), {}, StatementKind::Control);
    d->triggersMayHaveChanged();
}

void Session::beginReadTransaction()
{
    if (inTransaction())
        throw EDatabaseError(QStringLiteral("A transaction is already open on this connection."));
    countStatement(QStringLiteral("BEGIN TRANSACTION"));
    d->savepoints().clear();
    // A deferred BEGIN takes no lock, which lets other connections go on writing.
    d->exec(QStringLiteral("BEGIN DEFERRED"), {}, StatementKind::Control);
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
    // The steps below depend on COMMIT having succeeded. If it throws, for instance because the
    // database is busy, the transaction can still be open, and its savepoints and the commit count
    // must stay as they were.
    d->exec(QStringLiteral("COMMIT"), {}, StatementKind::Commit);
    d->savepoints().clear();
    d->committed();
    d->triggersMayHaveChanged();
}

void Session::rollback()
{
    numberedFailures([&] {
        // This also throws when SQLite has already rolled the transaction back by itself, as it
        // may after an interrupted write. The commit count is left alone here, which is how a
        // caller tells a rollback from a commit.
        if (!inTransaction())
            throw EDatabaseError(QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."));
        d->savepoints().clear();
        d->exec(QStringLiteral("ROLLBACK"), {}, StatementKind::Control);
    });
}

bool Session::inTransaction() const
{
    // Autocommit is off from BEGIN until COMMIT or ROLLBACK; a SAVEPOINT issued outside a
    // transaction turns it off too. Without an open handle the answer is false.
    return d->handle() && sqlite3_get_autocommit(d->handle()) == 0;
}

void Session::setBusyTimeout(int milliseconds)
{
    d->setBusyTimeout(milliseconds);
}

int Session::busyTimeout() const
{
    return d->busyTimeout();
}

QString Session::folder() const
{
    return d->folder();
}

QString Session::currentDatabase() const
{
    return d->currentDatabase();
}

QStringList Session::databases() const
{
    return d->databases();
}

// Databases are created in order and the first failure throws, so those before it remain. Calling
// it again is harmless, since an existing folder or database is accepted.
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
    // The comparison ignores case: asking for "sales" when "Sales.db" exists creates nothing.
    if (!databaseNamed(folder, name).isEmpty())
        return;
    const int seq = nextDatabaseSequence(folder);
    sqlite3 *db = nullptr;
    const QString file = databaseFile(folder, name);
    int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        // WAL mode is stored in the file, so later connections get it without asking; it lets
        // readers keep their snapshot while another connection writes.
        const QByteArray sql = QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA user_version=%1; PRAGMA application_id=%2;")
                                   .arg(seq)
                                   .arg(Internal::kStoredDatesMark)
                                   .toUtf8();
        rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
    }
    // The message belongs to the handle, so it has to be copied before the handle is closed.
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
