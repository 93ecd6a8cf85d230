// First copies: a site that starts subscribing, a table that joins a
// group, hqsync --reload; the rows as they stand at one moment at the
// source, in batches, and from then on the changes after that moment.

#include "syncfixture.h"

#include "sync/administration.h"
#include "sync/firstcopy.h"

#include "platform/core/exception.h"

class TstFirstCopy : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SyncFixture> f;

    QStringList goods(const QString &code)
    {
        return f->rows(code, QStringLiteral("select self_code, sp_name from spzlk order by self_code"));
    }
    Sync::Administration admin() { return Sync::Administration(f->hqConnection(), QStringLiteral("000")); }
    // A round that logs its lines into `log`.
    Sync::RoundReport round(QStringList *log = nullptr, Sync::AgentOptions options = {})
    {
        options.hqConnection = f->hqConnection();
        Sync::Agent agent(options);
        if (log) {
            agent.setLog([log](const QString &line) { *log << line; });
            agent.setError([log](const QString &line) { *log << line; });
        }
        return agent.runOnce();
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<SyncFixture>();
        QVERIFY(f->deliver().ok()); // the first round: what is carried now was there before
    }
    void cleanup() { f.reset(); }

    // The demo's goods at headquarters reach 001 as they stand; 001's
    // own row and its old version of one of them go, unless kept.
    void reloadCopiesAndRemovesWhatTheSourceLacks_data()
    {
        QTest::addColumn<bool>("keepExtra");
        QTest::addColumn<int>("batch");
        QTest::newRow("removed, one batch") << false << 5000;
        QTest::newRow("removed, two rows a batch") << false << 2;
        QTest::newRow("kept, two rows a batch") << true << 2;
    }

    void reloadCopiesAndRemovesWhatTheSourceLacks()
    {
        QFETCH(bool, keepExtra);
        QFETCH(int, batch);
        Server::Session &branch = f->site("001");
        branch.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('100001', 'old'), ('0-extra', 'x'), "
                                      "('zz-extra', 'y')"));
        const QStringList atHq = goods("000");
        QVERIFY(atHq.size() >= 3);
        const QStringList lines = admin().reload(QStringLiteral("001"), QStringLiteral("spzlk"), keepExtra);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QLatin1String("000 -> 001 spzlk: a first copy is made at the next round")),
                 qPrintable(lines.first()));
        QStringList log;
        Sync::AgentOptions options;
        options.batchSize = batch;
        QVERIFY(round(&log, options).ok());
        QStringList expected = atHq;
        if (keepExtra)
            expected << "0-extra|x" << "zz-extra|y";
        expected.sort();
        QStringList held = goods("001");
        held.sort();
        QCOMPARE(held, expected);
        QVERIFY2(!log.filter(QRegularExpression(QStringLiteral("^000 -> 001 spzlk: first copy done: %1 rows written, %2 removed; "
                                                                "its changes (after #\\d+ )?follow$")
                                                     .arg(atHq.size())
                                                     .arg(keepExtra ? 0 : 2)))
                      .isEmpty(),
                 qPrintable(log.join(u'\n')));
        QCOMPARE(goods("002"), QStringList{}); // asked for 001 only
        QCOMPARE(f->rows("000", "select count(*) from sync_reload"), QStringList{"0"});
        QCOMPARE(f->rows("001", "select state, rows_done from sync_copy where source = '000' and tablename = 'spzlk'"),
                 QStringList{QStringLiteral("done|%1").arg(atHq.size())});
    }

    // Changes captured before the copy's moment are in the rows it copied
    // and are not applied again; those after it are delivered, also when
    // they change rows the copy has already written.
    void noChangeLostOrAppliedTwiceAcrossTheSeam()
    {
        Server::Session &hq = f->hq();
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('a1', 'before')"));
        admin().reload(QStringLiteral("001"), QStringLiteral("spzlk"), false);
        Sync::AgentOptions options;
        options.batchSize = 2;
        options.sites = QStringList{"001"};
        bool changed = false;
        options.afterCopyBatch = [&](qint64) {
            if (std::exchange(changed, true))
                return;
            // After the moment: a row copied already, a new one, one gone.
            hq.execute(QStringLiteral("update spzlk set sp_name = 'during' where self_code = 'a1'"));
            hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('a2', 'during')"));
            hq.execute(QStringLiteral("delete from spzlk where self_code = '100002'"));
        };
        QList<qint64> applied;
        options.afterChange = [&](qint64 id) { applied << id; };
        QStringList log;
        QVERIFY(round(&log, options).ok());
        QVERIFY(changed);
        QCOMPARE(goods("001"), goods("000"));
        QVERIFY(goods("001").contains("a1|during"));
        // The change of a1 before the moment was passed over: the log counts
        // only the three made after it.
        QVERIFY2(log.contains(QStringLiteral("000 -> 001 spzlk: 2 written, 1 deleted, 0 superseded, 0 conflicts, 0 refused, "
                                             "0 waiting")),
                 qPrintable(log.join(u'\n')));
    }

    // Nothing asks for a copy but what starts to be carried: a site that
    // starts subscribing, a table that joins a subscribed group.
    void whatStartsToBeCarriedGetsItsRows_data()
    {
        QTest::addColumn<QString>("before"); // at headquarters, before a round
        QTest::addColumn<QString>("change"); // at headquarters, after it
        QTest::addColumn<QString>("site");   // that gets the rows
        QTest::addColumn<QString>("table");
        QTest::newRow("a site subscribes") << "" << "insert into sub_bm (bm_code, group_no) values ('004', 'G01')" << "004"
                                           << "spzlk";
        QTest::newRow("a table joins a group")
            << "delete from pub_table where tablename = 'goods_class'"
            << "insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable) "
               "values ('goods_class', 'x', 1, 1, 'G01', null, 'class_code')"
            << "002" << "goods_class";
        QTest::newRow("a site subscribes again") << "delete from sub_bm where bm_code = '002' and group_no = 'G01'"
                                                 << "insert into sub_bm (bm_code, group_no) values ('002', 'G01')" << "002"
                                                 << "supplier";
    }

    void whatStartsToBeCarriedGetsItsRows()
    {
        QFETCH(QString, before);
        QFETCH(QString, change);
        QFETCH(QString, site);
        QFETCH(QString, table);
        const QString rows = QStringLiteral("select * from %1 order by 1").arg(table);
        QVERIFY(!f->rows("000", rows).isEmpty());
        QVERIFY(f->rows(site, rows).isEmpty());
        if (!before.isEmpty())
            f->hq().execute(before);
        QVERIFY(f->deliver().ok()); // nothing new carried: nothing copied
        QVERIFY(f->rows(site, rows).isEmpty());
        f->hq().execute(change);
        QStringList log;
        QVERIFY(round(&log).ok());
        QCOMPARE(f->rows(site, rows), f->rows("000", rows));
        QVERIFY2(log.contains(QStringLiteral("000 -> %1 %2: starts to be carried; a first copy of its rows is made").arg(site, table)),
                 qPrintable(log.join(u'\n')));
        QCOMPARE(f->rows("000", "select count(*) from sync_reload"), QStringList{"0"});
    }

    // Towards headquarters (types 1 to 3) a branch's rows join what
    // headquarters holds: nothing of headquarters is removed, and in a
    // type-3 group headquarters' version wins and the rows go on to the
    // other participants.
    void branchRowsTowardsHeadquarters_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("atHq");    // suppliers afterwards
        // At 002, which took supplier from headquarters before, by its
        // changes only: no first copy, since the link carried it already.
        QTest::addColumn<QStringList>("atOther");
        QTest::newRow("1: the branch's version") << 1 << QStringList{"S001|from 003", "S002|广州食品贸易公司", "S003|O'Neil日化", "S900|new at 003"}
                                                 << QStringList{};
        QTest::newRow("3: headquarters' version, passed on")
            << 3 << QStringList{"S001|深圳饮料有限公司", "S002|广州食品贸易公司", "S003|O'Neil日化", "S900|new at 003"}
            << QStringList{"S900|new at 003"};
    }

    void branchRowsTowardsHeadquarters()
    {
        QFETCH(int, type);
        QFETCH(QStringList, atHq);
        QFETCH(QStringList, atOther);
        Server::Session &hq = f->hq();
        hq.execute(QStringLiteral("insert into pub_group (group_no, group_name, status, type) values ('G09', 'x', 1, ?)"), {type});
        hq.execute(QStringLiteral("update pub_table set group_no = 'G09', enabled = 1, wheres = null where tablename = 'supplier'"));
        hq.execute(QStringLiteral("insert into sub_bm (bm_code, group_no) values ('002', 'G09')"));
        QVERIFY(f->deliver().ok());
        f->site("003").execute(QStringLiteral("insert into supplier (cbs_code, cbs_name) values ('S001', 'from 003'), "
                                              "('S900', 'new at 003')"));
        hq.execute(QStringLiteral("insert into sub_bm (bm_code, group_no) values ('003', 'G09')"));
        QStringList log;
        QVERIFY2(round(&log).ok(), qPrintable(log.join(u'\n')));
        QVERIFY(round(&log).ok()); // what headquarters passes on goes at the next round's end
        const QString suppliers = QStringLiteral("select cbs_code, cbs_name from supplier order by cbs_code");
        QCOMPARE(f->rows("000", suppliers), atHq);
        QCOMPARE(f->rows("002", suppliers), atOther);
        if (type == 3)
            QCOMPARE(f->rows("003", suppliers), atHq);
    }

    // A copy that stops halfway goes on where it was at the next round.
    void stoppedCopyGoesOn()
    {
        admin().reload(QStringLiteral("001"), QStringLiteral("spzlk"), false);
        Sync::AgentOptions options;
        options.batchSize = 2;
        options.afterCopyBatch = [](qint64 rows) {
            if (rows == 2)
                throw Exception(QStringLiteral("stopped by the test"));
        };
        QStringList log;
        QVERIFY(!round(&log, options).ok());
        QVERIFY2(!log.filter(QStringLiteral("site 001: 000 -> 001 spzlk: the first copy stopped, it goes on next round: "
                                            "stopped by the test"))
                      .isEmpty(),
                 qPrintable(log.join(u'\n')));
        QCOMPARE(f->rows("001", "select state, rows_done from sync_copy"), QStringList{"running|2"});
        QCOMPARE(goods("001").size(), 2);
        options.afterCopyBatch = {};
        QVERIFY(round(nullptr, options).ok());
        QCOMPARE(goods("001"), goods("000"));
        QCOMPARE(f->rows("001", "select state, rows_done from sync_copy"),
                 QStringList{QStringLiteral("done|%1").arg(goods("000").size())});
    }

    // A source that holds no row would have the copy remove every row of
    // the site: the copy is not made, and says so.
    void emptySourceRemovesNothing()
    {
        f->site("001").execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('mine', 'x')"));
        f->hq().execute(QStringLiteral("delete from spzlk"));
        QVERIFY(f->deliver().ok());
        admin().reload(QStringLiteral("001"), QStringLiteral("spzlk"), false);
        QStringList log;
        QVERIFY(!round(&log).ok());
        QVERIFY2(!log.filter(QStringLiteral("holds no row of it")).isEmpty(), qPrintable(log.join(u'\n')));
        QCOMPARE(goods("001"), QStringList{"mine|x"});
    }

    void reloadRefusals_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("table");
        QTest::newRow("headquarters") << "000" << "";
        QTest::newRow("no such site") << "009" << "";
        QTest::newRow("a table no link carries to it") << "001" << "sale_detail_x";
    }

    void reloadRefusals()
    {
        QFETCH(QString, site);
        QFETCH(QString, table);
        QVERIFY_THROWS_EXCEPTION(Exception, admin().reload(site, table, false));
        QCOMPARE(f->rows("000", "select count(*) from sync_reload"), QStringList{"0"});
    }
};

QTEST_GUILESS_MAIN(TstFirstCopy)
#include "tst_firstcopy.moc"
