/*
 * Runs BACKUP and RESTORE statements by copying SQLite pages between database files, and runs the
 * consistency check. A token list is parsed into a Statement, a transaction check follows, and the
 * copy then goes through copyPages in one direction or the other. A backup reads from the
 * session's own connection, while a restore works on two connections of its own and keeps the
 * database detached from the session meanwhile. Failures are thrown as EDatabaseError; success
 * adds one message to the result.
 */
#include "backup.h"

#include "session_p.h"

#include "platform/core/exception.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <memory>

namespace Server {

namespace {

struct Statement
{
    bool restore = false;
    QString database;
    QString file;
};

// Names the first token of what it is given, so callers pass the tail that starts at the offending
// token. An empty tail, where the statement ended too soon, gives near ''.
[[noreturn]] void syntax(const Tokens &sig)
{
    throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.isEmpty() ? QString() : sig.first().text));
}

// BACKUP|RESTORE DATABASE name TO|FROM DISK = 'file' [WITH option [, …]]
Statement parse(const Tokens &sig)
{
    Statement s;
    s.restore = sig.first().isWord("restore");
    const char *direction = s.restore ? "from" : "to";
    // The size test comes first because the tests after it index up to token 6: BACKUP DATABASE db
    // TO DISK = 'file' is exactly seven tokens.
    if (sig.size() < 7 || !sig.at(1).isWord("database") || !sig.at(2).isName() || !sig.at(3).isWord(direction)
        || !sig.at(4).isWord("disk") || !sig.at(5).isPunct("=") || sig.at(6).kind != Token::Kind::String)
        syntax(sig);
    s.database = sig.at(2).name();
    s.file = sig.at(6).stringValue();
    qsizetype i = 7;
    if (i == sig.size())
        return s;
    if (!sig.at(i).isWord("with"))
        syntax(sig.mid(i));
    // The options that change nothing here: a file holds one backup, a
    // restore always replaces.
    static const QStringList accepted{QStringLiteral("init"), QStringLiteral("format"), QStringLiteral("replace"),
                                      QStringLiteral("recovery"), QStringLiteral("stats")};
    // Each round takes one option and its comma. In WITH INIT, FORMAT the option is token 8 and
    // the comma token 9; the step at the end of the body moves to 9 and the loop's own to 10. An
    // option with a value, such as STATS = 10, stops at the '='.
    for (++i; i < sig.size(); ++i) {
        const Token &t = sig.at(i);
        if (t.kind != Token::Kind::Word || !accepted.contains(t.text.toLower()))
            throw EDatabaseError(QStringLiteral("The option %1 of %2 is not supported by this server.")
                                     .arg(t.text, s.restore ? QStringLiteral("RESTORE") : QStringLiteral("BACKUP")));
        if (i + 1 < sig.size() && !sig.at(i + 1).isPunct(","))
            syntax(sig.mid(i + 1));
        ++i;
    }
    return s;
}

// Owns one SQLite handle. The handle is closed even when opening failed, because SQLite usually
// hands one out then too, and it carries the error text; closing a null handle does nothing.
struct Connection
{
    sqlite3 *db = nullptr;
    ~Connection() { sqlite3_close(db); }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(db)); }
};

void openFile(Connection &c, const QString &file, int flags, const QString &what)
{
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &c.db, flags, nullptr) != SQLITE_OK)
        throw EDatabaseError(QStringLiteral("Cannot open backup device '%1' for %2: %3").arg(file, what, c.error()));
}

// The first column of the first row. A statement that can't be prepared or gives no row yields an
// empty string rather than an exception, and restoreDatabase takes that as failure.
QString execText(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    QString out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return out;
}

// Copies every page of `fromSchema` of `from` into the main database of
// `to` in one step, so that the copy is one consistent state. The number
// of pages copied.
int copyPages(sqlite3 *to, sqlite3 *from, const QByteArray &fromSchema)
{
    // SQLite leaves the error of a failed init in the destination's handle, hence the message from
    // `to`.
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, fromSchema.constData());
    if (!backup)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(to)));
    const int rc = sqlite3_backup_step(backup, -1);
    // The count has to be read before the finish, which frees the backup object.
    const int pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    // Only SQLITE_DONE means that the whole database was copied. A busy or locked database ends
    // the copy here; there is no retry.
    if (rc != SQLITE_DONE)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errstr(rc)));
    return pages;
}

QString deviceFile(const SessionPrivate &d, const QString &file)
{
    return QFileInfo(file).isAbsolute() ? file : QDir(d.folder).filePath(file);
}

void backupDatabase(SessionPrivate &d, const Statement &s, BatchResult &result)
{
    const QString schema = d.schemaOf(s.database);
    const QString file = deviceFile(d, s.file);
    Connection target;
    openFile(target, file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, QStringLiteral("backup"));
    const int pages = copyPages(target.db, d.db, schema.toUtf8());
    // One self-contained file, without a write-ahead log beside it.
    execText(target.db, "PRAGMA journal_mode=DELETE");
    result.messages << QStringLiteral("BACKUP DATABASE successfully processed %1 pages.").arg(pages);
}

void restoreDatabase(SessionPrivate &d, const Statement &s, BatchResult &result)
{
    // The session can't detach the database it is working in, so this is refused before the device
    // is even looked at.
    if (s.database.compare(d.current, Qt::CaseInsensitive) == 0)
        throw EDatabaseError(
            QStringLiteral("Exclusive access could not be obtained because the database is in use."));
    const QString file = deviceFile(d, s.file);
    if (!QFileInfo(file).isFile())
        throw EDatabaseError(QStringLiteral("Cannot open backup device '%1'. Operating system error 2(The system "
                                            "cannot find the file specified.).").arg(file));
    Connection source;
    openFile(source, file, SQLITE_OPEN_READONLY, QStringLiteral("restore"));
    // A database file at all (the tables' own check needs the server's
    // collations; the restored database gets it from the next connection).
    if (execText(source.db, "SELECT count(*) FROM sqlite_master").isEmpty())
        throw EDatabaseError(QStringLiteral("The media family on device '%1' is incorrectly formed.").arg(file));

    // An unreadable database counts as not attached: there is nothing to detach before the restore
    // and nothing to put back if it fails. The device has passed its checks by now, so a missing
    // or malformed file leaves the session's databases alone.
    const bool attached = d.hasDatabase(s.database) && !d.unreadable.contains(s.database.toLower());
    if (attached)
        d.detach(s.database);
    int pages = 0;
    try {
        // Lives only inside the try block, so it is closed before the database is attached again,
        // whether the copy succeeds or throws.
        Connection target;
        const QString targetFile = QDir(d.folder).filePath(s.database + QLatin1String(".db"));
        if (sqlite3_open_v2(QFile::encodeName(targetFile).constData(), &target.db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw EDatabaseError(target.error());
        // Leaving WAL mode needs the only connection to the file: another
        // connection that has the database open keeps it in WAL mode.
        sqlite3_busy_timeout(target.db, 0);
        const QString mode = execText(target.db, "PRAGMA journal_mode=DELETE");
        if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
            throw EDatabaseError(
                QStringLiteral("Exclusive access could not be obtained because the database is in use."));
        pages = copyPages(target.db, source.db, "main");
        execText(target.db, "PRAGMA journal_mode=WAL");
    } catch (...) {
        // A failed restore gives the session back the database it had attached before.
        if (attached)
            d.attachIfReadable(s.database);
        throw;
    }
    // Also done for a name that was not attached before, so a database created by the restore can
    // be used in this session.
    d.attachIfReadable(s.database);
    result.messages << QStringLiteral("RESTORE DATABASE successfully processed %1 pages.").arg(pages);
}

} // namespace

void runBackupStatement(SessionPrivate &d, const Tokens &sig, BatchResult &result)
{
    const Statement s = parse(sig);
    // SQLite refuses to detach a database inside a transaction, which a restore may have to do.
    if (d.q->inTransaction())
        throw EDatabaseError(QStringLiteral("%1 statement is not allowed within multi-statement transaction.")
                                 .arg(s.restore ? QStringLiteral("RESTORE") : QStringLiteral("BACKUP")));
    if (s.restore)
        restoreDatabase(d, s, result);
    else
        backupDatabase(d, s, result);
}

void runCheckDb(SessionPrivate &d, const Tokens &sig, BatchResult &result)
{
    QString database = d.current;
    // DBCC CHECKDB alone is two tokens and DBCC CHECKDB ( name ) is five; other lengths are
    // refused from the third token on.
    if (sig.size() == 5 && sig.at(2).isPunct("(") && sig.at(3).isName() && sig.at(4).isPunct(")"))
        database = sig.at(3).name();
    else if (sig.size() != 2)
        syntax(sig.mid(2));
    const QString schema = d.schemaOf(database);
    const BatchResult check = d.q->executeNative(QStringLiteral("PRAGMA %1.integrity_check").arg(Internal::quoteName(schema)));
    QStringList problems;
    if (!check.resultSets.isEmpty()) {
        const ResultSet &set = check.resultSets.first();
        for (int row = 0; row < set.rowCount(); ++row)
            problems << set.value(row, 0).toString();
    }
    // A sound database gives the single row "ok", a damaged one gives a row per problem. An empty
    // list differs from "ok" as well, so a check without an answer counts as failed.
    if (problems != QStringList{QStringLiteral("ok")})
        throw EDatabaseError(QStringLiteral("CHECKDB found consistency errors in database '%1': %2")
                                 .arg(database, problems.join(QStringLiteral("; "))));
    result.messages << QStringLiteral("CHECKDB found 0 allocation errors and 0 consistency errors in database '%1'.")
                           .arg(database);
}

} // namespace Server
