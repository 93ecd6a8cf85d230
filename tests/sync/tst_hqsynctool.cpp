// The hqsync tool as cron or systemd runs it: standard output is no
// terminal, standard error and the log are all that anyone reads.

#include "syncfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

namespace {

struct Run
{
    int exitCode = -1;
    QString err;
    QString out;
};

QString tool()
{
    return qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/hqsync");
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

class TstHqsyncTool : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SyncFixture> f;

    Run hqsync(const QStringList &args)
    {
        QProcess p;
        p.start(tool(), QStringList{"-S", f->hqFolder()} + args);
        Run run;
        if (!p.waitForFinished(60000))
            return run;
        run.exitCode = p.exitCode();
        run.err = QString::fromUtf8(p.readAllStandardError());
        run.out = QString::fromUtf8(p.readAllStandardOutput());
        return run;
    }
    QString logPath() const { return QDir(f->hqFolder()).filePath(QStringLiteral("hqsync.log")); }

private Q_SLOTS:
    void init() { f = std::make_unique<SyncFixture>(); }
    void cleanup() { f.reset(); }

    // Each failure says why on standard error, not only in the log.
    void failuresCarryTheirReasonOnStandardError_data()
    {
        QTest::addColumn<QString>("setup");    // run at headquarters
        QTest::addColumn<bool>("moveAway");    // site 002's folder renamed first
        QTest::addColumn<QStringList>("args"); // after -S <folder>
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");     // a line of standard error, and of the log
        QTest::newRow("unreachable site")
            << QString() << true << QStringList{"--once"} << 1
            << "hqsync: site 002: cannot be reached, retried next round: The server folder %1/sites/002 does not exist.";
        QTest::newRow("refused change")
            << "insert into sys_change (tablename, operation, keywhere, change_time) "
               "values ('spzlk', 'X', ' 1=1  and self_code=''x''', getdate())"
            << false << QStringList{"--once", "--site", "001"} << 1
            << "hqsync: site 001: change #1 of spzlk from 000 refused: Unknown operation \"X\": I, U or D expected.";
        QTest::newRow("unknown --site code")
            << QString() << false << QStringList{"--once", "--site", "009"} << 2
            << "hqsync: site 009: no such site in sub_site or sub_bm; nothing delivered";
    }

    void failuresCarryTheirReasonOnStandardError()
    {
        QFETCH(QString, setup);
        QFETCH(bool, moveAway);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        if (!setup.isEmpty())
            f->hq().execute(setup);
        if (moveAway)
            f->unreachable(QStringLiteral("002"));
        const Run run = hqsync(args);
        QCOMPARE(run.exitCode, exitCode);
        QString expected = line.contains(QLatin1String("%1")) ? line.arg(QDir(f->hqFolder()).absolutePath()) : line;
        if (moveAway && f->served()) // the driver's words for a server that does not answer
            expected = run.err.split(u'\n').filter(QStringLiteral("hqsync: site 002: cannot be reached, retried next round: ")).value(0);
        QVERIFY2(!expected.isEmpty() && run.err.split(u'\n').contains(expected), qPrintable(run.err));
        // Standard error holds the agent's lines and nothing else.
        for (const QString &errorLine : run.err.split(u'\n', Qt::SkipEmptyParts))
            QVERIFY2(errorLine.startsWith(QLatin1String("hqsync: ")), qPrintable(run.err));
        QVERIFY2(readText(logPath()).contains(expected.mid(QStringLiteral("hqsync: ").size())), qPrintable(readText(logPath())));
        QCOMPARE(run.out, QString()); // progress lines are for a terminal
    }

    void administratorsCommands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out"); // a line of standard output
        QTest::addColumn<QString>("err"); // the start of standard error
        QTest::newRow("status") << QStringList{"--status"} << 0
                                << "000 -> 001: delivered up to change #0, 0 captured after it" << QString();
        QTest::newRow("retry with nothing refused") << QStringList{"--retry", "001"} << 1 << QString()
                                                    << "hqsync: site 001: no refused change waits there\n";
        QTest::newRow("skip without the change") << QStringList{"--skip", "001"} << 2 << QString()
                                                 << "hqsync: --skip <site> needs the id of the refused change after it";
        QTest::newRow("skip of a change that waits nowhere") << QStringList{"--skip", "001", "5"} << 1 << QString()
                                                             << "hqsync: site 001: no refused change #5 waits there\n";
        QTest::newRow("retry at a site that is not one") << QStringList{"--retry", "009"} << 1 << QString()
                                                         << "hqsync: no such site in sub_site or sub_bm: 009\n";
        QTest::newRow("two commands") << QStringList{"--once", "--status"} << 2 << QString()
                                      << "hqsync: give one of --once, --watch, --retry, --skip, --forget, --status and --reload";
    }

    void administratorsCommands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run run = hqsync(args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.startsWith(err), qPrintable(run.err));
        if (!out.isEmpty())
            QVERIFY2(run.out.split(u'\n').contains(out), qPrintable(run.out));
    }

    void unknownSiteDeliversNothing()
    {
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('u1', 'x')"));
        QCOMPARE(hqsync({"--once", "--site", "001", "--site", "09"}).exitCode, 2);
        QCOMPARE(f->rows("001", "select count(*) from spzlk"), QStringList{"0"});
    }

    // An agent that runs on its own writes a line for every round, even
    // one with nothing to do, so that a stopped agent shows.
    void watchWritesAHeartbeat()
    {
        QProcess p;
        p.start(tool(), QStringList{"-S", f->hqFolder(), "--watch", "1"});
        QVERIFY(p.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (!readText(logPath()).contains(QLatin1String("round done: nothing to deliver")) && timer.elapsed() < 30000)
            QTest::qWait(200);
        p.kill();
        p.waitForFinished();
        const QStringList lines = readText(logPath()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty() && lines.last().endsWith(QLatin1String(" round done: nothing to deliver")),
                 qPrintable(lines.join(u'\n')));
        // Only idle rounds: the first one installed the branches' triggers.
        QVERIFY(!lines.first().contains(QLatin1String("nothing to deliver")));
    }

    // A watching agent: started, waited for until its first round is done.
    std::unique_ptr<QProcess> startWatch(int seconds, const QStringList &extra = {})
    {
        auto p = std::make_unique<QProcess>();
        p->start(tool(), QStringList{"-S", f->hqFolder(), "--watch", QString::number(seconds)} + extra);
        if (!p->waitForStarted())
            return {};
        QElapsedTimer timer;
        timer.start();
        while (!readText(logPath()).contains(QLatin1String("round done")) && timer.elapsed() < 30000)
            QTest::qWait(50);
        return p;
    }
    static int terminate(QProcess &p)
    {
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // One agent watches a headquarters: a second one refuses, naming the
    // first; once the first has stopped, another may start.
    void oneWatchPerHeadquarters()
    {
        auto first = startWatch(1);
        QVERIFY(first);
        const Run second = hqsync({"--watch", "1"});
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.err.startsWith(QStringLiteral("hqsync: another agent watches this headquarters: hqsync pid %1 on ")
                                           .arg(first->processId())),
                 qPrintable(second.err));
        QCOMPARE(hqsync({"--once"}).exitCode, 0); // a round by hand still goes
        QCOMPARE(terminate(*first), 0);
        QVERIFY(readText(logPath()).trimmed().endsWith(QLatin1String("stopped by a signal after the batch in flight")));
        QFile::remove(logPath());
        auto third = startWatch(1);
        QVERIFY(third);
        QVERIFY2(readText(logPath()).contains(QLatin1String("round done")), qPrintable(readText(logPath())));
        QCOMPARE(terminate(*third), 0);
    }

    // SIGTERM in the middle of a long round ends it after the batch in
    // flight: the branch holds whole batches, and the agent exits 0.
    void sigtermEndsAfterTheBatchInFlight()
    {
        Server::Session &hq = f->hq();
        hq.beginTransaction();
        for (int i = 0; i < 20000; ++i)
            hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values (?, 'x')"), {QStringLiteral("t%1").arg(i)});
        hq.commit();
        QProcess p;
        p.start(tool(), QStringList{"-S", f->hqFolder(), "--watch", "60", "--batch", "5", "--site", "001"});
        QVERIFY(p.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        auto applied = [&]() -> qint64 {
            if (f->rows("001", "select OBJECT_ID('sync_applied')").value(0).isEmpty())
                return 0; // the agent has not made its tables there yet
            const QStringList rows = f->rows("001", "select isnull(max(last_id), 0) from sync_applied where source = '000'");
            return rows.value(0).toLongLong();
        };
        while (applied() == 0 && timer.elapsed() < 60000)
            QTest::qWait(20);
        QCOMPARE(terminate(p), 0);
        const qint64 last = applied();
        QVERIFY2(last > 0 && last < 20000, qPrintable(QString::number(last)));
        QCOMPARE(last % 5, 0);
        QCOMPARE(f->rows("001", "select count(*) from spzlk"), QStringList{QString::number(last)});
        QVERIFY(readText(logPath()).trimmed().endsWith(QLatin1String("stopped by a signal after the batch in flight")));
    }

    // SIGHUP: the log is opened again by its name, as logrotate needs.
    void sighupReopensTheLog()
    {
        auto p = startWatch(1);
        QVERIFY(p);
        QVERIFY(QFile::rename(logPath(), logPath() + QLatin1String(".moved")));
        ::kill(pid_t(p->processId()), SIGHUP);
        QElapsedTimer timer;
        timer.start();
        while (!readText(logPath()).contains(QLatin1String("round done")) && timer.elapsed() < 30000)
            QTest::qWait(50);
        QCOMPARE(terminate(*p), 0);
        QVERIFY2(readText(logPath()).contains(QLatin1String("log reopened")), qPrintable(readText(logPath())));
        QVERIFY(!readText(logPath() + QLatin1String(".moved")).contains(QLatin1String("log reopened")));
    }

    // Under --watch a change at headquarters reaches a branch (over the
    // network when the branches are served) within two intervals.
    void changeArrivesWithinTwoIntervals()
    {
        const int seconds = 3;
        auto p = startWatch(seconds);
        QVERIFY(p);
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('w1', 'watched')"));
        QElapsedTimer timer;
        timer.start();
        while (f->rows("002", "select sp_name from spzlk where self_code = 'w1'").isEmpty() && timer.elapsed() < 4 * seconds * 1000)
            QTest::qWait(50);
        const qint64 took = timer.elapsed();
        QCOMPARE(terminate(*p), 0);
        QCOMPARE(f->rows("002", "select sp_name from spzlk where self_code = 'w1'"), QStringList{"watched"});
        QVERIFY2(took <= 2 * seconds * 1000, qPrintable(QStringLiteral("%1 ms").arg(took)));
    }

    // Past its size the log becomes hqsync.log.1, the older ones move on and
    // the oldest of three is dropped.
    void logRotatesAtItsSize()
    {
        writeText(logPath(), QByteArray(2000, 'a') + '\n');
        writeText(logPath() + QLatin1String(".1"), "one\n");
        writeText(logPath() + QLatin1String(".2"), "two\n");
        writeText(logPath() + QLatin1String(".3"), "three\n");
        QCOMPARE(hqsync({"--once", "--log-size", "1"}).exitCode, 0);
        QVERIFY(readText(logPath() + QLatin1String(".1")).startsWith(QByteArray(2000, 'a')));
        QCOMPARE(readText(logPath() + QLatin1String(".2")), QStringLiteral("one\n"));
        QCOMPARE(readText(logPath() + QLatin1String(".3")), QStringLiteral("two\n"));
        QVERIFY(!QFile::exists(logPath() + QLatin1String(".4")));
        QVERIFY(QFile::exists(logPath()));
        QVERIFY(QFileInfo(logPath()).size() < 2000);
    }
};

QTEST_GUILESS_MAIN(TstHqsyncTool)
#include "tst_hqsynctool.moc"
