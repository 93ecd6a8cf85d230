/*
 * Compares the triggers in the database with what the catalogue publishes, as the window shows it.
 * Most tests change one side by SQL behind the window's back, refresh, and then read triggerDrift,
 * the status label and the recorded messages. init therefore brings both sides into agreement and
 * waits for the opening check, so that later drift comes from the test itself. The last tests
 * reopen the window instead and deal with the time while that check is still running on a pool
 * thread, where thread pool and event queue have to be drained in a set order.
 */
#include "hostfixture.h"
#include "windowdriver.h"

#include "platform/core/exception.h"
#include "replication/Uhq_copy.h"
#include "replication/core/driftrepair.h"
#include "platform/server/session.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>

#include <memory>

// The installed triggers against the catalogue: what the window lists, what
// its repair does, and the table names refused because of their trigger.
class DriftTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void driftIsFound_data();
    void driftIsFound();
    void droppedTriggerIsRepaired();
    void saveSettlesItsOwnTablesOnly();
    void keyMendedBySaveLeavesTheList();
    void declinedRepairChangesNothing();
    void repairRefusesWhatAnotherUserChanged();
    void triggerNameRefusedAtEntry_data();
    void triggerNameRefusedAtEntry();
    void saveWhileOpeningCheckRunsShowsNoStaleDrift();
    void failedCheckOnOpeningIsShown();
    void windowClosedBeforeItsCheckReports();

private:
    const TriggerDrift *itemFor(const QString &table) const;

    void reopenWindow();
    // Lets events run until the label stops saying that the check is under way, then returns its
    // text.
    QString statusOnceChecked() const;

    std::unique_ptr<HostFixture> m_host;
    QPointer<TFrmhq_copy> m_window;
    // Works on m_window, so it is reset before the window is deleted, and the host goes last.
    std::unique_ptr<WindowDriver> m_driver;
};

void DriftTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    // The demo's own triggers belong to no group of this catalogue.
    for (const char *table : {"spzlk", "supplier", "goods_class", "price_change", "sale_order", "sale_detail",
                              "bmstock", "stock_detail"})
        m_host->exec(QStringLiteral("IF OBJECT_ID('dbo.tr_%1') IS NOT NULL BEGIN DROP TRIGGER dbo.tr_%1 END")
                         .arg(QLatin1String(table)));
    // t_stock is published by G02, so its trigger must exist for the list to start empty. Doubled
    // quotes stand for one quote inside an SQL string: the last argument arrives as a quoted 1=1
    // with blanks around it.
    m_host->exec(QStringLiteral("exec cp_create_trigger 't_stock','goods_code',' a.goods_code=b.goods_code',"
                                "' '' 1=1 '' '"));
    // Opened after the triggers are settled, because the check on opening reads them.
    m_window = m_host->openMainWindow();
    m_driver = std::make_unique<WindowDriver>(m_window);
    // The check on opening runs from the event loop.
    QTRY_COMPARE(m_window->findChild<QLabel *>(QStringLiteral("lblDriftStatus"))->text().startsWith(u"正在"), false);
}

void DriftTest::cleanup()
{
    m_driver.reset();
    delete m_window;
    m_host.reset();
}

const TriggerDrift *DriftTest::itemFor(const QString &table) const
{
    // A plain search by name that gives null for a table not listed; driftIsFound tests for that
    // before it reads the kind.
    for (const TriggerDrift &item : m_window->triggerDrift()) {
        if (item.table == table)
            return &item;
    }
    return nullptr;
}

void DriftTest::driftIsFound_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("table");
    // The kind travels as an int, so the enum needs no metatype declaration.
    QTest::addColumn<int>("kind");
    // The first and last rows change the database and the others the catalogue, so drift is tried
    // from both sides.
    QTest::newRow("trigger dropped") << "drop trigger dbo.tr_t_sale" << "t_sale" << int(TriggerDrift::Kind::Missing);
    QTest::newRow("table disabled") << "update pub_table set enabled=0 where tablename='t_stock'" << "t_stock"
                                    << int(TriggerDrift::Kind::Orphaned);
    // The row of t_stock itself stays enabled here: disabling its group is enough to make the
    // trigger surplus.
    QTest::newRow("group disabled") << "update pub_group set status=0 where group_no='G02'" << "t_stock"
                                    << int(TriggerDrift::Kind::Orphaned);
    QTest::newRow("row deleted") << "delete from pub_table where tablename='t_stock'" << "t_stock"
                                 << int(TriggerDrift::Kind::Orphaned);
    // isnullable holds the key columns as a comma list. t_sale has bill_no but no column named
    // gone, so the key can no longer be built.
    QTest::newRow("key column gone") << "update pub_table set isnullable='bill_no,gone' where tablename='t_sale'"
                                     << "t_sale" << int(TriggerDrift::Kind::KeyLost);
    QTest::newRow("table dropped") << "drop table t_sale" << "t_sale" << int(TriggerDrift::Kind::TableMissing);
}

void DriftTest::driftIsFound()
{
    QFETCH(QString, change);
    QFETCH(QString, table);
    QFETCH(int, kind);
    // value(0) gives a default item when the list is empty, where at(0) would assert, so the
    // failure text can be built in either case.
    QVERIFY2(m_window->triggerDrift().isEmpty(), qPrintable(m_window->triggerDrift().value(0).describe()));
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("lblDriftStatus"))->text(),
             QStringLiteral("触发器与发布配置一致"));
    m_host->exec(change);
    // The refresh has its result ready when the click returns, unlike the check on opening, so
    // nothing has to be awaited here.
    m_driver->click("btnfre");
    QCOMPARE(m_window->triggerDrift().size(), 1);
    QVERIFY(itemFor(table));
    QCOMPARE(int(itemFor(table)->kind), kind);
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("lblDriftStatus"))->text(),
             QStringLiteral("触发器检查：1 处不一致"));
    const auto *list = m_window->findChild<QTableWidget *>(QStringLiteral("grd_drift"));
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->item(0, 0)->text(), table);
}

// A save creates or drops the triggers of its group's tables: their drift
// is gone afterwards, another group's stays listed.
void DriftTest::saveSettlesItsOwnTablesOnly()
{
    // One trigger from each group is dropped: t_sale belongs to G01, which is saved below, and
    // t_stock to G02, which is not.
    m_host->exec(QStringLiteral("drop trigger dbo.tr_t_sale"));
    m_host->exec(QStringLiteral("drop trigger dbo.tr_t_stock"));
    m_driver->click("btnfre");
    QCOMPARE(m_window->triggerDrift().size(), 2);
    m_driver->click("btnEdit");   // G01, publishing t_sale
    // Nothing was typed before this save; it still has to create the missing trigger.
    m_driver->click("btnSave");
    QCOMPARE(m_host->messages.last(), (ShownMessage{QStringLiteral("保存成功"), QStringLiteral("提示"), 0}));
    QVERIFY(m_host->triggerExists("t_sale"));
    QCOMPARE(m_window->triggerDrift().size(), 1);
    QVERIFY(itemFor(QStringLiteral("t_stock")));
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("lblDriftStatus"))->text(),
             QStringLiteral("触发器检查：1 处不一致"));
}

// A lost key column is mended in the window: the save that stores the new
// key installs the trigger, and the item is gone with it.
void DriftTest::keyMendedBySaveLeavesTheList()
{
    m_host->exec(QStringLiteral("update pub_table set isnullable='bill_no,gone' where tablename='t_sale'"));
    m_driver->click("btnfre");
    QCOMPARE(int(itemFor(QStringLiteral("t_sale"))->kind), int(TriggerDrift::Kind::KeyLost));
    m_driver->click("btnEdit");   // G01, publishing t_sale
    // type writes to the current row, so the row of t_sale must be found first.
    QVERIFY(m_driver->tables()->Locate(QStringLiteral("tablename"), QStringLiteral("t_sale")));
    m_driver->type(m_driver->tables(), "isnullable", QStringLiteral("bill_no,shop_code"));
    m_driver->click("btnSave");
    QCOMPARE(m_host->messages.last(), (ShownMessage{QStringLiteral("保存成功"), QStringLiteral("提示"), 0}));
    QVERIFY(m_window->triggerDrift().isEmpty());
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("lblDriftStatus"))->text(),
             QStringLiteral("触发器与发布配置一致"));
}

void DriftTest::droppedTriggerIsRepaired()
{
    m_host->exec(QStringLiteral("drop trigger dbo.tr_t_sale"));
    // One fault of each direction: t_sale lacks its trigger, which must be created, and t_stock
    // has one without a catalogue row, which must be dropped. The repair counts both together.
    m_host->exec(QStringLiteral("delete from pub_table where tablename='t_stock'"));
    m_driver->click("btnfre");
    QCOMPARE(m_window->triggerDrift().size(), 2);
    // The answer given to the confirmation: 1 agrees, while declinedRepairChangesNothing declines
    // with 0. It has to be set before the handler runs, because the question is asked inside it.
    m_host->answers = {1};
    m_window->btnRepairClick(nullptr);
    // The question comes first and the outcome last, so the two are read from the ends of the
    // message list.
    QCOMPARE(m_host->messages.at(0).text, QStringLiteral("确定要修复 2 处触发器吗？（创建缺少的，删除多余的）"));
    QCOMPARE(m_host->messages.last(), (ShownMessage{QStringLiteral("已修复 2 处触发器"), QStringLiteral("提示"), 0}));
    QVERIFY(m_host->triggerExists(QStringLiteral("t_sale")));
    QVERIFY(!m_host->triggerExists(QStringLiteral("t_stock")));
    QVERIFY(m_window->triggerDrift().isEmpty());
    // The repaired trigger captures again.
    m_host->exec(QStringLiteral("insert into t_sale (bill_no, shop_code) values (7, 'S01')"));
    QCOMPARE(m_host->count(QStringLiteral("select count(*) from sys_change where tablename='t_sale'")), 1);
}

void DriftTest::declinedRepairChangesNothing()
{
    m_host->exec(QStringLiteral("drop trigger dbo.tr_t_sale"));
    m_driver->click("btnfre");
    m_host->answers = {0};
    m_window->btnRepairClick(nullptr);
    // The single message is the question itself; declining must bring neither a success nor a
    // failure after it.
    QCOMPARE(m_host->messages.size(), 1);
    QVERIFY(!m_host->triggerExists(QStringLiteral("t_sale")));
}

void DriftTest::repairRefusesWhatAnotherUserChanged()
{
    m_host->exec(QStringLiteral("drop trigger dbo.tr_t_sale"));
    m_driver->click("btnfre");
    // Another user disables the table while the list is on screen: creating
    // its trigger now would undo that.
    m_host->onMessage = [this](const ShownMessage &message) {
        // Kind 1 is the confirmation. The update runs while the question is on screen, which is
        // after the list was built and before the repair starts, so the repair has to look at the
        // catalogue again.
        if (message.kind == 1)
            m_host->exec(QStringLiteral("update pub_table set enabled=0 where tablename='t_sale'"));
    };
    m_host->answers = {1};
    m_window->btnRepairClick(nullptr);
    QCOMPARE(m_host->messages.last(),
             (ShownMessage{QStringLiteral("修复失败\n触发器或发布配置已被其他用户修改，请刷新后重新检查"),
                           QStringLiteral("提示"), 4}));
    QVERIFY(!m_host->triggerExists(QStringLiteral("t_sale")));
    // The list was refreshed after the refusal: t_sale is now disabled and has no trigger, so both
    // sides agree.
    QVERIFY(m_window->triggerDrift().isEmpty());
}

void DriftTest::triggerNameRefusedAtEntry_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("message");
    // The prefix tr_ adds three characters: 126 + 3 = 129, one more than the 128 a name may have.
    const QString longName = QString(126, u'x');
    // The empty setup means that no SQL is run first.
    QTest::newRow("129 characters") << QString() << longName
                                    << "表名[" + longName + "]的触发器名超过128个字符，不能发布";
    QTest::newRow("a table has the name") << "create table tr_t_goods (id int)" << "t_goods"
                                          << "表名[t_goods]的触发器名[tr_t_goods]已被数据库中的其他对象使用，不能发布";
    // An empty message stands for a name that is accepted. The trigger tr_t_price exists already,
    // but it belongs to t_price and so does not block it.
    QTest::newRow("the table's own trigger is no collision")
        << "exec cp_create_trigger 't_price','goods_code',' a.goods_code=b.goods_code',' '' 1=1 '' '"
        << "t_price" << QString();
}

void DriftTest::triggerNameRefusedAtEntry()
{
    QFETCH(QString, setup);
    QFETCH(QString, table);
    QFETCH(QString, message);
    if (!setup.isEmpty())
        m_host->exec(setup);
    m_driver->click("btnEdit");
    // Drops the pending state of the current row, so that the name is typed into a fresh row and
    // not over t_sale.
    m_driver->tables()->Cancel();
    m_driver->tables()->Append();
    bool refused = false;
    try {
        m_driver->type(m_driver->tables(), "tablename", table);
    } catch (const EAbort &) {
        // EAbort is the silent exception: it stops the entry without an error text of its own, as
        // the user has already been told by the message checked below.
        refused = true;
    }
    QCOMPARE(refused, !message.isEmpty());
    if (message.isEmpty())
        QVERIFY(m_host->messages.isEmpty());
    else
        QCOMPARE(m_host->messages.first(), (ShownMessage{message, QStringLiteral("提示"), 0}));
}

// Unlike init, this returns without waiting for the opening check, which the tests below need to
// catch it still running or not yet reported.
void DriftTest::reopenWindow()
{
    m_driver.reset();
    delete m_window;
    m_window = m_host->openMainWindow();
    m_driver = std::make_unique<WindowDriver>(m_window);
}

QString DriftTest::statusOnceChecked() const
{
    const auto *status = m_window->findChild<QLabel *>(QStringLiteral("lblDriftStatus"));
    QElapsedTimer waited;
    waited.start();
    // qWait keeps the event loop going, without which the result could not arrive. After 10
    // seconds the unfinished text is returned, so the caller's comparison fails instead of
    // hanging.
    while (status->text().startsWith(u"正在") && waited.elapsed() < 10000)
        QTest::qWait(10);
    return status->text();
}

// The check on opening runs beside the window. A save made before it
// reports must not be undone by what it read before the save.
void DriftTest::saveWhileOpeningCheckRunsShowsNoStaleDrift()
{
    m_host->exec(QStringLiteral("drop trigger dbo.tr_t_sale"));
    reopenWindow();
    // The check has read the catalogue; its result waits in the event queue.
    QThreadPool::globalInstance()->waitForDone();
    // The handlers are called directly and waitForDone runs no events, so the old result, which
    // still lists t_sale as missing, stays queued until after the save.
    m_window->btnEditClick(nullptr); // G01, publishing t_sale
    m_window->btnSaveClick(nullptr);
    QCOMPARE(m_host->messages.last(), (ShownMessage{QStringLiteral("保存成功"), QStringLiteral("提示"), 0}));
    // Waiting here delivers that old result, and it must not bring t_sale back.
    QCOMPARE(statusOnceChecked(), QStringLiteral("触发器与发布配置一致"));
    QVERIFY(m_window->triggerDrift().isEmpty());
}

// The lists are there; only the check's line tells that it could not run.
void DriftTest::failedCheckOnOpeningIsShown()
{
    // Armed before the window opens and matched by the text of the statement, since the check runs
    // on another thread and a statement's number would depend on timing.
    Server::Session::failStatementMatching(QRegularExpression(QStringLiteral("xtype='TR'")),
                                           QStringLiteral("The server went away."));
    reopenWindow();
    const QString status = statusOnceChecked();
    // Cleared only once the status is known; earlier, the check might still slip through without
    // failing.
    Server::Session::clearStatementFault();
    QCOMPARE(status, QStringLiteral("触发器检查失败：The server went away."));
    QVERIFY(m_window->triggerDrift().isEmpty());
    QVERIFY(m_driver->groups()->RecordCount() > 0);
    // A save settles its own tables only: the others are still unchecked.
    m_driver->click("btnEdit");
    m_driver->click("btnSave");
    QCOMPARE(m_host->messages.last(), (ShownMessage{QStringLiteral("保存成功"), QStringLiteral("提示"), 0}));
    // The failure text must survive the save, because replacing it would claim agreement for
    // tables nobody has checked.
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("lblDriftStatus"))->text(), status);
}

// The check outlives the window that started it: its result goes nowhere.
void DriftTest::windowClosedBeforeItsCheckReports()
{
    reopenWindow();
    m_driver.reset();
    // Deleted without waiting, so the check may still be at work. The pool is drained next and
    // then the events, so that a report sent to the deleted window would come up within this test.
    delete m_window;
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QVERIFY(m_window.isNull());
}

QTEST_MAIN(DriftTest)
#include "tst_drift.moc"
