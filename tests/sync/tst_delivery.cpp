// End to end on embedded servers: headquarters and branches of the demo
// chain, the real capture triggers, the agent's rounds.

#include "syncfixture.h"

#include "sync/administration.h"
#include "sync/siteidentity.h"

#include "platform/core/exception.h"

#include <atomic>
#include <csignal>
#include <thread>
#include <utility>

#include <QElapsedTimer>

#include <QDir>
#include <QFile>
#include <QFileInfo>

class TstDelivery : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SyncFixture> f;

    // The type decides the direction of the group's links. It belongs to the catalogue at
    // headquarters, so it is set there, and before the delivery that it should steer.
    void setGroupType(const QString &group, int type)
    {
        f->hq().execute(QStringLiteral("update pub_group set type = ? where group_no = ?"), {type, group});
    }
    // Returns the whole table in key order, so a comparison also catches a row too many. A test
    // that builds its expected list in insertion order needs keys that sort the same way.
    QStringList goods(const QString &code)
    {
        return f->rows(code, QStringLiteral("select self_code, sp_name from spzlk order by self_code"));
    }

private Q_SLOTS:
    // Qt Test calls this before each data row as well as before each plain test, so the rows of a
    // data table do not see each other's changes.
    void init() { f = std::make_unique<SyncFixture>(); }
    void cleanup() { f.reset(); }

    void typeZeroReachesTheSubscribersOnly()
    {
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('900001', N'新商品')"));
        QVERIFY(f->deliver().ok());
        // These three subscribe to G01. 004 belongs to G02 alone and 005 to neither group, so both
        // must stay empty.
        for (const char *code : {"001", "002", "003"})
            QCOMPARE(goods(QLatin1String(code)), QStringList{"900001|新商品"});
        QCOMPARE(goods(QStringLiteral("004")), QStringList{});
        QCOMPARE(goods(QStringLiteral("005")), QStringList{});
    }

    // A NULL stays a NULL at the branch, and an empty text an empty text,
    // whether the row is inserted there or updated.
    void nullsArriveAsNulls()
    {
        Server::Session &hq = f->hq();
        // In the cells that rows() joins, a NULL and an empty text would look alike, so the query
        // spells NULL out. NULL||NULL|NULL then reads as a NULL, an empty text and two more NULLs.
        const QString cells = QStringLiteral("select isnull(sp_code, 'NULL'), isnull(unit, 'NULL'), "
                                             "isnull(class_code, 'NULL'), isnull(convert(varchar(20), sp_sa_pri), 'NULL') "
                                             "from spzlk where self_code = 'n1'");
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name, unit) values ('n1', 'x', '')"));
        QVERIFY(f->deliver().ok());
        QCOMPARE(f->rows("001", cells), QStringList{"NULL||NULL|NULL"});
        // Swaps the cases: sp_code goes from NULL to empty and unit from empty to NULL, while
        // sp_sa_pri is not touched and must stay NULL.
        hq.execute(QStringLiteral("update spzlk set sp_code = '', unit = null, class_code = '01' where self_code = 'n1'"));
        QVERIFY(f->deliver().ok());
        QCOMPARE(f->rows("001", cells), QStringList{"|NULL|01|NULL"});
    }

    void everyOperationInChangeOrder()
    {
        Server::Session &hq = f->hq();
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('a1', 'one')"));
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('a2', 'two')"));
        QVERIFY(f->deliver().ok());
        hq.execute(QStringLiteral("update spzlk set sp_name = 'renamed' where self_code = 'a1'"));
        // A changed key is captured as two changes. The branch has no a3 when the update of a3
        // arrives, so the row has to be inserted there, with the name that a2 had.
        hq.execute(QStringLiteral("update spzlk set self_code = 'a3' where self_code = 'a2'")); // D a2, U a3
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('gone', 'x')"));
        // The branch never held this row, so the delete finds nothing to remove there and must
        // still pass without an error.
        hq.execute(QStringLiteral("delete from spzlk where self_code = 'gone'")); // its insert is superseded
        QVERIFY(f->deliver().ok());
        QCOMPARE(goods(QStringLiteral("001")), (QStringList{"a1|renamed", "a3|two"}));
    }

    // Several changes of one key inside one batch end as the last one says,
    // whether the branch held the row before the batch or not.
    void sameKeyTwiceInOneBatch_data()
    {
        QTest::addColumn<QStringList>("delivered"); // run at headquarters and delivered first
        QTest::addColumn<QStringList>("batch");     // then run and delivered in one batch
        QTest::addColumn<QStringList>("expected");  // goods at 001
        const QString insertK1 = QStringLiteral("insert into spzlk (self_code, sp_name) values ('k1', 'a')");
        const QString renameK1 = QStringLiteral("update spzlk set sp_name = 'b' where self_code = 'k1'");
        const QString deleteK1 = QStringLiteral("delete from spzlk where self_code = 'k1'");
        // Uses a name of its own, 'c', so the result tells the second insert from the first.
        const QString insertK1Again = QStringLiteral("insert into spzlk (self_code, sp_name) values ('k1', 'c')");
        QTest::newRow("insert, update, delete") << QStringList{} << QStringList{insertK1, renameK1, deleteK1}
                                                << QStringList{};
        QTest::newRow("insert then update") << QStringList{} << QStringList{insertK1, renameK1} << QStringList{"k1|b"};
        QTest::newRow("insert, delete, insert") << QStringList{} << QStringList{insertK1, deleteK1, insertK1Again}
                                                << QStringList{"k1|c"};
        QTest::newRow("held row deleted and inserted again")
            << QStringList{insertK1} << QStringList{deleteK1, insertK1Again} << QStringList{"k1|c"};
        QTest::newRow("held row updated, deleted, inserted")
            << QStringList{insertK1} << QStringList{renameK1, deleteK1, insertK1Again} << QStringList{"k1|c"};
        // The server compares keys without case: 'K1' is the row that 'k1'
        // inserted earlier in the batch, updated rather than inserted twice.
        QTest::newRow("insert, then the key's case changes")
            << QStringList{} << QStringList{insertK1, QStringLiteral("update spzlk set self_code = 'K1' where self_code = 'k1'")}
            << QStringList{"K1|a"};
        // k1 is already held, so its rename is an update between the inserts of k0 and k2. All
        // three must take effect, however the batch's inserts are put together.
        QTest::newRow("inserts around an update of another key")
            << QStringList{insertK1}
            << QStringList{QStringLiteral("insert into spzlk (self_code, sp_name) values ('k0', 'x')"), renameK1,
                           QStringLiteral("insert into spzlk (self_code, sp_name) values ('k2', 'y')")}
            << QStringList{"k0|x", "k1|b", "k2|y"};
    }

    void sameKeyTwiceInOneBatch()
    {
        QFETCH(QStringList, delivered);
        QFETCH(QStringList, batch);
        QFETCH(QStringList, expected);
        for (const QString &sql : delivered)
            f->hq().execute(sql);
        // In the held cases this gives 001 the row k1 before the batch begins. In the others there
        // is nothing to deliver, and the round still has to succeed.
        QVERIFY(f->deliver().ok());
        for (const QString &sql : batch)
            f->hq().execute(sql);
        QVERIFY(f->deliver().ok());
        QCOMPARE(goods(QStringLiteral("001")), expected);
    }

    // A row inserted at headquarters that the branch already holds (put
    // there by hand, say) is updated there, whichever statement of the
    // batch's inserts it falls in; the other rows are inserted, and every
    // change's hook runs once, in change order.
    void insertOfAHeldRow_data()
    {
        QTest::addColumn<QStringList>("held");     // at 001 before, named 'old'
        QTest::addColumn<QStringList>("inserted"); // at headquarters, in one batch, named 'new'
        QStringList sixty;
        // Two digits keep the text order equal to the insertion order, k00 to k59, which the
        // comparison with the sorted goods() needs. k55 is the 56th insert.
        for (int i = 0; i < 60; ++i)
            sixty << QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0'));
        QTest::newRow("one held among three") << QStringList{"k2"} << QStringList{"k1", "k2", "k3"};
        QTest::newRow("every row held") << QStringList{"k1", "k2"} << QStringList{"k1", "k2"};
        QTest::newRow("held rows first and last") << QStringList{"k1", "k4"} << QStringList{"k1", "k2", "k3", "k4"};
        QTest::newRow("held row in the second statement") << QStringList{"k55"} << sixty;
    }

    void insertOfAHeldRow()
    {
        QFETCH(QStringList, held);
        QFETCH(QStringList, inserted);
        // Written straight to the branch, so the change log at headquarters knows nothing of these
        // rows and the agent meets them only when its insert arrives.
        for (const QString &key : held)
            f->site("001").execute(QStringLiteral("insert into spzlk (self_code, sp_name) values (?, 'old')"), {key});
        for (const QString &key : inserted)
            f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values (?, 'new')"), {key});
        Sync::AgentOptions one;
        // With a single subscriber in the round, the ids given to the hook can be compared one to
        // one with the log at headquarters.
        one.sites = QStringList{"001"};
        QList<qint64> hooked;
        one.afterChange = [&](qint64 id) { hooked << id; };
        QVERIFY(f->deliver(one).ok());
        QStringList expected;
        for (const QString &key : inserted)
            expected << key + QLatin1String("|new");
        QCOMPARE(goods(QStringLiteral("001")), expected);
        QList<qint64> changes;
        for (const QString &id : f->rows("000", "select id from sys_change order by id"))
            changes << id.toLongLong();
        // Equal lists show three things at once: no change was skipped, none was hooked twice when
        // its insert turned into an update, and the order held.
        QCOMPARE(hooked, changes);
    }

    // A change that the branch refuses (here its own unique index) is
    // recorded there with the branch's error; its table's later changes
    // wait behind it, the other tables go on, and the round says so. Later
    // rounds leave it waiting until the administrator retries it (the cause
    // gone) or skips it.
    void refusedChangeWaitsAndTheOthersGoOn_data()
    {
        QTest::addColumn<QString>("decision");
        QTest::addColumn<QStringList>("goodsAfter");
        QTest::addColumn<int>("recorded"); // rows of sync_conflict at the branch afterwards
        QTest::newRow("retried once the cause is gone")
            << "retry" << QStringList{"f1|same", "f2|same", "f3|same", "f4|other", "f5|last"} << 0;
        QTest::newRow("refused changes skipped") << "skip" << QStringList{"f1|same", "f4|other", "f5|last"} << 2;
    }

    void refusedChangeWaitsAndTheOthersGoOn()
    {
        QFETCH(QString, decision);
        QFETCH(QStringList, goodsAfter);
        QFETCH(int, recorded);
        Server::Session &branch = f->site("001");
        branch.execute(QStringLiteral("create unique index ux_spzlk_name on spzlk (sp_name)"));
        auto newGoods = [&](const char *code, const char *name) {
            f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values (?, ?)"),
                            {QLatin1String(code), QLatin1String(name)});
        };
        newGoods("f1", "same");
        newGoods("f2", "same"); // #2: refused at 001
        f->hq().execute(QStringLiteral("insert into supplier (cbs_code, cbs_name) values ('s1', 'x')"));
        newGoods("f3", "same");
        newGoods("f4", "other");
        Sync::AgentOptions one;
        one.sites = QStringList{"001"};
        QStringList errors;
        Sync::RoundReport report = f->deliver(one, &errors);
        QCOMPARE(report.failedSites, QStringList{});
        QCOMPARE(report.refused, 1);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QLatin1String("site 001: change #2 of spzlk from 000 refused by the site, its "
                                                         "later changes wait (hqsync --retry 001, or --skip 001 2): ")),
                 qPrintable(errors.first()));
        QCOMPARE(goods(QStringLiteral("001")), QStringList{"f1|same"});
        QCOMPARE(f->rows("001", "select cbs_code from supplier"), QStringList{"s1"});
        QCOMPARE(f->rows("001", "select source, tablename, from_id, reason, change_id, operation from sync_held"),
                 QStringList{"000|spzlk|2|refused|2|I"});
        QVERIFY(!f->rows("001", "select error from sync_held").value(0).isEmpty());

        // It waits, round after round, and so does what comes after it.
        newGoods("f5", "last");
        branch.execute(QStringLiteral("drop index ux_spzlk_name on spzlk"));
        errors.clear();
        report = f->deliver(one, &errors);
        QVERIFY(report.ok());
        QCOMPARE(errors, QStringList{});
        QCOMPARE(goods(QStringLiteral("001")), QStringList{"f1|same"});

        Sync::Administration admin(f->hqConnection(), QStringLiteral("000"));
        if (decision == QLatin1String("retry")) {
            QCOMPARE(admin.retry(QStringLiteral("001")),
                     QStringList{"site 001: change #2 of spzlk from 000 goes again at the next round, with the changes "
                                 "behind it"});
        } else {
            branch.execute(QStringLiteral("create unique index ux_spzlk_name on spzlk (sp_name)"));
            admin.skip(QStringLiteral("001"), 2);
            QCOMPARE(f->deliver(one).refused, 1); // f3 next
            admin.skip(QStringLiteral("001"), 4);
        }
        QVERIFY_THROWS_EXCEPTION(Exception, admin.retry(QStringLiteral("001"))); // nothing refused waits now
        QVERIFY(f->deliver(one).ok());
        QCOMPARE(goods(QStringLiteral("001")), goodsAfter);
        QCOMPARE(f->rows("001", "select count(*) from sync_held"), QStringList{"0"});
        QCOMPARE(f->rows("001", "select count(*) from sync_conflict where source_row like 'skipped by the administrator%'"),
                 QStringList{QString::number(recorded)});
        QCOMPARE(f->rows("001", "select last_id from sync_applied where source = '000'"), QStringList{"6"});
    }

    // A skipped change that was its table's last leaves nothing to catch up
    // on: the table goes on with what comes next.
    void lastChangeOfItsTableSkipped()
    {
        f->site("001").execute(QStringLiteral("create unique index ux_spzlk_name on spzlk (sp_name)"));
        f->site("001").execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('h1', 'same')"));
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('f1', 'same')"));
        f->hq().execute(QStringLiteral("insert into supplier (cbs_code, cbs_name) values ('s1', 'x')"));
        Sync::AgentOptions one;
        one.sites = QStringList{"001"};
        QCOMPARE(f->deliver(one).refused, 1);
        Sync::Administration(f->hqConnection(), QStringLiteral("000")).skip(QStringLiteral("001"), 1);
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('f2', 'other')"));
        QVERIFY(f->deliver(one).ok());
        QCOMPARE(goods(QStringLiteral("001")), (QStringList{"f2|other", "h1|same"}));
        QCOMPARE(f->rows("001", "select count(*) from sync_held"), QStringList{"0"});
    }

    void typeOneGoesToHeadquarters()
    {
        f->site("004").execute(QStringLiteral("insert into sale_order (bill_no, bill_date, shop_code, total) "
                                              "values (7, '2024-03-01', '004', 12.5)"));
        f->site("002").execute(QStringLiteral("insert into sale_order (bill_no, bill_date, shop_code, total) "
                                              "values (8, '2024-03-01', '002', 1)")); // not a subscriber of G02
        // A row of headquarters in a type 1 group must not travel down, which the empty sale_order
        // at 001 confirms. The query for bills 7 and 8 leaves it out.
        f->hq().execute(QStringLiteral("insert into sale_order (bill_no, bill_date, shop_code) values (9, '2024-03-01', '000')"));
        QVERIFY(f->deliver().ok());
        QCOMPARE(f->rows("000", "select bill_no, shop_code, total from sale_order where bill_no in (7, 8) order by bill_no"),
                 QStringList{"7|004|12.5"});
        QCOMPARE(f->rows("001", "select count(*) from sale_order"), QStringList{"0"});
    }

    // The demo publishes sale_order by its primary key: a branch's order
    // that takes a bill number again, with another date, replaces the one
    // headquarters holds instead of failing on the primary key.
    void branchReusesABillNumber()
    {
        f->hq().execute(QStringLiteral("insert into sale_order (bill_no, bill_date, shop_code, total) "
                                       "values (7, '2024-01-01', '004', 1)"));
        f->site("004").execute(QStringLiteral("insert into sale_order (bill_no, bill_date, shop_code, total) "
                                              "values (7, '2024-03-01', '004', 2)"));
        QVERIFY(f->deliver().ok());
        QCOMPARE(f->rows("000", "select bill_no, convert(varchar(10), bill_date, 120), total from sale_order "
                                "where shop_code = '004'"),
                 QStringList{"7|2024-03-01|2"});
    }

    void directions_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("atHeadquarters");
        QTest::addColumn<QStringList>("atOtherBranch");
        QTest::newRow("0: headquarters to branches") << 0 << QStringList{} << QStringList{};
        QTest::newRow("2: both ways, branch to headquarters") << 2 << QStringList{"b1|from 001"} << QStringList{};
        // One round carries the row over two hops, from 001 to headquarters and on to 002, which
        // subscribes to the same group.
        QTest::newRow("3: all sites through headquarters") << 3 << QStringList{"b1|from 001"} << QStringList{"b1|from 001"};
    }

    // A change at branch 001 of group G01 (subscribers 001, 002, 003).
    void directions()
    {
        QFETCH(int, type);
        QFETCH(QStringList, atHeadquarters);
        QFETCH(QStringList, atOtherBranch);
        setGroupType(QStringLiteral("G01"), type);
        f->site("001").execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('b1', 'from 001')"));
        QVERIFY(f->deliver().ok());
        QCOMPARE(f->rows("000", "select self_code, sp_name from spzlk where self_code = 'b1'"), atHeadquarters);
        QCOMPARE(goods(QStringLiteral("002")), atOtherBranch);
        // 004 does not subscribe to G01, so even type 3 must not take the row there.
        QCOMPARE(goods(QStringLiteral("004")), QStringList{});
    }

    void rowConditionFiltersAndAnUpdateOutOfItDeletes()
    {
        Server::Session &hq = f->hq();
        // The two bills lie on either side of the table's row condition: T1 of 2008-06-01 is left
        // out and T2 of 2010-06-01 goes through.
        hq.execute(QStringLiteral("insert into price_change (bill_no, self_code, old_price, new_price, change_date) "
                                  "values ('T1', 'x', 1, 2, '2008-06-01'), ('T2', 'x', 1, 2, '2010-06-01')"));
        QVERIFY(f->deliver().ok());
        QCOMPARE(f->rows("001", "select bill_no from price_change order by bill_no"), QStringList{"T2"});
        // The row still exists at headquarters but no longer meets the condition, so the update
        // has to arrive as a deletion. Otherwise 001 would keep a version with the outdated date.
        hq.execute(QStringLiteral("update price_change set change_date = '2008-01-01' where bill_no = 'T2'"));
        QVERIFY(f->deliver().ok());
        QCOMPARE(f->rows("001", "select count(*) from price_change"), QStringList{"0"});
    }

    void disabledTablesAndGroupsAreNotDelivered()
    {
        f->hq().execute(QStringLiteral("update pub_table set enabled = 0 where tablename = 'supplier'"));
        f->hq().execute(QStringLiteral("insert into supplier (cbs_code, cbs_name) values ('S9', 'x')"));
        f->hq().execute(QStringLiteral("update pub_group set status = 0 where group_no = 'G01'"));
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('d1', 'x')"));
        // The round reports success although nothing arrives: a change held back by the
        // catalogue's switches is not a failure.
        QVERIFY(f->deliver().ok());
        QCOMPARE(f->rows("001", "select count(*) from supplier"), QStringList{"0"});
        QCOMPARE(goods(QStringLiteral("001")), QStringList{});
    }

    // A hand-made change row that delivery cannot read is recorded with
    // its reason at the target, never run, and the round says so (exit
    // code 1); the changes after it go on.
    void unreadableChangeIsRecordedNotRun_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("reason");
        QTest::newRow("condition that is not a key") << "D" << "self_code='x' or 1=1"
                                                     << "Unreadable key condition \"self_code='x' or 1=1\": and expected "
                                                        "at offset 14.";
        QTest::newRow("unknown operation") << "X" << " 1=1  and self_code='keep'"
                                           << "Unknown operation \"X\": I, U or D expected.";
        QTest::newRow("key past 64 bits")
            << "U" << "self_code=123456789012345678901"
            << "Unreadable key condition \"self_code=123456789012345678901\": a number that can be read exactly "
               "(not 123456789012345678901) expected at offset 10.";
    }

    void unreadableChangeIsRecordedNotRun()
    {
        QFETCH(QString, operation);
        QFETCH(QString, key);
        QFETCH(QString, reason);
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('keep', 'x')"));
        f->hq().execute(QStringLiteral("insert into sys_change (tablename, operation, keywhere, change_time) values "
                                       "('spzlk', ?, ?, '2009-05-01 13:04:05.120')"),
                        {operation, key});
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('after', 'y')"));
        const Sync::RoundReport report = f->deliver();
        QVERIFY(report.failedSites.isEmpty());
        QCOMPARE(report.refused, 3); // once for each subscriber
        QVERIFY(!report.ok());
        QCOMPARE(goods(QStringLiteral("001")), (QStringList{"after|y", "keep|x"}));
        QCOMPARE(f->rows("001", "select operation, keywhere, source_row, convert(varchar(23), change_time, 121) "
                                "from sync_conflict"),
                 QStringList{(QStringList{operation, key, reason, "2009-05-01 13:04:05.120"}).join(u'|')});
    }

    void anUnreachableSiteDoesNotStopTheOthers()
    {
        f->unreachable(QStringLiteral("002"));
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('u1', 'x')"));
        const Sync::RoundReport failed = f->deliver();
        QCOMPARE(failed.failedSites, QStringList{"002"});
        QCOMPARE(goods(QStringLiteral("001")), QStringList{"u1|x"});
        QCOMPARE(goods(QStringLiteral("003")), QStringList{"u1|x"});
        f->reachable(QStringLiteral("002"));
        QVERIFY(f->deliver().ok());
        QCOMPARE(goods(QStringLiteral("002")), QStringList{"u1|x"});
    }

    // Sites are delivered in parallel: a branch that keeps the agent
    // waiting (its database locked by another writer) holds the others
    // back no more than it holds itself, and gets its changes once free.
    void aSlowSiteDoesNotHoldTheOthersBack()
    {
        QVERIFY(f->deliver().ok());
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('p1', 'x')"));
        Server::Session writer(DemoServer::branchFolder(f->hqFolder(), QStringLiteral("002")), QStringLiteral("zndata"));
        writer.beginTransaction();
        writer.execute(QStringLiteral("insert into supplier (cbs_code, cbs_name) values ('lock', 'x')"));
        Sync::AgentOptions options;
        options.jobs = 4;
        std::atomic<bool> done{false};
        Sync::RoundReport report;
        std::thread agent([&] {
            report = f->deliver(options);
            done = true;
        });
        QElapsedTimer timer;
        timer.start();
        while ((goods("001").isEmpty() || goods("003").isEmpty()) && timer.elapsed() < 30000)
            QTest::qWait(20);
        const bool othersFirst = !done;
        writer.rollback();
        agent.join();
        QCOMPARE(goods("001"), QStringList{"p1|x"});
        QCOMPARE(goods("003"), QStringList{"p1|x"});
        QVERIFY(othersFirst);
        QVERIFY(report.ok());
        QCOMPARE(goods("002"), QStringList{"p1|x"});
    }

    // A branch whose server takes the connection and then answers no more
    // (stopped with SIGSTOP: the kernel still accepts for it) fails its link
    // after the timeout, before its login or in the middle of a batch; the
    // round ends and the other branches have their changes. Once it answers
    // again, it gets the rest, each change once.
    void aServerThatStopsAnsweringFailsAlone_data()
    {
        QTest::addColumn<bool>("midBatch"); // stopped after its first batch, else before the round
        QTest::newRow("before its login") << false;
        QTest::newRow("in the middle of a batch") << true;
    }

    void aServerThatStopsAnsweringFailsAlone()
    {
        QFETCH(bool, midBatch);
        if (!f->served())
            QSKIP("a server that stops answering needs the branches served (HQ_SYNC_SITES=served)");
        QVERIFY(f->deliver().ok());
        for (const char *code : {"s1", "s2", "s3"})
            f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values (?, 'x')"), {QLatin1String(code)});
        const pid_t stopped = pid_t(f->server(QStringLiteral("002"))->pid());
        Sync::AgentOptions options;
        options.jobs = 4;
        options.timeouts = {2, 2};
        if (midBatch) {
            options.sites = QStringList{"002"};
            options.batchSize = 1;
            options.beforeBatch = [stopped, batches = 0]() mutable {
                if (++batches == 2)
                    ::kill(stopped, SIGSTOP);
            };
        } else {
            ::kill(stopped, SIGSTOP);
        }
        QElapsedTimer timer;
        timer.start();
        QStringList errors;
        const Sync::RoundReport report = f->deliver(options, &errors);
        const qint64 took = timer.elapsed();
        ::kill(stopped, SIGCONT);
        QCOMPARE(report.failedSites, QStringList{"002"});
        QVERIFY2(took < 30000, qPrintable(QStringLiteral("%1 ms: %2").arg(took).arg(errors.join(u'\n'))));
        if (midBatch) {
            QCOMPARE(goods("002"), QStringList{"s1|x"});
        } else {
            QCOMPARE(goods("001"), (QStringList{"s1|x", "s2|x", "s3|x"}));
            QCOMPARE(goods("003"), (QStringList{"s1|x", "s2|x", "s3|x"}));
        }
        QVERIFY(f->deliver().ok());
        QCOMPARE(goods("002"), (QStringList{"s1|x", "s2|x", "s3|x"}));
    }

    // A second agent delivers the same link between the first one's listing
    // of a batch and its transaction: the first goes on after what the
    // second applied, and every change reaches the branch once.
    void twoAgentsApplyEachChangeOnce()
    {
        for (int i = 0; i < 5; ++i)
            f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('t%1', 'x')").arg(i));
        int applied = 0;
        Sync::AgentOptions second;
        second.sites = QStringList{"001"};
        // The copy in first keeps the reference to the same counter, so applied counts the changes
        // of both agents together.
        second.afterChange = [&](qint64) { ++applied; };
        Sync::AgentOptions first = second;
        // With two changes to a batch, the first agent has listed just a part of the five when the
        // second one delivers them all.
        first.batchSize = 2;
        bool raced = false;
        first.beforeBatch = [&] {
            // The hook can run again for a later batch. The flag lets the second agent in once and
            // also proves afterwards that the race took place.
            if (std::exchange(raced, true))
                return;
            // A failing check in here leaves the lambda and not the test, so the first agent would
            // still go on with its batch.
            QVERIFY(f->deliver(second).ok());
            QCOMPARE(applied, 5);
        };
        QVERIFY(f->deliver(first).ok());
        QVERIFY(raced);
        // Still five: had the first agent gone on to apply the two changes it had listed, the
        // counter would stand at seven or more.
        QCOMPARE(applied, 5);
        QCOMPARE(goods(QStringLiteral("001")).size(), 5);
    }

    void siteFilterAndDryRun()
    {
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('f1', 'x')"));
        Sync::AgentOptions dry;
        dry.dryRun = true;
        // One inserted row counts three times, once for each subscriber of G01, although nothing
        // is written.
        QCOMPARE(f->deliver(dry).changes, 3);
        QCOMPARE(goods(QStringLiteral("001")), QStringList{});
        Sync::AgentOptions one;
        one.sites = QStringList{"002"};
        // 002 gets the row now, so the dry run did not mark the change as delivered. 001 stays
        // empty because the filter leaves it out.
        QVERIFY(f->deliver(one).ok());
        QCOMPARE(goods(QStringLiteral("001")), QStringList{});
        QCOMPARE(goods(QStringLiteral("002")), QStringList{"f1|x"});
    }

    void retentionPurgesWhatEverySubscriberHas()
    {
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('r1', 'x')"));
        // Makes the change of r1 older than the retention period. It has to run before r2 is
        // inserted, since it sets the time of the whole log.
        f->hq().execute(QStringLiteral("update sys_change set change_time = '2000-01-01'"));
        Sync::AgentOptions one;
        one.sites = QStringList{"001"};
        QVERIFY(f->deliver(one).ok()); // 002 and 003 were not reached: nothing purged
        QCOMPARE(f->rows("000", "select count(*) from sys_change"), QStringList{"1"});
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('r2', 'new')"));
        // This round brings r1 to 002 and 003 as well. With that each subscriber has it, and its
        // old change can be purged.
        QVERIFY(f->deliver().ok());
        // The old change is gone, the new one is kept for the retention period.
        QCOMPARE(f->rows("000", "select keywhere from sys_change"), QStringList{" 1=1  and self_code='r2'"});
    }

    // A site row that reaches headquarters' database, or the database of
    // another site, is refused with both named, before anything is written
    // there; the other sites go on.
    void sitesThatAreNotWhatTheySeem_data()
    {
        QTest::addColumn<QString>("site");       // whose row is changed
        QTest::addColumn<QString>("dataSource"); // its new Data Source, relative to headquarters' folder
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("headquarters' own folder")
            << "004" << "." << QStringList{"site 004: refused, nothing delivered to or from it: its connection string "
                                           "reaches the database of headquarters (000): embedded %1 database zndata"};
        QTest::newRow("headquarters through a path of its own")
            << "004" << "sites/../." << QStringList{"site 004: refused, nothing delivered to or from it: its connection "
                                                    "string reaches the database of headquarters (000): embedded %1 "
                                                    "database zndata"};
        QTest::newRow("another site's folder")
            << "004" << "sites/001"
            << QStringList{"site 004: refused, nothing delivered to or from it: its connection string reaches the "
                           "database of site 001: embedded %1/sites/001 database zndata",
                           "site 001: refused, nothing delivered to or from it: its connection string reaches the "
                           "database of site 004: embedded %1/sites/001 database zndata"};
        QTest::newRow("another site's folder through a link")
            << "004" << "link001"
            << QStringList{"site 004: refused, nothing delivered to or from it: its connection string reaches the "
                           "database of site 001: embedded %1/sites/001 database zndata",
                           "site 001: refused, nothing delivered to or from it: its connection string reaches the "
                           "database of site 004: embedded %1/sites/001 database zndata"};
    }

    void sitesThatAreNotWhatTheySeem()
    {
        QFETCH(QString, site);
        QFETCH(QString, dataSource);
        QFETCH(QStringList, errors);
        QVERIFY(QFile::link(DemoServer::branchFolder(f->hqFolder(), QStringLiteral("001")),
                            QDir(f->hqFolder()).filePath(QStringLiteral("link001"))));
        QString connection = QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=zndata").arg(dataSource);
        QString identity = QFileInfo(f->hqFolder()).canonicalFilePath();
        if (f->served() && dataSource.startsWith(QLatin1String("sites/001"))) {
            // Another site's server: its connection string as sub_site has it.
            connection = f->siteConnection(QStringLiteral("001"));
            identity = Sync::configuredIdentity(connection, {});
            for (QString &e : errors)
                e.replace(QLatin1String("embedded %1/sites/001 database zndata"), QLatin1String("%1"));
        } else if (f->served() && dataSource == u"link001") {
            QSKIP("a link to another site's folder: served branches are not reached by their folders");
        }
        f->hq().execute(QStringLiteral("update sub_site set conn_str = ? where bm_code = ?"), {connection, site});
        const QStringList hqTriggers = f->rows("000", "select name from sysobjects where type = 'TR' order by name");
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('s1', 'x')"));
        QStringList lines;
        const Sync::RoundReport report = f->deliver({}, &lines);
        QStringList expected;
        for (const QString &e : errors)
            expected << e.arg(identity);
        QCOMPARE(lines, expected);
        QCOMPARE(report.failedSites.size(), errors.size());
        // Nothing of headquarters was taken for the site's: its triggers
        // stay, and so after the site is unsubscribed.
        QCOMPARE(f->rows("000", "select count(*) from sysobjects where name = 'sync_capture'"), QStringList{"0"});
        f->hq().execute(QStringLiteral("delete from sub_bm where bm_code = ?"), {site});
        f->deliver();
        QCOMPARE(f->rows("000", "select name from sysobjects where type = 'TR' order by name"), hqTriggers);
        QCOMPARE(goods(QStringLiteral("002")), QStringList{"s1|x"});
    }

    // Changes of a group or table that is switched off for a while wait at
    // the site while another group keeps its link going, are kept by
    // retention meanwhile, and arrive once it is on again.
    void switchedOffGroupOrTableWaits_data()
    {
        QTest::addColumn<QString>("off");
        QTest::addColumn<QString>("on");
        QTest::newRow("group") << "update pub_group set status = 0 where group_no = 'G01'"
                               << "update pub_group set status = 1 where group_no = 'G01'";
        QTest::newRow("table") << "update pub_table set enabled = 0 where tablename = 'spzlk'"
                               << "update pub_table set enabled = 1 where tablename = 'spzlk'";
    }

    void switchedOffGroupOrTableWaits()
    {
        QFETCH(QString, off);
        QFETCH(QString, on);
        Server::Session &hq = f->hq();
        // goods_class in a group of its own, to 001 only: the link 000 -> 001 goes on.
        hq.execute(QStringLiteral("insert into pub_group (group_no, group_name, status, type) values ('G03', 'x', 1, 0)"));
        hq.execute(QStringLiteral("update pub_table set group_no = 'G03' where tablename = 'goods_class'"));
        hq.execute(QStringLiteral("insert into sub_bm (bm_code, group_no) values ('001', 'G03')"));
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('s1', 'before')"));
        hq.execute(off);
        hq.execute(QStringLiteral("insert into goods_class (class_code, class_name) values ('c1', 'x')"));
        hq.execute(QStringLiteral("update sys_change set change_time = '2000-01-01'"));
        QVERIFY(f->deliver().ok());
        QCOMPARE(f->rows("001", "select class_code from goods_class where class_code = 'c1'"), QStringList{"c1"});
        QCOMPARE(goods(QStringLiteral("001")), QStringList{});
        QCOMPARE(f->rows("001", "select tablename, reason from sync_held"), QStringList{"spzlk|off"});
        QCOMPARE(f->rows("000", "select count(*) from sys_change where tablename = 'spzlk'"), QStringList{"1"});
        hq.execute(on);
        QVERIFY(f->deliver().ok());
        for (const char *code : {"001", "002", "003"})
            QCOMPARE(goods(QLatin1String(code)), QStringList{"s1|before"});
        QCOMPARE(f->rows("001", "select count(*) from sync_held"), QStringList{"0"});
        QVERIFY(f->deliver().ok()); // delivered everywhere: now it goes
        QCOMPARE(f->rows("000", "select count(*) from sys_change"), QStringList{"0"});
    }

    // A site switched off in sub_site, or left without a row there, keeps
    // what it has not received at its sources, whatever their retention,
    // until it is on again or the administrator forgets it.
    void siteThatIsOffKeepsItsChanges_data()
    {
        QTest::addColumn<QString>("off");
        QTest::addColumn<QString>("on");
        QTest::addColumn<bool>("forget");
        QTest::addColumn<QStringList>("goodsAfter"); // at 002
        const QString switchOff = QStringLiteral("update sub_site set enabled = 0 where bm_code = '002'");
        const QString switchOn = QStringLiteral("update sub_site set enabled = 1 where bm_code = '002'");
        const QString dropRow = QStringLiteral("delete from sub_site where bm_code = '002'");
        const QString putRow = QStringLiteral("insert into sub_site (bm_code, bm_name, conn_str, enabled) values "
                                              "('002', 'x', ?, 1)");
        QTest::newRow("switched off") << switchOff << switchOn << false << QStringList{"s1|x", "s2|y"};
        QTest::newRow("no row") << dropRow << putRow << false << QStringList{"s1|x", "s2|y"};
        QTest::newRow("switched off, then forgotten") << switchOff << switchOn << true << QStringList{"s2|y"};
        QTest::newRow("no row, then forgotten") << dropRow << putRow << true << QStringList{"s2|y"};
    }

    void siteThatIsOffKeepsItsChanges()
    {
        QFETCH(QString, off);
        QFETCH(QString, on);
        QFETCH(bool, forget);
        QFETCH(QStringList, goodsAfter);
        Server::Session &hq = f->hq();
        hq.execute(off);
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('s1', 'x')"));
        hq.execute(QStringLiteral("update sys_change set change_time = '2000-01-01'"));
        Sync::AgentOptions quiet;
        QStringList notes;
        {
            Sync::AgentOptions options;
            options.hqConnection = f->hqConnection();
            Sync::Agent agent(options);
            agent.setLog([&notes](const QString &line) { notes << line; });
            agent.runOnce();
        }
        QVERIFY2(notes.filter(QStringLiteral("site 002: ")).filter(QStringLiteral("1 changes of 000 are kept for it "
                                                                                   "(hqsync --forget 002 drops them)"))
                         .size() == 1,
                 qPrintable(notes.join(u'\n')));
        QCOMPARE(goods(QStringLiteral("001")), QStringList{"s1|x"});
        QCOMPARE(f->rows("000", "select count(*) from sys_change"), QStringList{"1"});
        if (forget) {
            const QStringList lines = Sync::Administration(f->hqConnection(), QStringLiteral("000")).forget("002");
            QCOMPARE(lines.size(), 1);
            f->deliver(quiet);
            QCOMPARE(f->rows("000", "select count(*) from sys_change"), QStringList{"0"});
        }
        hq.execute(on, on.contains(u'?') ? QVariantList{f->siteConnection(QStringLiteral("002"))} : QVariantList{});
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('s2', 'y')"));
        QVERIFY(f->deliver(quiet).ok());
        QCOMPARE(goods(QStringLiteral("002")), goodsAfter);
        QCOMPARE(f->rows("000", "select count(*) from sync_forgotten"), QStringList{"0"});
    }

    // What waits at a site that is on, for a group switched off for good,
    // is dropped by the administrator, and retention goes on.
    void forgetDropsWhatAnOffGroupLeftWaiting()
    {
        Server::Session &hq = f->hq();
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('s1', 'x')"));
        hq.execute(QStringLiteral("update pub_table set enabled = 0 where tablename = 'spzlk'"));
        hq.execute(QStringLiteral("update sys_change set change_time = '2000-01-01'"));
        QVERIFY(f->deliver().ok());
        QCOMPARE(f->rows("001", "select tablename from sync_held"), QStringList{"spzlk"});
        Sync::Administration admin(f->hqConnection(), QStringLiteral("000"));
        QCOMPARE(admin.forget("001"), QStringList{"site 001: 1 changes of spzlk from 000 dropped"});
        QVERIFY_THROWS_EXCEPTION(Exception, admin.forget("001")); // nothing waits any more
        QCOMPARE(f->rows("001", "select count(*) from sync_held"), QStringList{"0"});
        admin.forget("002");
        admin.forget("003");
        QVERIFY(f->deliver().ok());
        QCOMPARE(f->rows("000", "select count(*) from sys_change"), QStringList{"0"});
        hq.execute(QStringLiteral("update pub_table set enabled = 1 where tablename = 'spzlk'"));
        QVERIFY(f->deliver().ok());
        QCOMPARE(goods(QStringLiteral("001")), QStringList{});
    }

    // On SQL Server an identity value taken by a transaction that commits
    // late is below one already delivered. The agent remembers the ids it
    // did not see and delivers a change that turns up there once, as long
    // as it turns up within the hour.
    void changeCommittedLateBelowTheMark_data()
    {
        QTest::addColumn<QString>("seen"); // when the gap was first seen
        QTest::addColumn<QStringList>("goodsAfter");
        QTest::newRow("within the hour") << QString() << QStringList{"g1|x", "g2|late", "g3|x"};
        QTest::newRow("after the hour") << "2000-01-01" << QStringList{"g1|x", "g3|x"};
    }

    void changeCommittedLateBelowTheMark()
    {
        QFETCH(QString, seen);
        QFETCH(QStringList, goodsAfter);
        Server::Session &hq = f->hq();
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('g1', 'x')"));
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('g2', 'late')"));
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('g3', 'x')"));
        // #2 is not committed yet when the agent reads: it sees 1 and 3.
        const QStringList late = f->rows("000", "select id, tablename, operation, keywhere, "
                                                "convert(varchar(23), change_time, 121) from sys_change where id = 2");
        QCOMPARE(late.size(), 1);
        hq.executeNative(QStringLiteral("DELETE FROM sys_change WHERE id = 2"));
        Sync::AgentOptions one;
        one.sites = QStringList{"001"};
        QVERIFY(f->deliver(one).ok());
        QCOMPARE(goods(QStringLiteral("001")), (QStringList{"g1|x", "g3|x"}));
        QCOMPARE(f->rows("001", "select last_id from sync_applied"), QStringList{"3"});
        QCOMPARE(f->rows("001", "select first_id, last_id from sync_gap"), QStringList{"2|2"});
        if (!seen.isEmpty())
            f->site("001").execute(QStringLiteral("update sync_gap set seen_time = ?"), {seen});
        // Now it commits, below the change delivered after it.
        const QStringList cells = late.first().split(u'|');
        hq.executeNative(QStringLiteral("INSERT INTO sys_change (id, tablename, operation, keywhere, change_time) "
                                        "VALUES (2, ?, ?, ?, ?)"),
                         {cells.at(1), cells.at(2), cells.at(3), cells.at(4)});
        QList<qint64> applied;
        one.afterChange = [&applied](qint64 id) { applied << id; };
        QVERIFY(f->deliver(one).ok());
        QVERIFY(f->deliver(one).ok());
        QCOMPARE(goods(QStringLiteral("001")), goodsAfter);
        QCOMPARE(applied, seen.isEmpty() ? QList<qint64>{2} : QList<qint64>{});
        QCOMPARE(f->rows("001", "select count(*) from sync_gap"), QStringList{"0"});
        QCOMPARE(f->rows("001", "select last_id from sync_applied"), QStringList{"3"});
    }

    // However many ids a source never showed, a site keeps 1,000 gaps of
    // it: the oldest go first.
    void gapsAreBounded()
    {
        const auto site = Sync::openSite(QStringLiteral("001"),
                                         QStringLiteral("Provider=Embedded;Data Source=sites/001;Initial Catalog=zndata"),
                                         f->hqFolder());
        Sync::AgentTables::ensure(*site->provider());
        QList<Sync::Gap> gaps;
        const QDateTime start = QDateTime::currentDateTime().addSecs(-2000);
        for (int i = 0; i < 1001; ++i)
            gaps.append({2 * i + 1, 2 * i + 1, start.addSecs(i)});
        Sync::Progress::addGaps(*site->provider(), QStringLiteral("000"), gaps);
        QCOMPARE(f->rows("001", "select count(*), min(first_id) from sync_gap"), QStringList{"1000|3"});
    }

    void passwordInTheSiteTableIsRefused()
    {
        f->hq().execute(QStringLiteral("update sub_site set conn_str = 'Provider=ODBC;DSN=x;PWD=secret' where bm_code = '003'"));
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('p1', 'x')"));
        // The entry of 003 fails that site alone: 001 gets its row in the same round.
        const Sync::RoundReport report = f->deliver();
        QCOMPARE(report.failedSites, QStringList{"003"});
        QCOMPARE(goods(QStringLiteral("001")), QStringList{"p1|x"});
    }
};

// Needs no window system, as this main creates a QCoreApplication. The moc output is included
// after the class because it needs the full definition.
QTEST_GUILESS_MAIN(TstDelivery)
#include "tst_delivery.moc"
