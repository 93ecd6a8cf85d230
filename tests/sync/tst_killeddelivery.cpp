// The agent killed (SIGKILL) in the middle of a batch, at several points:
// the next run delivers every change exactly once. The agent runs in a
// child process, this test binary started again with TST_SYNC_CHILD set.

#include "syncfixture.h"

#include <QProcess>
#include <QThread>

#include <cstdio>

namespace {

// Kills a delivering process at a chosen change, then delivers again and checks that the site
// holds every change, written once. The one binary plays both parts: main() runs the test, or
// runChild() when TST_SYNC_CHILD is set. The parent hands over the connection and the pause point
// through the environment, and learns from the child's standard output when to kill it. With 25
// changes in batches of 10, the batches hold 10, 10 and 5.
constexpr int kChanges = 25;
constexpr int kBatch = 10;

// Child: deliver to site 001 and stop dead after the n-th applied change,
// inside its batch's transaction, until killed.
int runChild(const QString &connection, int pauseAt)
{
    Sync::AgentOptions options;
    options.hqConnection = connection;
    options.sites = QStringList{"001"};
    options.batchSize = kBatch;
    int applied = 0;
    options.afterChange = [&](qint64) {
        // The test is for equality, so one call alone blocks: with pauseAt 11, ten calls return
        // and the eleventh stays here.
        if (++applied != pauseAt)
            return;
        std::fputs("paused\n", stdout);
        // Output to a pipe is buffered, and a child that sleeps forever would not flush it; the
        // parent would then wait without end.
        std::fflush(stdout);
        for (;;)
            QThread::sleep(60);
    };
    Sync::Agent agent(options);
    agent.runOnce();
    // Reached only if the pause point was not met. The word ends the parent's wait, and its check
    // for "paused" then fails.
    std::fputs("finished\n", stdout);
    return 0;
}

} // namespace

class TstKilledDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void killedMidBatchThenRerun_data()
    {
        QTest::addColumn<int>("pauseAt");
        QTest::newRow("first change") << 1;
        QTest::newRow("last change of the first batch, before its commit") << kBatch;
        QTest::newRow("first change of the second batch") << kBatch + 1;
        QTest::newRow("middle of the second batch") << kBatch + 5;
        QTest::newRow("last change") << kChanges;
    }

    void killedMidBatchThenRerun()
    {
        QFETCH(int, pauseAt);
        SyncFixture f;
        for (int i = 0; i < kChanges; ++i) {
            f.hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values (?, 'x')"),
                           {QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0'))});
        }
        // Every row write at the target, counted by a trigger of the
        // target's own that sees the agent's writes.
        Server::Session &branch = f.site("001");
        // The table has no unique key, so a row written twice leaves two entries and the two
        // counts below differ. The triggers must exist before the child starts.
        branch.executeNative(QStringLiteral("CREATE TABLE apply_log (k TEXT)"));
        branch.executeNative(QStringLiteral("CREATE TRIGGER count_ins AFTER INSERT ON spzlk BEGIN "
                                            "INSERT INTO apply_log VALUES (NEW.self_code); END"));
        branch.executeNative(QStringLiteral("CREATE TRIGGER count_upd AFTER UPDATE ON spzlk BEGIN "
                                            "INSERT INTO apply_log VALUES (NEW.self_code); END"));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TST_SYNC_CHILD"), f.hqConnection());
        env.insert(QStringLiteral("TST_SYNC_PAUSE_AT"), QString::number(pauseAt));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QByteArray out;
        // Output is gathered across reads, since the word may arrive in pieces. The state check
        // ends the loop when the child dies without a word.
        while (!out.contains("paused") && !out.contains("finished") && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            out += child.readAllStandardOutput();
        }
        QVERIFY2(out.contains("paused"), out.constData());
        child.kill(); // SIGKILL
        // The first agent must be gone before the second one opens the same site.
        QVERIFY(child.waitForFinished());

        Sync::AgentOptions again;
        again.sites = QStringList{"001"};
        again.batchSize = kBatch;
        QVERIFY(f.deliver(again).ok());
        QCOMPARE(f.rows("001", "select count(*), count(distinct self_code) from spzlk"),
                 QStringList{QStringLiteral("%1|%1").arg(kChanges)});
        // The triggers write inside the agent's transaction, so entries of an uncommitted batch
        // vanish with it. For pauseAt 15, ten entries survive the kill and the rerun adds fifteen.
        QCOMPARE(f.rows("001", "select count(*), count(distinct k) from apply_log"),
                 QStringList{QStringLiteral("%1|%1").arg(kChanges)});
        QCOMPARE(f.rows("001", "select last_id from sync_applied where source = '000'"),
                 QStringList{QString::number(kChanges)});
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Decided before QTest starts; a child that ran the tests would start children of its own.
    if (qEnvironmentVariableIsSet("TST_SYNC_CHILD"))
        return runChild(qEnvironmentVariable("TST_SYNC_CHILD"), qEnvironmentVariableIntValue("TST_SYNC_PAUSE_AT"));
    TstKilledDelivery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_killeddelivery.moc"
