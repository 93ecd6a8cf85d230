// BACKUP DATABASE and RESTORE DATABASE on the embedded server.
#include "serverfixture.h"

#include "platform/core/exception.h"

#include <QAtomicInt>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <sqlite3.h>

namespace {

// Runs the statement and returns the message of a database error, or an empty text if it succeeds.
// Exceptions of other kinds pass through and fail the test.
QString errorOf(Server::Session &session, const QString &sql)
{
    try {
        session.execute(sql);
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return {};
}

// Every file under a folder with its size, to show that a refused
// statement wrote nothing.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // SQLite makes, grows and removes these two side files as connections come and go, so they
        // would differ even when no statement wrote anything.
        if (!info.fileName().endsWith(QLatin1String("-shm")) && !info.fileName().endsWith(QLatin1String("-wal")))
            files << QStringLiteral("%1 %2").arg(info.filePath()).arg(info.size());
    }
    // The iterator promises no order, and the lists are compared as they stand. They hold names
    // and sizes but no contents, so callers also read rows back.
    files.sort();
    return files;
}

// Replaces the whole content of a file. A failed check leaves just this helper, not the test that
// called it.
void writeFile(const QString &file, const QByteArray &content)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), content.size());
}

// Inserts rows into zndata's sale table over its own connection until told
// to stop.
class Writer final : public QThread
{
public:
    explicit Writer(QString folder) : m_folder(std::move(folder)) {}

    QAtomicInt stop;
    // Counted after the commit, so at any moment at least this many rows are in the table, and
    // once the thread has ended the number is exact.
    QAtomicInt written;

protected:
    void run() override
    {
        // The session is made here and not in the constructor, so that it is opened, used and
        // closed on the writer's own thread.
        Server::Session session(m_folder, QStringLiteral("zndata"));
        while (!stop.loadRelaxed()) {
            // The new row and the counter move in one transaction. Every committed state therefore
            // has as many sale rows as total.n says, which is what the backup test checks.
            session.execute(QStringLiteral("begin transaction\n"
                                           "insert into sale (amount) values (1)\n"
                                           "update total set n = n + 1\n"
                                           "commit"));
            written.fetchAndAddRelaxed(1);
        }
    }

private:
    QString m_folder;
};

} // namespace

// Drives BACKUP, RESTORE and DBCC CHECKDB through two sessions on one temporary server: the
// fixture's on zndata and admin on znsys. Init builds both anew for each data row and cleanup
// takes them down, so a test may damage or replace files freely. Most tests of RESTORE over zndata
// first close the fixture's session, because an open connection makes the server refuse. A refusal
// is checked twice, by its exact message and by showing that files and rows are as they were.
class TstBackup : public QObject
{
    Q_OBJECT

private:
    // Owns the temporary folder as well as the session on zndata. Tests reset f->session to free
    // the database, but f itself must stay, since the folder goes with it.
    std::unique_ptr<ServerFixture> f;
    // A connection whose current database is znsys, as an administrator's
    // that restores zndata.
    std::unique_ptr<Server::Session> admin;

    // The absolute path of zndata.bak. Statements that give just a file name mean the same folder,
    // because the server resolves a relative device against its own.
    QString backupFile() const { return f->dir.filePath(QStringLiteral("zndata.bak")); }

    // zndata.bak and znsys.bak, backups of the two databases (one sale row
    // and one users row); old.bak, a copy of zndata that does not name its
    // database, as backups were once made; empty.bak, 0 bytes; junk.bak,
    // no backup; nothing.bak, an SQLite file without a table.
    void makeBackups()
    {
        f->session->execute(QStringLiteral("insert into sale (amount) values (1)"));
        admin->execute(QStringLiteral("create table users (id int)\ninsert into users values (5)"));
        admin->execute(QStringLiteral("backup database zndata to disk = 'zndata.bak'"));
        admin->execute(QStringLiteral("backup database znsys to disk = 'znsys.bak'"));
        // Copied while both files are closed, so the edit that follows touches old.bak and leaves
        // zndata.bak a proper backup.
        QVERIFY(QFile::copy(f->dir.filePath(QStringLiteral("zndata.bak")), f->dir.filePath(QStringLiteral("old.bak"))));
        sqlite3 *old = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(f->dir.filePath(QStringLiteral("old.bak"))).constData(), &old), SQLITE_OK);
        // This table is how a backup names its database. Without it, RESTORE cannot tell where the
        // file came from.
        QCOMPARE(sqlite3_exec(old, "drop table \"hq$backup\"", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(old);
        sqlite3 *nothing = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(f->dir.filePath(QStringLiteral("nothing.bak"))).constData(), &nothing),
                 SQLITE_OK);
        // SQLite writes nothing to a new file until something changes. Setting the version number
        // gives the file a header without adding a table; otherwise it would stay at 0 bytes like
        // empty.bak.
        QCOMPARE(sqlite3_exec(nothing, "pragma user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(nothing);
        writeFile(f->dir.filePath(QStringLiteral("empty.bak")), {});
        writeFile(f->dir.filePath(QStringLiteral("junk.bak")), QByteArray(4096, 'x'));
        damageTable(f->dir.filePath(QStringLiteral("zndata.bak")), f->dir.filePath(QStringLiteral("damaged.bak")));
    }

    // A copy of a backup whose sale table's first page is overwritten: its
    // header and schema read, its rows do not.
    void damageTable(const QString &backup, const QString &copy)
    {
        QVERIFY(QFile::copy(backup, copy));
        sqlite3 *db = nullptr;
        // Opened for reading, so that looking up the page does not change the copy.
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        // Asks for the first page of the sale table and for the page size in one row, as both are
        // needed to find its place in the file.
        QCOMPARE(sqlite3_prepare_v2(db, "select rootpage, (select page_size from pragma_page_size) from sqlite_master "
                                        "where name = 'sale'", -1, &stmt, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        const qint64 page = sqlite3_column_int64(stmt, 0);
        const qint64 pageSize = sqlite3_column_int64(stmt, 1);
        // The statement has to be finalized first, because sqlite3_close refuses to close a
        // connection that still has one.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        QFile file(copy);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // SQLite numbers pages from 1. With a page size of 4096, page 3 starts at byte 8192.
        QVERIFY(file.seek((page - 1) * pageSize));
        // Exactly one page is overwritten, so the header, the schema and the neighbouring pages
        // stay readable and the damage shows just when the table itself is read.
        QCOMPARE(file.write(QByteArray(pageSize, '\xff')), pageSize);
    }

private Q_SLOTS:
    void init()
    {
        // The counter starts at 0 beside an empty sale table, so the two agree before the first
        // write.
        f = std::make_unique<ServerFixture>(QStringLiteral(
            "create table sale (id int identity(1,1) primary key, amount int)\n"
            "create table total (n int)\n"
            "insert into total values (0)"));
        admin = std::make_unique<Server::Session>(f->dir.path(), QStringLiteral("znsys"));
    }

    void cleanup()
    {
        // The admin session has files open in the folder that f removes, so it goes first.
        admin.reset();
        f.reset();
    }

    // A backup taken while another connection writes holds one state: the
    // rows and the counter that each write moves together.
    void backupDuringWritesRestoresConsistently()
    {
        Writer writer(f->dir.path());
        writer.start();
        // Waits until 20 writes are committed, so the backup starts in the middle of the writing
        // and has at least 20 rows to hold.
        while (writer.written.loadRelaxed() < 20)
            QThread::msleep(5);
        const BatchResult backup = f->session->execute("backup database zndata to disk = '" + backupFile() + "'");
        // The writer is stopped after the backup has returned, so it kept writing throughout. The
        // wait is needed before the object goes out of scope, and it also makes the count final.
        writer.stop.storeRelaxed(1);
        writer.wait();
        QVERIFY(backup.messages.value(0).startsWith(QStringLiteral("BACKUP DATABASE successfully processed")));

        // Restored under a new name, because zndata is still open in the fixture's session.
        admin->execute("restore database copy from disk = '" + backupFile() + "'");
        const BatchResult check = admin->execute(QStringLiteral(
            "select count(*), (select n from copy.dbo.total) from copy.dbo.sale"));
        const ResultSet &set = check.resultSets.first();
        const int rows = set.value(0, 0).toInt();
        // If the backup had mixed pages from before and after a commit, the counter and the number
        // of rows could differ.
        QCOMPARE(set.value(0, 1).toInt(), rows);
        QVERIFY(rows >= 20);
        // The backup may hold anything from the 20 writes made before it to all those counted by
        // the end, but no more.
        QVERIFY(rows <= writer.written.loadRelaxed());
        QCOMPARE(admin->execute(QStringLiteral("dbcc checkdb (copy)")).messages,
                 QStringList{"CHECKDB found 0 allocation errors and 0 consistency errors in database 'copy'."});
    }

    void restoreReplacesTheDatabase()
    {
        f->session->execute("insert into sale (amount) values (7)");
        f->session->execute("backup database zndata to disk = 'zndata.bak' with init");
        // Empties the table after the backup, so the 7 read below can come just from the restored
        // file.
        f->session->execute("delete from sale");
        f->session.reset(); // the writers' connection goes away
        const BatchResult restore = admin->execute("restore database zndata from disk = 'zndata.bak' with replace");
        QVERIFY(restore.messages.value(0).startsWith(QStringLiteral("RESTORE DATABASE successfully processed")));
        QCOMPARE(admin->execute(QStringLiteral("select amount from zndata.dbo.sale")).resultSets.first().value(0, 0).toInt(),
                 7);
        // The folder's database is back in WAL mode for the next connections.
        Server::Session again(f->dir.path(), QStringLiteral("zndata"));
        // WAL mode is stored in the database file, and a backup file does not use it, so the
        // restore has to set it again.
        QCOMPARE(again.executeNative(QStringLiteral("pragma journal_mode")).resultSets.first().value(0, 0).toString(),
                 QStringLiteral("wal"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("error");
        const QString inUse = QStringLiteral("Exclusive access could not be obtained because the database is in use.");
        // The other connection is the fixture's session, which stays open on zndata during this
        // test.
        QTest::newRow("restore while another connection has it open")
            << "restore database zndata from disk = 'zndata.bak'" << inUse;
        // Here admin's own session is in the way, as znsys is its current database.
        QTest::newRow("restore of the current database") << "restore database znsys from disk = 'zndata.bak'" << inUse;
        QTest::newRow("backup inside a transaction")
            << "begin transaction;\nbackup database zndata to disk = 'x.bak'"
            << "Cannot perform a backup or restore operation within a transaction.";
        QTest::newRow("no such database") << "backup database nosuch to disk = 'x.bak'"
                                          << "Database 'nosuch' does not exist. Make sure that the name is entered correctly.";
        // An option the server does not know is refused by name and not skipped, so a script
        // cannot believe that it took effect.
        QTest::newRow("unknown option") << "backup database zndata to disk = 'x.bak' with compression"
                                        << "The option compression of BACKUP is not supported by this server.";
        QTest::newRow("no device") << "backup database zndata" << "Incorrect syntax near 'backup'.";
    }

    void refusals()
    {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        // A good backup lies ready, so the RESTORE rows are refused for the reason under test and
        // not for a missing file.
        f->session->execute("backup database zndata to disk = 'zndata.bak'");
        QCOMPARE(errorOf(*admin, sql), error);
        // The row that begins a transaction leaves it open when its second statement is refused.
        // It is ended here so that the reads below run outside it.
        if (admin->inTransaction())
            admin->rollback();
        // Nothing was replaced: zndata still answers, on both connections.
        QCOMPARE(f->scalar(QStringLiteral("select n from total")).toInt(), 0);
        QCOMPARE(admin->execute(QStringLiteral("select n from zndata.dbo.total")).resultSets.first().value(0, 0).toInt(), 0);
    }

    // A target that is a database of this server, of a site or the source
    // itself, a file beside a database, a new database file in a server's
    // folder, or no backup at all, is refused before anything is written.
    void backupTargetsThatCannotBeUsed_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("device");
        // The device is what the statement says, and the file is the path below the server's
        // folder that the message must show. They differ where the device is given as an absolute
        // path.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        const QString inUse = QStringLiteral("Cannot open backup device '<file>'. Operating system error 32(The process "
                                             "cannot access the file because it is being used by another process.).");
        QTest::newRow("another database of the server") << "znsys" << "zndata.db" << "zndata.db" << inUse;
        QTest::newRow("another database, absolute") << "znsys" << "<dir>/zndata.db" << "zndata.db" << inUse;
        QTest::newRow("the database's own file") << "zndata" << "zndata.db" << "zndata.db" << inUse;
        QTest::newRow("a site's database") << "zndata" << "sites/001/zndata.db" << "sites/001/zndata.db" << inUse;
        // File names are compared without regard to letter case here, so another spelling of
        // zndata.db counts as the database.
        QTest::newRow("a database by another letter case") << "znsys" << "ZNDATA.db" << "ZNDATA.db" << inUse;
        QTest::newRow("a new database file of a site") << "zndata" << "sites/001/copy.DB" << "sites/001/copy.DB"
                                                      << inUse;
        // The log holds committed changes that may not be in the database file yet, so writing
        // over it could lose them.
        QTest::newRow("a database's log") << "znsys" << "zndata.db-wal" << "zndata.db-wal" << inUse;
        QTest::newRow("a link to a database") << "znsys" << "link.bak" << "link.bak" << inUse;
        // The link leads to a file that need not exist, so the check has to look at where the link
        // points and not at whether something is there.
        QTest::newRow("a link to a database's log not there yet") << "zndata" << "wal.bak" << "wal.bak" << inUse;
        QTest::newRow("a link to a new database file") << "zndata" << "newdb.bak" << "newdb.bak" << inUse;
        // It is a sound SQLite file, but it holds no mark of a backup, so it is taken for the data
        // of some other program and kept.
        QTest::newRow("a SQLite file that is no backup")
            << "znsys" << "logins.sqlite" << "logins.sqlite"
            << "The media family on device '<file>' is incorrectly formed. SQL Server cannot process this media family.";
        QTest::newRow("a folder") << "zndata" << "sites" << "sites"
                                  << "Cannot open backup device '<file>'. Operating system error 5(Access is denied.).";
        QTest::newRow("a file that is no backup")
            << "zndata" << "notes.txt" << "notes.txt"
            << "The media family on device '<file>' is incorrectly formed. SQL Server cannot process this media family.";
    }

    void backupTargetsThatCannotBeUsed()
    {
        QFETCH(QString, database);
        QFETCH(QString, device);
        QFETCH(QString, file);
        QFETCH(QString, error);
        const QString site = f->dir.filePath(QStringLiteral("sites/001"));
        Server::Session::createServer(site, {QStringLiteral("zndata")});
        // The session has no name and ends with this statement, so the site's database is closed
        // again before the backup is tried.
        Server::Session(site, QStringLiteral("zndata")).execute(QStringLiteral("create table t (n int)\ninsert into t values (1)"));
        admin->execute(QStringLiteral("create table users (id int)\ninsert into users values (5)"));
        f->session->execute(QStringLiteral("insert into sale (amount) values (3)"));
        writeFile(f->dir.filePath(QStringLiteral("notes.txt")), "keep me");
        QVERIFY(QFile::link(f->dir.filePath(QStringLiteral("zndata.db")), f->dir.filePath(QStringLiteral("link.bak"))));
        QVERIFY(QFile::link(site + QLatin1String("/zndata.db-wal"), f->dir.filePath(QStringLiteral("wal.bak"))));
        QVERIFY(QFile::link(f->dir.filePath(QStringLiteral("newdb.db")), f->dir.filePath(QStringLiteral("newdb.bak"))));
        // Another program's SQLite file, which keeps a rollback journal as a
        // backup does (hqserver's logins).
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(f->dir.filePath(QStringLiteral("logins.sqlite"))).constData(), &other),
                 SQLITE_OK);
        // The file has to hold a real table, so that SQLite can read it and just the missing mark
        // of a backup speaks against it.
        QCOMPARE(sqlite3_exec(other, "create table logins (name text)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        // Taken after the whole setup and right before the statement, so any difference comes from
        // the backup that should have been refused.
        const QStringList before = filesUnder(f->dir.path());

        device.replace(QLatin1String("<dir>"), f->dir.path());
        error.replace(QLatin1String("<file>"), f->dir.filePath(file));
        // Giving both values to one arg call puts them in at once, so a percent sign in the path
        // is not taken for a placeholder.
        QCOMPARE(errorOf(*admin, QStringLiteral("backup database %1 to disk = '%2'").arg(database, device)), error);

        QCOMPARE(filesUnder(f->dir.path()), before);
        // An overwritten file could have the same size as before, so the rows of all three
        // databases are read as well.
        QCOMPARE(f->rows(QStringLiteral("select amount from sale")), QStringList{"3"});
        QCOMPARE(ServerFixture::rowsOf(*admin, QStringLiteral("select id from users")), QStringList{"5"});
        Server::Session branch(site, QStringLiteral("zndata"));
        QCOMPARE(ServerFixture::rowsOf(branch, QStringLiteral("select n from t")), QStringList{"1"});
    }

    // A new file, an empty one, an earlier backup, and a .db file in a
    // folder that holds no server take a backup that restores.
    void backupTargetsThatCanBeUsed_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("a new file") << "new.bak";
        QTest::newRow("an empty file") << "empty.bak";
        QTest::newRow("an earlier backup") << "earlier.bak";
        QTest::newRow("a .db file in a folder of backups") << "backups/zndata.db";
    }

    void backupTargetsThatCanBeUsed()
    {
        QFETCH(QString, device);
        QVERIFY(QDir(f->dir.path()).mkdir(QStringLiteral("backups")));
        writeFile(f->dir.filePath(QStringLiteral("empty.bak")), {});
        admin->execute(QStringLiteral("backup database znsys to disk = 'earlier.bak'"));
        // Puts a .db file into the folder beforehand. A folder is not a server's just because it
        // has such files, so the row that writes backups/zndata.db must still pass.
        admin->execute(QStringLiteral("backup database znsys to disk = 'backups/znsys.db'"));
        // Inserted after the earlier backups were made, and those were of znsys. Finding 4 in the
        // copy thus proves that the old content of the device was replaced.
        f->session->execute(QStringLiteral("insert into sale (amount) values (4)"));
        admin->execute(QStringLiteral("backup database zndata to disk = N'%1' with init, stats = 10").arg(device));
        admin->execute(QStringLiteral("restore database copy from disk = N'%1'").arg(device));
        QCOMPARE(ServerFixture::rowsOf(*admin, QStringLiteral("select amount from copy.dbo.sale")), QStringList{"4"});
    }

    // RESTORE takes the database name as CREATE DATABASE does and as the
    // server compares names, and a backup only of that database unless
    // WITH REPLACE; a refusal replaces nothing.
    void restoreRefusals_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("error");
        // Two placeholders are filled at different times: %1 by each row as the table is built,
        // and <dir> by the test, which knows the temporary folder.
        const QString incorrectlyFormed = QStringLiteral(
            "The media family on device '<dir>/%1' is incorrectly formed. SQL Server cannot process this media family.");
        const QString otherDatabase = QStringLiteral(
            "The backup set holds a backup of a database other than the existing 'zndata' database.");
        // Taken as a path, this name would put the database file beside the server's folder.
        QTest::newRow("a name that leaves the folder") << "restore database [../<name>] from disk = 'zndata.bak'"
                                                       << "'../<name>' is not a valid database name.";
        QTest::newRow("a name in a site's folder") << "restore database [sites/001/zndata] from disk = 'zndata.bak'"
                                                   << "'sites/001/zndata' is not a valid database name.";
        QTest::newRow("an empty name") << "restore database [] from disk = 'zndata.bak'"
                                       << "'' is not a valid database name.";
        // SQLite itself uses main and temp as schema names on every connection, so a database of
        // that name could not be told from them. The next row shows that letter case does not
        // matter.
        QTest::newRow("SQLite's name of the current database") << "restore database main from disk = 'zndata.bak'"
                                                               << "'main' is not a valid database name.";
        QTest::newRow("SQLite's name of the temporary database") << "restore database [TEMP] from disk = 'zndata.bak'"
                                                                 << "'TEMP' is not a valid database name.";
        QTest::newRow("an empty file") << "restore database zndata from disk = 'empty.bak'"
                                       << "The volume on device '<dir>/empty.bak' is empty.";
        QTest::newRow("a file that is no backup") << "restore database zndata from disk = 'junk.bak'"
                                                  << incorrectlyFormed.arg("junk.bak");
        // SQLite opens this file without complaint. It is refused because there is nothing in it
        // to restore.
        QTest::newRow("an empty SQLite file") << "restore database zndata from disk = 'nothing.bak'"
                                              << incorrectlyFormed.arg("nothing.bak");
        // Header and schema of this file read well, so the server has to check the data too, and
        // must do so before it gives up the existing database.
        QTest::newRow("a damaged backup") << "restore database zndata from disk = 'damaged.bak'"
                                          << incorrectlyFormed.arg("damaged.bak");
        QTest::newRow("a damaged backup, as a new database") << "restore database copy from disk = 'damaged.bak'"
                                                             << incorrectlyFormed.arg("damaged.bak");
        // WITH REPLACE lets a backup of another database in, but it does not make a plain database
        // file count as a backup.
        QTest::newRow("a database file") << "restore database zndata from disk = 'znsys.db' with replace"
                                         << incorrectlyFormed.arg("znsys.db");
        QTest::newRow("a backup of another database") << "restore database zndata from disk = 'znsys.bak'"
                                                      << otherDatabase;
        // ZNDATA is found to be the existing zndata, and the message gives the name as the server
        // has it.
        QTest::newRow("another database, the name in capitals") << "restore database ZNDATA from disk = N'znsys.bak'"
                                                                 << otherDatabase;
        // A backup without a name might be of any database, so it is treated like one of another
        // and needs WITH REPLACE.
        QTest::newRow("a backup that does not name its database") << "restore database zndata from disk = 'old.bak'"
                                                                  << otherDatabase;
        QTest::newRow("inside a transaction") << "begin tran\nrestore database zndata from disk = 'zndata.bak'"
                                              << "Cannot perform a backup or restore operation within a transaction.";
    }

    void restoreRefusals()
    {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        makeBackups();
        // A failed check in makeBackups returns from that method alone. Without this question the
        // test would go on with files that are not there.
        if (QTest::currentTestFailed())
            return;
        // Frees zndata, so that each row is refused for its own reason and not because the
        // database is in use.
        f->session.reset();
        const QStringList before = filesUnder(f->dir.path());
        // A name beside the server's folder that no other file has.
        const QString outside = QFileInfo(f->dir.path()).fileName();
        sql.replace(QLatin1String("<name>"), outside);
        error.replace(QLatin1String("<name>"), outside).replace(QLatin1String("<dir>"), f->dir.path());
        QCOMPARE(errorOf(*admin, sql), error);
        QCOMPARE(filesUnder(f->dir.path()), before);
        QVERIFY(!QFile::exists(f->dir.path() + QLatin1String(".db")));
        // Admin can still open zndata and find its one row, so the refusal did not leave the
        // database half replaced or locked.
        QCOMPARE(ServerFixture::rowsOf(*admin, QStringLiteral("select amount from zndata.dbo.sale")),
                 QStringList{"1"});
    }

    // What a restore accepts, and what the restored database is: the rows
    // of the backup, in the file the name stands for, with its own
    // sequence number (the base of its object ids) and no trace of the
    // backup's own table.
    void restoreResults_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("database");
        // The query names the database in full, because admin's current database stays znsys
        // throughout.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("its own backup") << "restore database zndata from disk = 'zndata.bak'"
                                        << "zndata" << "select amount from zndata.dbo.sale" << QStringList{"1"};
        QTest::newRow("the name in capitals") << "restore database ZNDATA from disk = 'zndata.bak'"
                                              << "zndata" << "select amount from zndata..sale" << QStringList{"1"};
        // The users table exists just in znsys, so finding it in zndata shows that the whole
        // content was exchanged.
        QTest::newRow("another database's backup, replacing")
            << "restore database zndata from disk = 'znsys.bak' with replace"
            << "zndata" << "select id from zndata.dbo.users" << QStringList{"5"};
        QTest::newRow("a backup that does not name its database, replacing")
            << "restore database zndata from disk = 'old.bak' with replace, recovery"
            << "zndata" << "select amount from zndata.dbo.sale" << QStringList{"1"};
        QTest::newRow("a new database") << "restore database copy from disk = 'zndata.bak'"
                                        << "copy" << "select amount from copy.dbo.sale" << QStringList{"1"};
    }

    void restoreResults()
    {
        QFETCH(QString, sql);
        QFETCH(QString, database);
        QFETCH(QString, query);
        QFETCH(QStringList, rows);
        makeBackups();
        if (QTest::currentTestFailed())
            return;
        // Reads the sequence number of each database, which is kept in SQLite's user_version. The
        // current database has to be asked for as main, since that is its schema name on the
        // connection; the others go by their own names.
        auto sequences = [&] {
            QMap<QString, int> seqs;
            for (const QString &name : admin->databases())
                seqs.insert(name, admin->executeNative(QStringLiteral("pragma \"%1\".user_version")
                                                           .arg(name == admin->currentDatabase() ? "main" : name))
                                      .resultSets.first().value(0, 0).toInt());
            return seqs;
        };
        const QMap<QString, int> before = sequences();
        // Empties the table after the backup, so the expected row cannot be one that was there all
        // along.
        f->session->execute(QStringLiteral("delete from sale"));
        f->session.reset();

        QVERIFY(admin->execute(sql).messages.value(0).startsWith(QStringLiteral("RESTORE DATABASE successfully processed")));
        QCOMPARE(ServerFixture::rowsOf(*admin, query), rows);
        QStringList files{database + ".db", "zndata.db", "znsys.db"};
        // When the target is zndata its file is in the list twice. After this step the list is
        // zndata.db and znsys.db, or copy.db and those two for the new database.
        files.removeDuplicates();
        files.sort();
        // The exact list shows that restoring ZNDATA went into zndata.db, with no second file in
        // capitals and no temporary one left behind.
        QCOMPARE(QDir(f->dir.path()).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name), files);
        // The table that names the source belongs to the backup file. Left in place, it would make
        // the restored database look like a backup.
        QCOMPARE(admin->executeNative(QStringLiteral("select count(*) from \"%1\".sqlite_master where name = 'hq$backup'")
                                          .arg(database))
                     .resultSets.first().value(0, 0).toInt(),
                 0);
        const QMap<QString, int> after = sequences();
        // A database that existed keeps its own number instead of taking the one in the backup,
        // which for znsys.bak would be that of znsys.
        if (before.contains(database))
            QCOMPARE(after.value(database), before.value(database));
        // A set drops equal values, so the sizes agree just when no two databases share a number.
        // Object ids are built on it and would otherwise overlap.
        QCOMPARE(QSet<int>(after.begin(), after.end()).size(), after.size());
    }

    // A statement that follows SET, BEGIN TRAN or COMMIT without a
    // semicolon runs, or the batch fails with a message: never is it taken
    // for the end of the statement before it and dropped.
    void everyStatementOfABatchRunsOrFails_data()
    {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("error");
        // The number of pages depends on the data, so the test replaces it by N before comparing.
        const QString backedUp = QStringLiteral("BACKUP DATABASE successfully processed N pages.");
        const QString checked = QStringLiteral(
            "CHECKDB found 0 allocation errors and 0 consistency errors in database 'zndata'.");
        QTest::newRow("SET NOCOUNT ON, BACKUP") << "SET NOCOUNT ON\nBACKUP DATABASE zndata TO DISK = N'x.bak'"
                                               << QStringList{backedUp} << "";
        // The option list ends at ON, and RESTORE on the same line must be seen as a new
        // statement.
        QTest::newRow("two options set, RESTORE")
            << "set ansi_nulls, quoted_identifier on restore database copy from disk = 'zndata.bak'"
            << QStringList{"RESTORE DATABASE successfully processed N pages."} << "";
        QTest::newRow("COMMIT, DBCC") << "begin tran\ncommit\ndbcc checkdb (zndata)" << QStringList{checked} << "";
        QTest::newRow("COMMIT TRAN name, BACKUP")
            << "begin transaction t1\ncommit tran t1\nbackup database zndata to disk = 'x.bak'" << QStringList{backedUp}
            << "";
        QTest::newRow("ROLLBACK WORK, BACKUP") << "begin tran rollback work backup database zndata to disk = 'x.bak'"
                                              << QStringList{backedUp} << "";
        QTest::newRow("IF, BACKUP") << "if 1 = 1 backup database zndata to disk = 'x.bak'" << QStringList{backedUp}
                                    << "";
        QTest::newRow("a CTE after a semicolon") << "set nocount on;\nwith c (n) as (select 7) select n from c"
                                                 << QStringList{} << "";
        // Here WITH opens the body of the view, so the rule about a semicolon before it does not
        // apply.
        QTest::newRow("a CTE in a view")
            << "create view v as with c as (select 7 as n) select n from c\nselect n from v" << QStringList{} << "";
        QTest::newRow("BEGIN TRAN, BACKUP") << "BEGIN TRAN\nBACKUP DATABASE zndata TO DISK = 'x.bak'" << QStringList{}
                                            << "Cannot perform a backup or restore operation within a transaction.";
        QTest::newRow("SET NOCOUNT ON, WAITFOR") << "set nocount on\nwaitfor delay '00:00:01'" << QStringList{}
                                                 << "This server does not support the statement 'waitfor'.";
        // The same two statements as above but without the semicolon: the batch must fail, as it
        // does in T-SQL, and not run with the query left out.
        QTest::newRow("SET NOCOUNT ON, a CTE")
            << "set nocount on\nwith c as (select 7 as n) select n from c" << QStringList{}
            << "Incorrect syntax near the keyword 'with'. If this statement is a common table expression, an "
               "xmlnamespaces clause or a change tracking context clause, the previous statement must be terminated "
               "with a semicolon.";
        QTest::newRow("SET with more after it") << "set nocount on go_on" << QStringList{}
                                                << "Incorrect syntax near 'go_on'.";
        QTest::newRow("SET without ON or OFF") << "set nocount" << QStringList{} << "Incorrect syntax near 'nocount'.";
        // A word after BEGIN TRAN can be the name of the transaction, but a keyword may not be
        // swallowed as one.
        QTest::newRow("BEGIN TRAN, a keyword") << "begin tran checkpoint" << QStringList{}
                                               << "Incorrect syntax near 'checkpoint'.";
        QTest::newRow("COMMIT, a word") << "begin tran commit done" << QStringList{} << "Incorrect syntax near 'done'.";
    }

    void everyStatementOfABatchRunsOrFails()
    {
        QFETCH(QString, batch);
        QFETCH(QStringList, messages);
        QFETCH(QString, error);
        // Gives the row with RESTORE a backup to read; the other rows have no use for it.
        admin->execute(QStringLiteral("backup database zndata to disk = 'zndata.bak'"));
        QFile::remove(f->dir.filePath(QStringLiteral("x.bak")));
        try {
            BatchResult r = admin->execute(batch);
            static const QRegularExpression count(QStringLiteral("\\d+ pages"));
            static const QRegularExpression rows(QStringLiteral("^\\(\\d+ rows? affected\\)$"));
            // Counts of affected rows are not what this test is about, so they are taken out
            // before the messages are compared.
            r.messages.removeIf([](const QString &m) { return rows.match(m).hasMatch(); });
            QCOMPARE(r.messages.replaceInStrings(count, QStringLiteral("N pages")), messages);
            // A message could be given without the work being done, so the file itself is looked
            // for.
            if (batch.contains(QLatin1String("'x.bak'")))
                QVERIFY(QFile::exists(f->dir.filePath(QStringLiteral("x.bak"))));
            // In the batches with a CTE the last result must be its 7, which shows that the query
            // ran and was not dropped.
            if (batch.contains(QLatin1String("select n")))
                QCOMPARE(r.resultSets.last().value(0, 0).toInt(), 7);
            // Reached when the batch did not throw. A row that expects an error fails here,
            // because its text is not empty.
            QCOMPARE(QString(), error);
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), error);
            // The statement that fails may be the backup itself, and a refused one may not leave a
            // file.
            QVERIFY(!QFile::exists(f->dir.filePath(QStringLiteral("x.bak"))));
        }
        // Some batches fail after their BEGIN TRAN, which leaves the transaction open on the
        // session.
        if (admin->inTransaction())
            admin->rollback();
    }

    // A database whose file SQLite cannot open at all is what a restore is
    // for: it is restored, and the damaged file kept beside it.
    void restoreOverADamagedDatabase()
    {
        makeBackups();
        if (QTest::currentTestFailed())
            return;
        f->session.reset();
        // Both sessions are closed before the file is damaged, so no connection holds pages of it
        // or writes them back over the damage.
        admin.reset();
        const QString file = f->dir.filePath(QStringLiteral("zndata.db"));
        QFile damaged(file);
        // Opened for reading and writing, because opening for writing alone would empty the file
        // first.
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        // An SQLite file has its header in the first 100 bytes. With that gone, SQLite does not
        // recognise the file at all.
        QCOMPARE(damaged.write(QByteArray(100, 'x')), 100);
        damaged.close();
        // Opening the server on znsys must work although the zndata beside it cannot be opened;
        // otherwise nobody could run the restore.
        admin = std::make_unique<Server::Session>(f->dir.path(), QStringLiteral("znsys"));
        // No WITH REPLACE is given. The damaged file is moved aside and not deleted, and the first
        // message tells where it is.
        QCOMPARE(admin->execute(QStringLiteral("restore database zndata from disk = 'zndata.bak'")).messages.value(0),
                 QStringLiteral("The damaged database file was kept as %1.damaged.").arg(file));
        QCOMPARE(ServerFixture::rowsOf(*admin, QStringLiteral("select amount from zndata.dbo.sale")), QStringList{"1"});
        QFile kept(file + QLatin1String(".damaged"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The overwritten bytes are still there, so the kept file is the damaged one and not a
        // copy of the restored database.
        QCOMPARE(kept.read(100), QByteArray(100, 'x'));
    }

    // The forms of DBCC CHECKDB that scripts for SQL Server use.
    void checkDb_data()
    {
        QTest::addColumn<QString>("sql");
        // Holds the messages of a successful check or, for the rows that are refused, the text of
        // the error as its single entry.
        QTest::addColumn<QStringList>("messages");
        const QStringList sound{"CHECKDB found 0 allocation errors and 0 consistency errors in database 'zndata'."};
        QTest::newRow("the current database") << "dbcc checkdb" << sound;
        QTest::newRow("0 for the current database") << "dbcc checkdb (0)" << sound;
        QTest::newRow("a name") << "DBCC CHECKDB ([zndata])" << sound;
        QTest::newRow("a name as a literal") << "DBCC CHECKDB ('zndata')" << sound;
        QTest::newRow("an N literal") << "DBCC CHECKDB (N'zndata')" << sound;
        // The line for a sound database is information, so with this option a good check says
        // nothing at all.
        QTest::newRow("no information messages") << "DBCC CHECKDB ('zndata') WITH NO_INFOMSGS" << QStringList{};
        QTest::newRow("two options") << "dbcc checkdb with all_errormsgs, no_infomsgs" << QStringList{};
        QTest::newRow("an option not known") << "dbcc checkdb with physical_only"
                                             << QStringList{"The option physical_only of DBCC CHECKDB is not supported "
                                                            "by this server."};
        QTest::newRow("a comma without an option") << "dbcc checkdb with no_infomsgs," << QStringList{"Incorrect syntax near ','."};
        QTest::newRow("a database that is not there") << "dbcc checkdb ('nosuch')"
                                                      << QStringList{"Database 'nosuch' does not exist. Make sure that the "
                                                                     "name is entered correctly."};
    }

    void checkDb()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, messages);
        try {
            QCOMPARE(f->session->execute(sql).messages, messages);
        } catch (const EDatabaseError &e) {
            // The error text is wrapped in a list so that one column serves both outcomes.
            QCOMPARE(QStringList{e.Message()}, messages);
        }
    }

    void restoreOfAFileThatIsNoBackup()
    {
        QFile junk(f->dir.filePath(QStringLiteral("junk.bak")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        f->session.reset();
        // The fixture's session is already closed, so the server gets as far as reading the file
        // and does not stop at a database in use.
        const QString error = errorOf(*admin, QStringLiteral("restore database zndata from disk = 'junk.bak'"));
        QVERIFY2(error.contains(QStringLiteral("junk.bak")), qPrintable(error));
        // The old zndata still answers with the counter that init gave it, so the bad file was
        // found out before anything was replaced.
        QCOMPARE(admin->execute(QStringLiteral("select n from zndata.dbo.total")).resultSets.first().value(0, 0).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TstBackup)
#include "tst_backup.moc"
