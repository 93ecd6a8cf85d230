#include "backup.h"

#include "backupdevice.h"
#include "session_p.h"

#include "platform/core/exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace Server {

using namespace Internal;

namespace {

struct Statement
{
    bool restore = false;
    QString database;
    QString file;
    bool replace = false;
};

// Names the first token of what it is given, so callers pass the tail that starts at the offending
// token. An empty tail, where the statement ended too soon, gives near ''.
[[noreturn]] void syntax(const Tokens &sig)
{
    throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1'.").arg(sig.isEmpty() ? QString() : sig.first().text));
}

// Reads the options after WITH from sig at i: words, STATS with or without
// "= <percent>", separated by commas.
void parseOptions(const Tokens &sig, qsizetype i, Statement *s)
{
    // The options that change nothing here: a file holds one backup, a
    // restore leaves the database ready for use, progress is not reported.
    static const QStringList accepted{QStringLiteral("init"), QStringLiteral("format"), QStringLiteral("replace"),
                                      QStringLiteral("recovery"), QStringLiteral("stats")};
    for (;;) {
        if (i >= sig.size())
            syntax(sig.mid(i - 1)); // WITH or a comma with no option after it
        const Token &t = sig.at(i++);
        const QString option = t.text.toLower();
        if (t.kind != Token::Kind::Word || !accepted.contains(option))
            throw EDatabaseError(QStringLiteral("The option %1 of %2 is not supported by this server.")
                                     .arg(t.text, s->restore ? QStringLiteral("RESTORE") : QStringLiteral("BACKUP")));
        if (option == QLatin1String("replace"))
            s->replace = true;
        if (option == QLatin1String("stats") && i < sig.size() && sig.at(i).isPunct("=")) {
            if (i + 1 >= sig.size() || sig.at(i + 1).kind != Token::Kind::Number)
                syntax(sig.mid(i));
            i += 2;
        }
        if (i == sig.size())
            return;
        if (!sig.at(i).isPunct(","))
            syntax(sig.mid(i));
        ++i;
    }
}

// BACKUP|RESTORE DATABASE name TO|FROM DISK = '<file>'|N'<file>' [WITH option [, …]]
Statement parse(const Tokens &sig)
{
    Statement s;
    s.restore = sig.first().isWord("restore");
    const char *direction = s.restore ? "from" : "to";
    if (sig.size() < 7 || !sig.at(1).isWord("database") || !sig.at(2).isName() || !sig.at(3).isWord(direction)
        || !sig.at(4).isWord("disk") || !sig.at(5).isPunct("=") || !sig.at(6).isLiteral())
        syntax(sig);
    s.database = sig.at(2).name();
    s.file = sig.at(6).stringValue();
    if (sig.size() == 7)
        return s;
    if (!sig.at(7).isWord("with"))
        syntax(sig.mid(7));
    parseOptions(sig, 8, &s);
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

// Runs one statement with text parameters; throws with SQLite's reason.
void exec(Connection &c, const QString &sql, const QStringList &params = {})
{
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(c.db, sql.toUtf8().constData(), -1, &stmt, nullptr);
    for (int k = 0; rc == SQLITE_OK && k < params.size(); ++k)
        rc = sqlite3_bind_text(stmt, k + 1, params.at(k).toUtf8().constData(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
        rc = SQLITE_DONE;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw EDatabaseError(c.error());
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
    return QFileInfo(file).isAbsolute() ? file : QDir(d.folder()).filePath(file);
}

void backupDatabase(SessionPrivate &d, const Statement &s, BatchResult &result)
{
    const QString schema = d.schemaOf(s.database);
    const QString database = schema == QLatin1String("main") ? d.currentDatabase() : d.databaseOf(schema);
    const QString file = deviceFile(d, s.file);
    refuseBackupTarget(d.folder(), file);
    Connection target;
    openFile(target, file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, QStringLiteral("backup"));
    const int pages = copyPages(target.db, d.handle(), schema.toUtf8());
    // One self-contained file, without a write-ahead log beside it.
    execText(target.db, "PRAGMA journal_mode=DELETE");
    // Which database the backup holds, for RESTORE to check.
    exec(target, QStringLiteral("CREATE TABLE %1 (database_name TEXT NOT NULL, backup_finish_date TEXT NOT NULL)")
                     .arg(quoteName(QLatin1String(kBackupSetTable))));
    exec(target, QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(quoteName(QLatin1String(kBackupSetTable))),
         {database, QDateTime::currentDateTime().toString(Qt::ISODateWithMs)});
    result.messages << QStringLiteral("BACKUP DATABASE successfully processed %1 pages.").arg(pages);
}

[[noreturn]] void databaseInUse()
{
    throw EDatabaseError(QStringLiteral("Exclusive access could not be obtained because the database is in use."));
}

// Replaces the content of the database file `targetFile` with the backup
// `source`; `seq` becomes the database's sequence number. The file is a
// new one when `created`, and is then removed on failure.
int replaceFile(const QString &targetFile, sqlite3 *source, int seq, bool created)
{
    auto removeCreated = [&] {
        if (created)
            QFile::remove(targetFile);
    };
    Connection target;
    if (sqlite3_open_v2(QFile::encodeName(targetFile).constData(), &target.db,
                        SQLITE_OPEN_READWRITE | (created ? SQLITE_OPEN_CREATE : 0), nullptr) != SQLITE_OK) {
        const QString error = target.error();
        removeCreated();
        throw EDatabaseError(error);
    }
    try {
        // Leaving WAL mode needs the only connection to the file: another
        // connection that has the database open keeps it in WAL mode.
        sqlite3_busy_timeout(target.db, 0);
        const QString mode = execText(target.db, "PRAGMA journal_mode=DELETE");
        if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
            databaseInUse();
        const int pages = copyPages(target.db, source, "main");
        exec(target, QStringLiteral("DROP TABLE IF EXISTS main.%1").arg(quoteName(QLatin1String(kBackupSetTable))));
        exec(target, QStringLiteral("PRAGMA user_version = %1").arg(seq));
        execText(target.db, "PRAGMA journal_mode=WAL");
        return pages;
    } catch (...) {
        sqlite3_close(target.db);
        target.db = nullptr;
        removeCreated();
        throw;
    }
}

// A database file that SQLite cannot open at all is set aside as
// <file>.damaged, with its write-ahead log, for whoever wants to look into
// it: restored in place, the file could not be locked, and its log would be
// applied to the restored database. The name it is kept under.
QString setAside(const QString &file)
{
    const QString aside = file + QLatin1String(".damaged");
    QFile::remove(aside);
    QFile::remove(aside + QLatin1String("-wal"));
    if (!QFile::rename(file, aside))
        throw EDatabaseError(QStringLiteral("The damaged database file %1 cannot be set aside.").arg(file));
    QFile::rename(file + QLatin1String("-wal"), aside + QLatin1String("-wal"));
    QFile::remove(file + QLatin1String("-shm"));
    return aside;
}

void putBack(const QString &file, const QString &aside)
{
    QFile::rename(aside, file);
    QFile::rename(aside + QLatin1String("-wal"), file + QLatin1String("-wal"));
}

void restoreDatabase(SessionPrivate &d, const Statement &s, BatchResult &result)
{
    if (!isDatabaseName(s.database))
        throw EDatabaseError(invalidDatabaseNameText(s.database));
    const QString existing = databaseNamed(d.folder(), s.database);
    const QString name = existing.isEmpty() ? s.database : existing;
    if (name.compare(d.currentDatabase(), Qt::CaseInsensitive) == 0)
        databaseInUse();
    const QString file = deviceFile(d, s.file);
    const BackupSource backup = readBackupSource(file);
    if (!existing.isEmpty() && !s.replace && backup.database.compare(existing, Qt::CaseInsensitive) != 0)
        throw EDatabaseError(QStringLiteral("The backup set holds a backup of a database other than the existing '%1' "
                                            "database.").arg(existing));
    Connection source;
    openFile(source, file, SQLITE_OPEN_READONLY, QStringLiteral("restore"));

    const QString targetFile = databaseFile(d.folder(), name);
    // An existing database keeps its sequence number, so that its object
    // ids stay what they were; a new one gets a number of its own.
    int seq = existing.isEmpty() ? nextDatabaseSequence(d.folder()) : 0;
    if (!existing.isEmpty()) {
        Connection old;
        if (sqlite3_open_v2(QFile::encodeName(targetFile).constData(), &old.db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            seq = execText(old.db, "PRAGMA user_version").toInt();
        if (seq <= 0)
            seq = nextDatabaseSequence(d.folder());
    }

    const bool attached = d.hasDatabase(name);
    if (attached)
        d.detach(name);
    const QString aside = !existing.isEmpty() && isDamagedDatabaseFile(targetFile) ? setAside(targetFile) : QString();
    int pages = 0;
    try {
        pages = replaceFile(targetFile, source.db, seq, existing.isEmpty() || !aside.isEmpty());
    } catch (...) {
        if (!aside.isEmpty())
            putBack(targetFile, aside);
        if (attached)
            d.attachIfReadable(name);
        throw;
    }
    d.forgetUnreadable(name);
    d.attachIfReadable(name);
    if (!aside.isEmpty())
        result.messages << QStringLiteral("The damaged database file was kept as %1.").arg(QDir::toNativeSeparators(aside));
    result.messages << QStringLiteral("RESTORE DATABASE successfully processed %1 pages.").arg(pages);
}

} // namespace

void runBackupStatement(SessionPrivate &d, const Tokens &sig, BatchResult &result)
{
    const Statement s = parse(sig);
    if (d.session().inTransaction())
        throw EDatabaseError(QStringLiteral("Cannot perform a backup or restore operation within a transaction."));
    if (s.restore)
        restoreDatabase(d, s, result);
    else
        backupDatabase(d, s, result);
}

void runCheckDb(SessionPrivate &d, const Tokens &sig, BatchResult &result)
{
    // DBCC CHECKDB [( <db> | '<db>' | 0 )] [WITH NO_INFOMSGS | ALL_ERRORMSGS [, …]]
    QString database = d.currentDatabase();
    qsizetype i = 2;
    if (i < sig.size() && sig.at(i).isPunct("(")) {
        if (i + 2 >= sig.size() || !sig.at(i + 2).isPunct(")"))
            syntax(sig.mid(i + 1));
        const Token &name = sig.at(i + 1);
        if (name.isName())
            database = name.name();
        else if (name.isLiteral())
            database = name.stringValue();
        else if (name.kind != Token::Kind::Number || name.text != QLatin1String("0"))
            syntax(sig.mid(i + 1));
        i += 3;
    }
    bool infoMessages = true;
    if (i < sig.size()) {
        if (!sig.at(i).isWord("with"))
            syntax(sig.mid(i));
        for (++i;; i += 2) {
            if (i >= sig.size())
                syntax(sig.mid(i - 1));
            const Token &option = sig.at(i);
            if (option.isWord("no_infomsgs"))
                infoMessages = false;
            else if (!option.isWord("all_errormsgs"))
                throw EDatabaseError(
                    QStringLiteral("The option %1 of DBCC CHECKDB is not supported by this server.").arg(option.text));
            if (i + 1 == sig.size())
                break;
            if (!sig.at(i + 1).isPunct(","))
                syntax(sig.mid(i + 1));
        }
    }
    const QString schema = d.schemaOf(database);
    const BatchResult check = d.session().executeNative(QStringLiteral("PRAGMA %1.integrity_check").arg(Internal::quoteName(schema)));
    QStringList problems;
    if (!check.resultSets.isEmpty()) {
        const ResultSet &set = check.resultSets.first();
        for (int row = 0; row < set.rowCount(); ++row)
            problems << set.value(row, 0).toString();
    }
    if (problems != QStringList{QStringLiteral("ok")})
        throw EDatabaseError(QStringLiteral("CHECKDB found consistency errors in database '%1': %2")
                                 .arg(database, problems.join(QStringLiteral("; "))));
    if (infoMessages)
        result.messages << QStringLiteral("CHECKDB found 0 allocation errors and 0 consistency errors in database '%1'.")
                               .arg(database);
}

} // namespace Server
