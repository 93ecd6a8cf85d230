// How many changes of a table wait at headquarters for each site, read from
// the agent's records at the sites, on the demo chain.

#include "syncfixture.h"

#include "sync/waitingchanges.h"

#include "platform/core/exception.h"
#include "platform/data/provider.h"

#include <QDir>

// Checks the number of changes that sites have yet to receive, by running waitingChanges() against
// a fresh demo chain for each test. The tests add rows at headquarters, deliver some of them or
// alter the routing tables, and compare the result as short strings built by counts(). A site's
// count follows from the last change that its own sync_applied table records for source 000. Sites
// that cannot be read are examined through waiting() directly, because their problem and detail do
// not appear in those strings.
Q_DECLARE_METATYPE(Sync::WaitingProblem)

class TstWaitingChanges : public QObject
{
    Q_OBJECT

private:
    // Valid only between init() and cleanup(), which QTest runs around each data row too, so a
    // site broken by one row is whole again for the next. The helpers below use it unchecked.
    std::unique_ptr<SyncFixture> f;

    QList<Sync::WaitingSite> waiting(const QString &table)
    {
        const std::unique_ptr<Data::Provider> hq = Data::Provider::create(f->hqConnection());
        Sync::WaitingOptions options;
        // Embedded sites have relative folders in their connection strings, and these are resolved
        // against the headquarters folder.
        options.baseFolder = f->hqFolder();
        return Sync::waitingChanges(*hq, table, options);
    }
    // "code|name|count" per site; a site without a count shows "?".
    QStringList counts(const QString &table)
    {
        QStringList out;
        // The count is optional, so it is tested before it is read; a site that failed thus
        // differs from one where 0 changes wait.
        for (const Sync::WaitingSite &site : waiting(table))
            out << QStringLiteral("%1|%2|%3").arg(site.code, site.name,
                                                  site.count ? QString::number(*site.count) : QStringLiteral("?"));
        return out;
    }
    void newGoods(const QString &code)
    {
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values (?, 'x')"), {code});
    }
    void newSupplier(const QString &code)
    {
        f->hq().execute(QStringLiteral("insert into supplier (cbs_code, cbs_name) values (?, 'x')"), {code});
    }

private Q_SLOTS:
    void init() { f = std::make_unique<SyncFixture>(); }
    void cleanup() { f.reset(); }

    // No site has received anything: every change of the table waits, the
    // other tables' changes do not count, and only the subscribers of the
    // table's group are listed (004 takes G02 only, 005 nothing).
    void beforeAnyDeliveryEveryChangeWaits()
    {
        newGoods(QStringLiteral("w1"));
        newSupplier(QStringLiteral("s1"));
        newGoods(QStringLiteral("w2"));
        QCOMPARE(counts(QStringLiteral("spzlk")), (QStringList{"001|东门店|2", "002|华强北店|2", "003|南山店|2"}));
        QCOMPARE(counts(QStringLiteral("supplier")), (QStringList{"001|东门店|1", "002|华强北店|1", "003|南山店|1"}));
        // A site with nothing to receive is still listed, with 0, as long as it subscribes to the
        // table's group.
        QCOMPARE(counts(QStringLiteral("goods_class")), (QStringList{"001|东门店|0", "002|华强北店|0", "003|南山店|0"}));
        // Counting wrote nothing at the sites: they still have no records.
        QCOMPARE(f->rows("001", "select OBJECT_ID('sync_applied')"), QStringList{""});
    }

    // After a delivery to one site, that site waits only for what came
    // since; its record of another source does not count for headquarters.
    void afterADeliveryToOneSite()
    {
        newGoods(QStringLiteral("w1"));
        newSupplier(QStringLiteral("s1"));
        newGoods(QStringLiteral("w2"));
        Sync::AgentOptions one;
        one.sites = QStringList{"002"};
        QVERIFY(f->deliver(one).ok());
        // Site 001 has had no delivery, so the table is made by hand. It then exists without a row
        // for source 000, which must count the same as no table at all.
        f->site("001").execute(QStringLiteral("create table sync_applied (source varchar(20) not null primary key, "
                                              "last_id int not null, applied_time datetime not null)"));
        // The high last_id makes a mix-up visible: if the source were ignored, 999 would put every
        // change behind the site and its count would be 0.
        f->site("001").execute(QStringLiteral("insert into sync_applied values ('004', 999, getdate())"));
        newSupplier(QStringLiteral("s2"));
        newGoods(QStringLiteral("w3"));
        // Site 002 received the first three changes, w1, s1 and w2, so only w3 waits there, while
        // the other two sites wait for all three goods. The supplier s2 lies between them and must
        // not be counted.
        QCOMPARE(counts(QStringLiteral("spzlk")), (QStringList{"001|东门店|3", "002|华强北店|1", "003|南山店|3"}));
        QCOMPARE(counts(QStringLiteral("supplier")), (QStringList{"001|东门店|2", "002|华强北店|1", "003|南山店|2"}));
        QVERIFY(f->deliver().ok());
        QCOMPARE(counts(QStringLiteral("spzlk")), (QStringList{"001|东门店|0", "002|华强北店|0", "003|南山店|0"}));
    }

    // A delivery cut into batches is counted to the last batch it committed.
    void partOfAStoppedDelivery()
    {
        for (int i = 0; i < 5; ++i)
            newGoods(QStringLiteral("b%1").arg(i));
        Sync::AgentOptions stopped;
        stopped.sites = QStringList{"003"};
        // Five changes make batches of 2, 2 and 1. The exception comes at the third change, in the
        // second batch, which is not committed; two changes are in and three still wait.
        stopped.batchSize = 2;
        int applied = 0;
        stopped.afterChange = [&applied](qint64) {
            if (++applied == 3)
                throw Exception(QStringLiteral("stopped"));
        };
        // The exception does not come out of deliver(); it shows in the result.
        QVERIFY(!f->deliver(stopped).ok());
        QCOMPARE(counts(QStringLiteral("spzlk")), (QStringList{"001|东门店|5", "002|华强北店|5", "003|南山店|3"}));
    }

    // A site that the agent is writing to is counted from what it has
    // committed; reading it neither waits for the writer nor writes itself.
    void aSiteInTheMiddleOfADelivery()
    {
        newGoods(QStringLiteral("m1"));
        QVERIFY(f->deliver().ok());
        newGoods(QStringLiteral("m2"));
        newGoods(QStringLiteral("m3"));
        Server::Session &writer = f->site("002");
        // Stays open while the counts are taken, so that they are read beside an unfinished write.
        writer.beginTransaction();
        // Moves the record past m2 and m3 without a commit. A reader that saw it would report 0
        // for site 002 instead of 2.
        writer.execute(QStringLiteral("update sync_applied set last_id = last_id + 2 where source = '000'"));
        QCOMPARE(counts(QStringLiteral("spzlk")), (QStringList{"001|东门店|2", "002|华强北店|2", "003|南山店|2"}));
        // Ends the transaction before cleanup() takes the fixture away, and leaves the site's
        // record as it was.
        writer.rollback();
    }

    void routing_data()
    {
        QTest::addColumn<QString>("catalogueChange");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("listed");
        const QStringList all{"001|东门店|1", "002|华强北店|1", "003|南山店|1"};
        QTest::newRow("the name in another case") << QString() << "SPZLK" << all;
        // Types 2 and 3 both send from headquarters to the sites, so the list stays the same; type
        // 1 in a later row does not, and empties it.
        QTest::newRow("both ways") << "update pub_group set type = 2 where group_no = 'G01'" << "spzlk" << all;
        QTest::newRow("all sites") << "update pub_group set type = 3 where group_no = 'G01'" << "spzlk" << all;
        QTest::newRow("to headquarters only") << "update pub_group set type = 1 where group_no = 'G01'" << "spzlk"
                                              << QStringList{};
        QTest::newRow("group switched off") << "update pub_group set status = 0 where group_no = 'G01'" << "spzlk"
                                            << QStringList{};
        QTest::newRow("table switched off") << "update pub_table set enabled = 0 where tablename = 'spzlk'" << "spzlk"
                                            << QStringList{};
        // The table belongs to no group, so it has no subscribers, and the result is an empty list
        // and not an error.
        QTest::newRow("table of no group") << QString() << "sys_config" << QStringList{};
        // Headquarters, code 000, does not wait for its own changes and is left out even when it
        // subscribes.
        QTest::newRow("headquarters among the subscribers")
            << "insert into sub_bm (bm_code, group_no) values ('000', 'G01')" << "spzlk" << all;
    }

    void routing()
    {
        QFETCH(QString, catalogueChange);
        QFETCH(QString, table);
        QFETCH(QStringList, listed);
        // Added before the catalogue is altered, so the change is recorded under the original
        // routing and only the later count sees the new one.
        newGoods(QStringLiteral("r1"));
        if (!catalogueChange.isEmpty())
            f->hq().execute(catalogueChange);
        QCOMPARE(counts(table), listed);
    }

    void siteThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("siteChange"); // on 002's sub_site row
        QTest::addColumn<bool>("folderGone");
        QTest::addColumn<Sync::WaitingProblem>("problem");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("detailHas");
        QTest::newRow("server folder gone") << QString() << true << Sync::WaitingProblem::Unreachable << "华强北店"
                                            << "does not exist";
        QTest::newRow("no such database")
            << "update sub_site set conn_str = 'Provider=Embedded;Data Source=sites/002;Initial Catalog=nosuch' "
               "where bm_code = '002'"
            << false << Sync::WaitingProblem::Unreachable << "华强北店" << "Cannot open database";
        QTest::newRow("password variable not set")
            << "update sub_site set conn_str = 'Provider=ODBC;DSN=x;PWD=${HQ_SITE_002_PWD}' where bm_code = '002'"
            << false << Sync::WaitingProblem::Unreachable << "华强北店" << "HQ_SITE_002_PWD";
        QTest::newRow("password in the site table")
            << "update sub_site set conn_str = 'Provider=ODBC;DSN=x;PWD=secret' where bm_code = '002'" << false
            << Sync::WaitingProblem::Unreachable << "华强北店" << "holds a password";
        QTest::newRow("no sub_site row") << "delete from sub_site where bm_code = '002'" << false
                                         << Sync::WaitingProblem::NoSiteRow << "" << "";
        QTest::newRow("switched off") << "update sub_site set enabled = 0 where bm_code = '002'" << false
                                      << Sync::WaitingProblem::Disabled << "华强北店" << "";
    }

    // One site that cannot be read is reported with its reason, never with
    // a count, and the others are counted.
    void siteThatCannotBeRead()
    {
        QFETCH(QString, siteChange);
        QFETCH(bool, folderGone);
        QFETCH(Sync::WaitingProblem, problem);
        QFETCH(QString, name);
        QFETCH(QString, detailHas);
        if (siteChange.contains(QLatin1String("${HQ_SITE_002_PWD}")))
            qunsetenv("HQ_SITE_002_PWD");
        newGoods(QStringLiteral("u1"));
        if (!siteChange.isEmpty())
            f->hq().execute(siteChange);
        if (folderGone) {
            f->unreachable(QStringLiteral("002"));
            if (f->served())
                detailHas = QStringLiteral("[FreeTDS]"); // the driver's words for a server that does not answer
        }
        const QList<Sync::WaitingSite> sites = waiting(QStringLiteral("spzlk"));
        QCOMPARE(sites.size(), 3);
        const Sync::WaitingSite &broken = sites.at(1);
        QCOMPARE(broken.code, QStringLiteral("002"));
        QCOMPARE(broken.name, name);
        QCOMPARE(broken.problem, problem);
        QVERIFY(!broken.count);
        QVERIFY2(detailHas.isEmpty() ? broken.detail.isEmpty() : broken.detail.contains(detailHas),
                 qPrintable(broken.detail));
        QVERIFY(!broken.detail.contains(QLatin1String("secret")));
        for (const int i : {0, 2}) {
            QCOMPARE(sites.at(i).problem, Sync::WaitingProblem::None);
            QCOMPARE(sites.at(i).count, std::optional<qint64>(1));
        }
        // Reading opened nothing at the missing site.
        if (folderGone && !f->served())
            QVERIFY(!QDir(DemoServer::branchFolder(f->hqFolder(), QStringLiteral("002"))).exists());
    }
};

QTEST_GUILESS_MAIN(TstWaitingChanges)
#include "tst_waitingchanges.moc"
