// The capture triggers that the agent installs at the branches that are the
// source of links: a group saved at headquarters only, the agent's rounds,
// the embedded servers of the demo chain.

#include "syncfixture.h"

#include "capture/capturetrigger.h"

#include "platform/data/tadoconnection.h"

// Runs the sync agent against a demo chain that is new for each test and checks how it keeps
// capture triggers at the branches in line with what headquarters publishes. A test stores group
// G09 at headquarters, runs one agent round to get the triggers to 001 and 005, changes something
// at a site, and runs another round. The result is read from three places: the agent's own output
// lines, the system tables of the site, and the rows that a later purchase leaves in sys_change or
// at headquarters. The order matters, as a purchase is captured only if it is inserted after the
// round that installs the trigger.
class TstBranchCapture : public QObject
{
    Q_OBJECT

private:
    // Set by init() and gone after cleanup(), so it is null while a _data function runs: Qt Test
    // calls those before init(). Helpers that a _data function needs must not touch it, which is
    // why replacedTrigger() is static.
    std::unique_ptr<SyncFixture> f;

    // What one agent run returned and said. Progress and error lines share one list in the order
    // they came, so a test can look for an install and a failure in the same place.
    struct Round
    {
        Sync::RoundReport report;
        QStringList lines;
    };

    // Makes a new Agent for each call, so a second round does not lean on the first one's object
    // but on what it finds in the databases. With dryRun the agent says what it would do.
    Round round(bool dryRun = false)
    {
        Sync::AgentOptions options;
        options.hqConnection = f->hqConnection();
        options.dryRun = dryRun;
        Sync::Agent agent(options);
        Round done;
        agent.setProgress([&done](const QString &line) { done.lines << line; });
        agent.setError([&done](const QString &line) { done.lines << line; });
        done.report = agent.runOnce();
        return done;
    }

    // Group G09, type `type`, purchase_order and purchase_detail (no trigger
    // at any site yet), subscribed by 001 and 005 — stored and with its
    // triggers installed at headquarters, as the copy window saves it.
    void publishPurchases(int type)
    {
        Server::Session &hq = f->hq();
        hq.execute(QStringLiteral("insert into pub_group (group_no, group_name, status, type) values ('G09', N'分店上传采购', 1, ?)"),
                   {type});
        // The key list goes both into pub_table.isnullable and into the trigger made at
        // headquarters. Both must stay the same string, as the tests compare the branch's trigger
        // with headquarters' text for text.
        const QList<std::pair<QString, QString>> tables{{QStringLiteral("purchase_order"), QStringLiteral("bill_no")},
                                                        {QStringLiteral("purchase_detail"), QStringLiteral("bill_no,line_no")}};
        TADOConnection connection;
        connection.SetConnectionString(f->hqConnection());
        connection.Open();
        for (const auto &[table, keys] : tables) {
            hq.execute(QStringLiteral("insert into pub_table (tablename, enabled, allfield, group_no, isnullable) "
                                      "values (?, 1, 1, 'G09', ?)"),
                       {table, keys});
            connection.Execute(TriggerSql::createTriggerStatement(&connection, table, keys));
        }
        for (const char *code : {"001", "005"})
            hq.execute(QStringLiteral("insert into sub_bm (bm_code, group_no) values (?, 'G09')"), {QLatin1String(code)});
    }

    // Tells only that a trigger named tr_ plus the table exists, not what it does: one that
    // somebody replaced counts too. Tests that care about its content compare triggerText() or
    // look at the captured keywhere.
    bool hasTrigger(const QString &code, const QString &table)
    {
        return !f->rows(code, QStringLiteral("select name from sysobjects where xtype = 'TR' and name = ?"),
                        {QString(QStringLiteral("tr_") + table)})
                    .isEmpty();
    }
    // syscomments holds a long definition in several rows, so the pieces are joined without a
    // separator. A trigger that does not exist gives an empty string, and two absent triggers
    // would compare equal; check the install first.
    QString triggerText(const QString &code, const QString &table)
    {
        return f->rows(code, QStringLiteral("select c.text from sysobjects o join syscomments c on c.id = o.id "
                                            "where o.name = ?"),
                       {QString(QStringLiteral("tr_") + table)})
            .join(QString());
    }
    // Keeps the lines on installing or dropping triggers, and through "table " also the one on a
    // table missing at the site. An empty result means that the round had nothing to say about
    // capture.
    static QStringList captureLines(const Round &r)
    {
        QStringList out;
        for (const QString &line : r.lines) {
            if (line.contains(QLatin1String("capture trigger")) || line.contains(QLatin1String("table ")))
                out << line;
        }
        return out;
    }
    // Stores the branch's own code in bm_code, so that a row arriving at headquarters, such as
    // p1|005, shows where it was made.
    void insertPurchase(const QString &code, const QString &billNo)
    {
        f->site(code).execute(QStringLiteral("insert into purchase_order (bill_no, bill_date, cbs_code, bm_code) "
                                             "values (?, '2024-05-01', 'S01', ?)"),
                              {billNo, code});
    }

    // The trigger of purchase_order over another key, as someone at the
    // branch could make it.
    static QString replacedTrigger()
    {
        // The quotes are doubled because the key expression is itself a string argument. Unfolded,
        // it builds " 1=1 " + " and " + "bm_code='" + value + "'", so a purchase at 005 is
        // captured as " 1=1  and bm_code='005'" and not by its bill_no.
        return QStringLiteral(
            "exec cp_create_trigger 'purchase_order','bm_code',' a.bm_code=b.bm_code',' '' 1=1 ''+'' and ''+ "
            "''bm_code=''''''+replace(m.bm_code,'''''''','''''''''''')+'''''''' '");
    }

private Q_SLOTS:
    void init() { f = std::make_unique<SyncFixture>(); }
    void cleanup() { f.reset(); }

    void branchCapturesFromTheFirstRound()
    {
        publishPurchases(1);
        QVERIFY(!hasTrigger("005", "purchase_order"));
        const Round first = round();
        QVERIFY2(first.report.ok(), qPrintable(first.lines.join(u'\n')));
        for (const char *code : {"001", "005"}) {
            for (const char *table : {"purchase_detail", "purchase_order"}) {
                QVERIFY(first.lines.contains(QStringLiteral("site %1: capture trigger tr_%2 installed")
                                                 .arg(QLatin1String(code), QLatin1String(table))));
                // The trigger the window installed at headquarters.
                QCOMPARE(triggerText(code, table), triggerText("000", table));
            }
        }
        insertPurchase("005", "p1");
        f->site("005").execute(QStringLiteral("insert into purchase_detail (bill_no, line_no, self_code, qty) "
                                              "values ('p1', 2, '100001', 3)"));
        // Taken before the second round and compared after it: equal installed_time values show
        // that a round with nothing to change does not install again.
        const QStringList installed = f->rows("005", "select tablename, installed_time from sync_capture order by tablename");
        const Round second = round();
        QVERIFY(second.report.ok());
        QCOMPARE(f->rows("000", "select bill_no, bm_code from purchase_order where bill_no = 'p1'"), QStringList{"p1|005"});
        QCOMPARE(f->rows("000", "select bill_no, line_no, qty from purchase_detail where bill_no = 'p1'"),
                 QStringList{"p1|2|3"});
        QCOMPARE(captureLines(second), QStringList{});
        QCOMPARE(f->rows("005", "select tablename, installed_time from sync_capture order by tablename"), installed);
    }

    void dryRunInstallsNothing()
    {
        publishPurchases(1);
        const Round dry = round(true);
        QVERIFY(dry.report.ok());
        QVERIFY(dry.lines.contains(QStringLiteral("would install capture trigger tr_purchase_order at 005")));
        QVERIFY(dry.lines.contains(QStringLiteral("would install capture trigger tr_purchase_detail at 001")));
        QVERIFY(!hasTrigger("005", "purchase_order"));
        QCOMPARE(f->rows("005", "select count(*) from sysobjects where name = 'sync_capture'"), QStringList{"0"});
        // A real round after the dry one must still install, so the dry run may leave nothing
        // behind that makes the work look done.
        QVERIFY(round().report.ok());
        QVERIFY(hasTrigger("005", "purchase_order"));
    }

    void tableMissingAtBranchIsReportedAndTheOthersGoOn()
    {
        publishPurchases(1);
        f->site("005").execute(QStringLiteral("drop table purchase_detail"));
        const Round first = round();
        QCOMPARE(first.report.failedSites, QStringList{"005"});
        // The comparison fixes the order as well: the missing table is reported after the install
        // of purchase_order, although purchase_detail sorts first.
        QCOMPARE(captureLines(first).filter(QStringLiteral("site 005")),
                 (QStringList{"site 005: capture trigger tr_purchase_order installed",
                              "site 005: table purchase_detail is missing at the site, its changes are not captured"}));
        QVERIFY(hasTrigger("001", "purchase_detail"));
        insertPurchase("005", "p1");
        insertPurchase("001", "p2");
        // The site counts as failed in each round while the table is missing, yet its
        // purchase_order rows still travel, as p1 shows below.
        QCOMPARE(round().report.failedSites, QStringList{"005"});
        QCOMPARE(f->rows("000", "select bill_no, bm_code from purchase_order where bill_no in ('p1', 'p2') order by bill_no"),
                 (QStringList{"p1|005", "p2|001"}));
    }

    void installedAgainWhenItDiffers_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("captured");
        // The two spaces after 1=1 are real: " 1=1 " ends with one and " and " begins with one.
        // The text is compared exactly.
        const QString billNo = QStringLiteral(" 1=1  and bill_no='p1'");
        const QStringList order{QStringLiteral("site 005: capture trigger tr_purchase_order installed")};
        QTest::newRow("nothing changed") << "005" << "select 1" << QStringList{} << billNo;
        QTest::newRow("key list changed at headquarters")
            << "000" << "update pub_table set isnullable = 'bill_no,bm_code' where tablename = 'purchase_order'" << order
            << " 1=1  and bill_no='p1' and bm_code='005'";
        QTest::newRow("trigger dropped at the branch") << "005" << "drop trigger tr_purchase_order" << order << billNo;
        // If the replaced trigger stayed, the purchase would be captured as bm_code='005';
        // expecting bill_no='p1' proves that the right one is back.
        QTest::newRow("trigger replaced at the branch")
            << "005"
            << replacedTrigger()
            << order << billNo;
        // The first install (tables in name order) brings the change table
        // back, and with it every trigger that writes there.
        QTest::newRow("change table dropped at the branch")
            << "005" << "drop table sys_change" << QStringList{"site 005: capture trigger tr_purchase_detail installed"}
            << billNo;
    }

    void installedAgainWhenItDiffers()
    {
        QFETCH(QString, site);
        QFETCH(QString, change);
        QFETCH(QStringList, installed);
        QFETCH(QString, captured);
        publishPurchases(1);
        QVERIFY(round().report.ok());
        {
            // Someone at that site, on a connection of their own.
            const QString folder = site == QLatin1String("000") ? f->hqFolder() : DemoServer::branchFolder(f->hqFolder(), site);
            Server::Session(folder, QStringLiteral("zndata")).execute(change);
        }
        const Round next = round();
        QVERIFY(next.report.ok());
        // Limited to 005 because 001 subscribes to the same group, and a new key list at
        // headquarters concerns its trigger too.
        QCOMPARE(next.lines.filter(QStringLiteral("site 005: capture trigger")), installed);
        // Inserted only now, so the keywhere comes from the trigger that the last round left in
        // place. The single expected row also rules out a double capture.
        insertPurchase("005", "p1");
        QCOMPARE(f->rows("005", "select keywhere from sys_change where tablename = 'purchase_order'"), QStringList{captured});
    }

    // Each change runs at headquarters, and kept tells whether 001 is still the source of a link
    // that publishes purchase_order. Types 1, 2 and 3 make it one, type 0 does not, and what 005
    // subscribes to has no bearing on 001.
    void droppedOnlyWhenNoLinkFromTheBranchPublishesIt_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("kept");
        QTest::newRow("group disabled") << "update pub_group set status = 0 where group_no = 'G09'" << false;
        QTest::newRow("table disabled") << "update pub_table set enabled = 0 where tablename = 'purchase_order'" << false;
        QTest::newRow("table removed") << "delete from pub_table where tablename = 'purchase_order'" << false;
        QTest::newRow("site unsubscribed") << "delete from sub_bm where group_no = 'G09' and bm_code = '001'" << false;
        QTest::newRow("now headquarters to branches") << "update pub_group set type = 0 where group_no = 'G09'" << false;
        QTest::newRow("now both ways") << "update pub_group set type = 2 where group_no = 'G09'" << true;
        QTest::newRow("now all sites") << "update pub_group set type = 3 where group_no = 'G09'" << true;
        QTest::newRow("another site unsubscribed") << "delete from sub_bm where group_no = 'G09' and bm_code = '005'" << true;
    }

    // Branch 001 stays in the round as a subscriber of G01 and G02.
    void droppedOnlyWhenNoLinkFromTheBranchPublishesIt()
    {
        QFETCH(QString, change);
        QFETCH(bool, kept);
        publishPurchases(1);
        QVERIFY(round().report.ok());
        f->hq().execute(change);
        // The dry round comes first, while the trigger is still there to be announced; the check
        // after it holds for every row, kept or not.
        const Round dry = round(true);
        QCOMPARE(dry.lines.contains(QStringLiteral("would drop capture trigger tr_purchase_order at 001")), !kept);
        QVERIFY(hasTrigger("001", "purchase_order"));
        const Round next = round();
        QVERIFY(next.report.ok());
        QCOMPARE(hasTrigger("001", "purchase_order"), kept);
        QCOMPARE(next.lines.contains(QStringLiteral("site 001: capture trigger tr_purchase_order dropped, no link from this "
                                                    "site publishes purchase_order")),
                 !kept);
        // Moving from type 1 to 2 or 3 must leave the trigger as it is, not drop it and install it
        // anew.
        QCOMPARE(next.lines.filter(QStringLiteral("installed")), QStringList{});
    }

    // The demo's triggers at branch 002 (no source of any link), and a
    // trigger that someone replaced after the agent installed it.
    void triggersOfOthersAreNeverDropped()
    {
        publishPurchases(1);
        QVERIFY(round().report.ok());
        // From here the trigger's text is no longer what the agent installed. Once the table is
        // disabled, the agent gives up its sync_capture row for purchase_order but leaves the
        // trigger, while purchase_detail keeps its row.
        f->site("001").execute(replacedTrigger());
        f->hq().execute(QStringLiteral("update pub_table set enabled = 0 where tablename = 'purchase_order'"));
        QVERIFY(round().report.ok());
        QVERIFY(hasTrigger("001", "purchase_order"));
        QCOMPARE(f->rows("001", "select tablename from sync_capture where tablename like 'purchase%'"),
                 QStringList{"purchase_detail"});
        for (const char *table : {"spzlk", "supplier", "sale_order"})
            QVERIFY(hasTrigger("002", QLatin1String(table)));
    }
};

// Starts a QCoreApplication, so no display is needed. The moc include below belongs here because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstBranchCapture)
#include "tst_branchcapture.moc"
