// hqsync --status: per site and table, what waits, the last change applied
// and when, the last failure and when, a first copy that runs; exit code 1
// on an error or past --max-lag. The window's pending-changes count is the
// same number.

#include "syncfixture.h"

#include "sync/administration.h"
#include "sync/waitingchanges.h"

#include "platform/core/exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// Returns a pointer into the given status, so the status must outlive it. Names are compared
// exactly, case included, and nullptr means no link from source to target lists the table.
const Sync::TableStatus *tableOf(const Sync::ChainStatus &status, const QString &source, const QString &target,
                                 const QString &table)
{
    for (const Sync::ChainStatus::Site &site : status.sites) {
        for (const Sync::ChainStatus::Link &link : site.links) {
            if (link.source != source || link.target != target)
                continue;
            for (const Sync::TableStatus &t : link.tables) {
                if (t.table == table)
                    return &t;
            }
        }
    }
    return nullptr;
}

const Sync::ChainStatus::Site *siteOf(const Sync::ChainStatus &status, const QString &code)
{
    for (const Sync::ChainStatus::Site &site : status.sites) {
        if (site.code == code)
            return &site;
    }
    return nullptr;
}

} // namespace

// Each case starts from a chain brought up to date by init(), changes something at headquarters or
// at site 001, then compares what three readers say of it: the status object, the window's
// waiting-changes call and, in the last test, the tool's JSON. The counts hold because a new
// fixture is built for every row.
class TstSyncStatus : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SyncFixture> f;
    // QFETCH in a helper: the data of the running row.
    void statusOfTheChainCase()
    {
        QFETCH(QString, what);
        QFETCH(qint64, waiting);
        QFETCH(bool, error);
        QFETCH(int, exitCode);
        Server::Session &hq = f->hq();
        // Every row gets the same sp_name on purpose: the refused case depends on the second one
        // breaking a unique index on that column.
        auto goods = [&](const char *code) {
            hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values (?, 'same')"), {QLatin1String(code)});
        };
        Sync::AgentOptions one;
        one.sites = QStringList{"001"};
        if (what == u"delivered") {
            goods("d1");
            QVERIFY(f->deliver().ok());
        } else if (what == u"waiting") {
            goods("w1");
            goods("w2");
        } else if (what == u"old") {
            goods("o1");
            // Ten minutes lies between the two limits checked below: past 5, within 60.
            hq.execute(QStringLiteral("update sys_change set change_time = ?"), {QDateTime::currentDateTime().addSecs(-600)});
        } else if (what == u"refused") {
            // The index exists at the site but not at headquarters, so both inserts succeed here.
            // On delivery r1 goes in and r2, with the same name, is refused: one refused, one
            // still waiting.
            f->site("001").execute(QStringLiteral("create unique index ux_name on spzlk (sp_name)"));
            goods("r1");
            goods("r2");
            QCOMPARE(f->deliver(one).refused, 1);
        } else {
            // Covers both "failed" and "recovered". The site is reachable again before the status
            // is read, so the error seen in the failed case is the recorded one; in the recovered
            // case a good round has to clear it.
            goods("f1");
            f->unreachable(QStringLiteral("001"));
            QVERIFY(!f->deliver(one).ok());
            f->reachable(QStringLiteral("001"));
            if (what == u"recovered")
                QVERIFY(f->deliver(one).ok());
        }
        const Sync::ChainStatus s = status();
        // Points into s, which is why the status is kept in a variable.
        const Sync::TableStatus *t = tableOf(s, "000", "001", "spzlk");
        QVERIFY(t);
        QCOMPARE(t->waiting, waiting);
        QCOMPARE(siteOf(s, "001")->hasError(), error);
        QCOMPARE(s.exitCode(5), exitCode);
        // With a limit of 60 no case is late, so an error alone decides the exit code.
        QCOMPARE(s.exitCode(60), error ? 1 : 0);
        // Past --max-lag, a line names the site that is behind.
        const QStringList behind = s.behind(5);
        QCOMPARE(behind.filter(QStringLiteral("site 001: further behind than 5 minutes")).size(), what == u"old" ? 1 : 0);
        QVERIFY(s.behind(60).isEmpty());
        // A negative limit reports no site as behind, even with the ten-minute-old change.
        QVERIFY(s.behind(-1).isEmpty());
        if (what == u"failed")
            QVERIFY2(siteOf(s, "001")->lastError.startsWith(QLatin1String("cannot be reached")), qPrintable(siteOf(s, "001")->lastError));
        // r1 is change 1 and r2 change 2; the one held is the one whose name was already taken.
        if (what == u"refused")
            QCOMPARE(t->held->changeId, 2);
        // The window's command counts the same.
        const auto hqSite = Sync::openSite(QStringLiteral("000"), f->hqConnection(), f->hqFolder());
        Sync::WaitingOptions options;
        options.baseFolder = f->hqFolder();
        const QList<Sync::WaitingSite> sites = Sync::waitingChanges(*hqSite->provider(), QStringLiteral("spzlk"), options);
        // value(0) on an empty list gives a default entry, so a missing site fails the comparison
        // instead of reading past the end.
        QCOMPARE(sites.value(0).code, QStringLiteral("001"));
        // A missing count becomes -1, which no row expects.
        QCOMPARE(sites.value(0).count.value_or(-1), waiting);
    }

    Sync::ChainStatus status() { return Sync::Administration(f->hqConnection(), QStringLiteral("000")).chainStatus(); }

private Q_SLOTS:
    // Qt Test calls this before each data row, not once per function. The first round leaves
    // nothing waiting, so later counts include just what the case inserts.
    void init()
    {
        f = std::make_unique<SyncFixture>();
        QVERIFY(f->deliver().ok());
    }
    void cleanup() { f.reset(); }

    // What happened to the chain, and what --status says of it.
    void statusOfTheChain_data()
    {
        QTest::addColumn<QString>("what");
        // QFETCH needs the exact column type, hence the qint64(...) around the counts in the rows.
        QTest::addColumn<qint64>("waiting"); // 000 -> 001 spzlk
        QTest::addColumn<bool>("error");     // site 001
        QTest::addColumn<int>("exitCode");   // with --max-lag 5
        QTest::newRow("delivered") << "delivered" << qint64(0) << false << 0;
        QTest::newRow("two changes waiting") << "waiting" << qint64(2) << false << 0;
        QTest::newRow("waiting for ten minutes") << "old" << qint64(1) << false << 1;
        QTest::newRow("a refused change") << "refused" << qint64(1) << true << 1;
        QTest::newRow("a failed round") << "failed" << qint64(1) << true << 1;
        QTest::newRow("failed, then a good round") << "recovered" << qint64(0) << false << 0;
    }

    void statusOfTheChain()
    {
        try {
            // A failed check returns from the helper alone, so nothing may follow this call that
            // relies on its checks having passed.
            statusOfTheChainCase();
        } catch (const Exception &e) {
            QFAIL(qPrintable(e.Message()));
        }
    }

    // hqsync --status --json: per site, link and table, and its exit code.
    void jsonFromTheTool()
    {
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('j1', 'x')"));
        QProcess p;
        p.start(qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/hqsync"),
                {"-S", f->hqFolder(), "--status", "--json", "--max-lag", "60"});
        // Also false when the tool could not be started, for example with a wrong HQCOPY_LIB_DIR.
        QVERIFY(p.waitForFinished(60000));
        // One change waits, but it is seconds old and the limit is 60 minutes, so waiting alone
        // does not raise the exit code.
        QCOMPARE(p.exitCode(), 0);
        const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QCOMPARE(root.value("headquarters").toString(), QStringLiteral("000"));
        // Without this flag, output lacking the site, link or table would pass, since the loops
        // would check nothing.
        bool found = false;
        for (const QJsonValue &site : root.value("sites").toArray()) {
            if (site.toObject().value("site").toString() != u"002")
                continue;
            QCOMPARE(site.toObject().value("error").toBool(), false);
            for (const QJsonValue &link : site.toObject().value("links").toArray()) {
                if (link.toObject().value("source").toString() != u"000")
                    continue;
                for (const QJsonValue &table : link.toObject().value("tables").toArray()) {
                    if (table.toObject().value("table").toString() == u"spzlk") {
                        QCOMPARE(table.toObject().value("waiting").toInt(), 1);
                        QVERIFY(!table.toObject().value("oldestWaiting").toString().isEmpty());
                        found = true;
                    }
                }
            }
        }
        QVERIFY(found);
    }
};

QTEST_GUILESS_MAIN(TstSyncStatus)
#include "tst_syncstatus.moc"
