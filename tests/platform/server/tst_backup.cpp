// BACKUP DATABASE and RESTORE DATABASE on the embedded server.
#include "serverfixture.h"

#include "platform/core/exception.h"

#include <QAtomicInt>
#include <QThread>

namespace {

// Runs the statement and turns its failure into text. A statement that succeeds gives an empty
// string, so comparing with an expected message also fails when nothing was refused. Exceptions
// other than EDatabaseError pass through to the caller.
QString errorOf(Server::Session &session, const QString &sql)
{
    try {
        session.execute(sql);
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return {};
}

// Inserts rows into zndata's sale table over its own connection until told
// to stop.
class Writer final : public QThread
{
public:
    explicit Writer(QString folder) : m_folder(std::move(folder)) {}

    // Both counters are shared between the test's thread and run(). Relaxed access is enough while
    // the thread runs, since neither value guards other data, and wait() orders the last read of
    // written after the thread's end.
    QAtomicInt stop;
    QAtomicInt written;

protected:
    void run() override
    {
        // The session is a local of run(), so the worker thread opens it and closes it, and the
        // connection is gone once wait() returns.
        Server::Session session(m_folder, QStringLiteral("zndata"));
        while (!stop.loadRelaxed()) {
            // Row and counter change in one transaction, so after every commit the count of sale
            // equals total.n. That equality is what the test looks for in the restored copy.
            session.execute(QStringLiteral("begin transaction\n"
                                           "insert into sale (amount) values (1)\n"
                                           "update total set n = n + 1\n"
                                           "commit"));
            // Counted only after the commit has returned, so while the thread runs the value never
            // exceeds the number of committed rows.
            written.fetchAndAddRelaxed(1);
        }
    }

private:
    QString m_folder;
};

} // namespace

class TstBackup : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ServerFixture> f;
    // A connection whose current database is znsys, as an administrator's
    // that restores zndata.
    std::unique_ptr<Server::Session> admin;

    QString backupFile() const { return f->dir.filePath(QStringLiteral("zndata.bak")); }

private Q_SLOTS:
    void init()
    {
        // The counter starts as one row holding 0, which matches the empty sale table; without
        // that row the writer's update would change nothing.
        f = std::make_unique<ServerFixture>(QStringLiteral(
            "create table sale (id int identity(1,1) primary key, amount int)\n"
            "create table total (n int)\n"
            "insert into total values (0)"));
        admin = std::make_unique<Server::Session>(f->dir.path(), QStringLiteral("znsys"));
    }

    void cleanup()
    {
        // The administrator's connection works in the fixture's folder, so it closes before the
        // fixture is destroyed.
        admin.reset();
        f.reset();
    }

    // A backup taken while another connection writes holds one state: the
    // rows and the counter that each write moves together.
    void backupDuringWritesRestoresConsistently()
    {
        Writer writer(f->dir.path());
        writer.start();
        // Waiting for 20 commits makes sure the writer is busy when the backup starts, and gives
        // the lower bound checked below.
        while (writer.written.loadRelaxed() < 20)
            QThread::msleep(5);
        const BatchResult backup = f->session->execute("backup database zndata to disk = '" + backupFile() + "'");
        // The thread is stopped and joined before the first check: a failing QVERIFY returns from
        // the function at once, and destroying a QThread that still runs aborts the program.
        writer.stop.storeRelaxed(1);
        writer.wait();
        QVERIFY(backup.messages.value(0).startsWith(QStringLiteral("BACKUP DATABASE successfully processed")));

        // Restoring under another name leaves zndata and its open connections alone.
        admin->execute("restore database copy from disk = '" + backupFile() + "'");
        const BatchResult check = admin->execute(QStringLiteral(
            "select count(*), (select n from copy.dbo.total) from copy.dbo.sale"));
        const ResultSet &set = check.resultSets.first();
        const int rows = set.value(0, 0).toInt();
        // If the backup caught 37 sale rows, the counter must read 37 too; a file mixing pages of
        // two moments could show 37 and 38.
        QCOMPARE(set.value(0, 1).toInt(), rows);
        QVERIFY(rows >= 20);
        // The writer has ended, so written now counts all its commits and bounds what the backup
        // can hold.
        QVERIFY(rows <= writer.written.loadRelaxed());
        QCOMPARE(admin->execute(QStringLiteral("dbcc checkdb (copy)")).messages,
                 QStringList{"CHECKDB found 0 allocation errors and 0 consistency errors in database 'copy'."});
    }

    void restoreReplacesTheDatabase()
    {
        f->session->execute("insert into sale (amount) values (7)");
        f->session->execute("backup database zndata to disk = 'zndata.bak' with init");
        // With the table emptied after the backup, the 7 read below can only come from the
        // restored file.
        f->session->execute("delete from sale");
        f->session.reset(); // the writers' connection goes away
        const BatchResult restore = admin->execute("restore database zndata from disk = 'zndata.bak' with replace");
        QVERIFY(restore.messages.value(0).startsWith(QStringLiteral("RESTORE DATABASE successfully processed")));
        QCOMPARE(admin->execute(QStringLiteral("select amount from zndata.dbo.sale")).resultSets.first().value(0, 0).toInt(),
                 7);
        // The folder's database is back in WAL mode for the next connections.
        Server::Session again(f->dir.path(), QStringLiteral("zndata"));
        QCOMPARE(again.executeNative(QStringLiteral("pragma journal_mode")).resultSets.first().value(0, 0).toString(),
                 QStringLiteral("wal"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("error");
        const QString inUse = QStringLiteral("Exclusive access could not be obtained because the database is in use.");
        // refusals() keeps the fixture's own session open on zndata, which is what makes this
        // restore fail.
        QTest::newRow("restore while another connection has it open")
            << "restore database zndata from disk = 'zndata.bak'" << inUse;
        QTest::newRow("restore of the current database") << "restore database znsys from disk = 'zndata.bak'" << inUse;
        // The refused backup leaves the transaction open, hence the rollback in refusals().
        QTest::newRow("backup inside a transaction")
            << "begin transaction;\nbackup database zndata to disk = 'x.bak'"
            << "BACKUP statement is not allowed within multi-statement transaction.";
        QTest::newRow("no such database") << "backup database nosuch to disk = 'x.bak'"
                                          << "Database 'nosuch' does not exist. Make sure that the name is entered correctly.";
        QTest::newRow("unknown option") << "backup database zndata to disk = 'x.bak' with compression"
                                        << "The option compression of BACKUP is not supported by this server.";
        QTest::newRow("no device") << "backup database zndata" << "Incorrect syntax near 'backup'.";
    }

    void refusals()
    {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        // A valid backup exists first, so the restore cases fail for the reason they name and not
        // for a missing file.
        f->session->execute("backup database zndata to disk = 'zndata.bak'");
        QCOMPARE(errorOf(*admin, sql), error);
        if (admin->inTransaction())
            admin->rollback();
        // Nothing was replaced: zndata still answers, on both connections.
        QCOMPARE(f->scalar(QStringLiteral("select n from total")).toInt(), 0);
        QCOMPARE(admin->execute(QStringLiteral("select n from zndata.dbo.total")).resultSets.first().value(0, 0).toInt(), 0);
    }

    void restoreOfAFileThatIsNoBackup()
    {
        QFile junk(f->dir.filePath(QStringLiteral("junk.bak")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        // With this session closed, the refusal has to come from the file's content and not from
        // the database being in use.
        f->session.reset();
        const QString error = errorOf(*admin, QStringLiteral("restore database zndata from disk = 'junk.bak'"));
        QVERIFY2(error.contains(QStringLiteral("junk.bak")), qPrintable(error));
        QCOMPARE(admin->execute(QStringLiteral("select n from zndata.dbo.total")).resultSets.first().value(0, 0).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TstBackup)
#include "tst_backup.moc"
