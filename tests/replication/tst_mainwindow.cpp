/*
 * Drives the replication window through its buttons, data sets and slots, and checks its edit
 * state, lists, hot keys and notices together with the rows behind them. Every test works on three
 * shared members, built anew for it: a host with a seeded catalogue, the open window and a driver
 * for that window. Expected values, such as t_sale under G01 and t_stock under G02, rest on that
 * seed. Tests that change rows by SQL then refresh or reopen the window, because its lists and hot
 * keys are loaded at those moments.
 */
#include "hostfixture.h"
#include "windowdriver.h"

#include "platform/core/exception.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgridoptionsdata.h"
#include "replication/Uhq_copy.h"

#include <QPointer>
#include <QTest>

#include <memory>

// Opening the window, its edit states, refresh, cancel and the hot keys.
class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls these two slots around every test function and every data row, so each run
    // starts with freshly built members.
    void init();
    void cleanup();

    void opensWithListsLoaded();
    void newGroupStartsEmptyWithDefaults();
    void editStatesSwitchButtonsAndViews();
    void editOnGroupWithoutTablesStartsRow();
    void cancelDropsPendingChanges();
    void appliesShortcutsOfButtonsOnly();
    void subscriptionListsFollowFocus();
    void failedRefreshLeavesNoOtherGroupsTables();
    // Qt Test takes the rows from the _data slot and runs the test of the same name once for each.
    void tooLongValueNamesTheColumn_data();
    void tooLongValueNamesTheColumn();

private:
    std::unique_ptr<HostFixture> m_host;
    // The pointer turns null when the window is deleted, so a test may delete the window itself
    // and cleanup can still delete through it.
    QPointer<TFrmhq_copy> m_window;
    std::unique_ptr<WindowDriver> m_driver;
};

void MainWindowTest::init()
{
    m_host = std::make_unique<HostFixture>();
    // The seed has to be in place before the window opens, since opening loads the lists.
    m_host->seedCatalogue();
    m_window = m_host->openMainWindow();
    m_driver = std::make_unique<WindowDriver>(m_window);
}

void MainWindowTest::cleanup()
{
    // Teardown runs against the order of init: the driver refers to the window, and the window
    // works on the host's databases.
    m_driver.reset();
    delete m_window;
    m_host.reset();
}

void MainWindowTest::opensWithListsLoaded()
{
    QCOMPARE(m_window->objectName(), QStringLiteral("Frmhq_copy"));
    QCOMPARE(m_window->Caption(), QStringLiteral("总部复制管理"));
    QCOMPARE(m_window->editState(), esBrowse);
    QCOMPARE(m_window->dictionaryDbName(), QStringLiteral("znsys"));
    QCOMPARE(m_driver->column(m_driver->groups(), "group_no"), QStringList({"G01", "G02"}));
    // Only the focused group's tables are listed: G01 is current, so t_stock of G02 is absent.
    QCOMPARE(m_driver->column(m_driver->tables(), "tablename"), QStringList({"t_sale"}));
    // Each site once from the first load on.
    QCOMPARE(m_driver->column(m_driver->dataSet("zny_sub_bm1"), "bm_code"), QStringList({"S01", "S02"}));
    // The first site, S01, takes both groups, and the first group, G01, goes to both sites.
    QCOMPARE(m_driver->column(m_driver->dataSet("zny_pub_table2"), "group_no"), QStringList({"G01", "G02"}));
    QCOMPARE(m_driver->column(m_driver->dataSet("zny_pub_table1"), "bm_code"), QStringList({"S01", "S02"}));
    // Visibility is asked relative to the window, so the answer does not depend on the window
    // itself being on screen.
    QVERIFY(m_window->findChild<TcxGrid *>("cxGrid1")->isVisibleTo(m_window));
    QVERIFY(m_host->messages.isEmpty());
}

void MainWindowTest::newGroupStartsEmptyWithDefaults()
{
    m_driver->click("btnnew");
    QCOMPARE(m_window->editState(), esNew);
    QCOMPARE(m_driver->groups()->State(), TDataSetState::dsInsert);
    QVERIFY(m_driver->groups()->FieldByName("status")->AsBoolean());
    QCOMPARE(m_driver->groups()->FieldByName("type")->AsInteger(), 0);
    QVERIFY(m_driver->tables()->IsEmpty());
    QVERIFY(!m_window->findChild<TcxGrid *>("cxGrid1")->isVisibleTo(m_window));
    QVERIFY(m_window->findChild<QWidget *>("cxDBTextEdit1")->isVisibleTo(m_window));

    // The group number is typed before the append because the new table row takes it over from the
    // group row.
    m_driver->type(m_driver->groups(), "group_no", "G09");
    m_driver->tables()->Append();
    QVERIFY(m_driver->tables()->FieldByName("enabled")->AsBoolean());
    QVERIFY(m_driver->tables()->FieldByName("allfield")->AsBoolean());
    QCOMPARE(m_driver->tables()->FieldByName("group_no")->AsString(), QStringLiteral("G09"));
}

void MainWindowTest::editStatesSwitchButtonsAndViews()
{
    // The flag is the expected state: true for browsing, false for editing. One list of checks
    // then covers both directions of the switch.
    const auto check = [this](bool browse) {
        for (const char *name : {"btnnew", "btnEdit", "btnDelete"})
            QCOMPARE(m_driver->button(name)->Enabled(), browse);
        for (const char *name : {"btnSave", "btnCancel"})
            QCOMPARE(m_driver->button(name)->Enabled(), !browse);
        for (const char *name : {"btnfre", "BtnExit"})
            QVERIFY(m_driver->button(name)->Enabled());
        for (const char *name : {"gtv_pub_group", "gtv_pub_table", "grd_pub_table1"}) {
            auto *view = m_window->findChild<TcxGridDBBandedTableView *>(name);
            QCOMPARE(view->OptionsData()->Editing(), !browse);
            QCOMPARE(view->OptionsData()->Appending(), !browse);
            QCOMPARE(view->OptionsData()->Deleting(), !browse);
        }
        QCOMPARE(m_window->findChild<TcxGrid *>("cxGrid1")->isVisibleTo(m_window), browse);
    };
    check(true);
    m_driver->click("btnEdit");
    QCOMPARE(m_window->editState(), esEdit);
    check(false);
    // Refresh also ends an edit, without save or cancel being clicked first.
    m_driver->click("btnfre");
    QCOMPARE(m_window->editState(), esBrowse);
    check(true);
}

void MainWindowTest::editOnGroupWithoutTablesStartsRow()
{
    m_host->exec("delete from pub_table where group_no='G01'");
    // The rows were deleted behind the window's back, so it must reload before it can see G01 as a
    // group without tables.
    m_driver->click("btnfre");
    m_driver->click("btnEdit");
    QCOMPARE(m_driver->tables()->State(), TDataSetState::dsInsert);
    QCOMPARE(m_driver->tables()->FieldByName("group_no")->AsString(), QStringLiteral("G01"));
    QCOMPARE(m_driver->groups()->State(), TDataSetState::dsEdit);
}

void MainWindowTest::cancelDropsPendingChanges()
{
    m_driver->click("btnEdit");
    m_driver->type(m_driver->groups(), "group_name", QStringLiteral("改名'; drop table pub_group--"));
    // Posting closes the row's edit first, so cancel has to take back a posted change and not
    // merely an open editor.
    m_driver->groups()->Post();
    m_driver->click("btnCancel");
    QCOMPARE(m_window->editState(), esBrowse);
    QCOMPARE(m_host->scalar("select group_name from pub_group where group_no='G01'").toString(),
             QStringLiteral("门店销售"));
    QCOMPARE(m_driver->groups()->FieldByName("group_name")->AsString(), QStringLiteral("门店销售"));
}

void MainWindowTest::appliesShortcutsOfButtonsOnly()
{
    // Hot keys are read while the window opens, so it is closed, the rows are replaced and a new
    // window is opened.
    delete m_window;
    // The rows cover a name in different case, which must still match btnSave, a key text that
    // cannot be parsed, which leaves the shortcut empty, a name that belongs to a data set, and a
    // name that belongs to nothing.
    m_host->exec("delete from znsys.dbo.shortcut; "
                 "insert into znsys.dbo.shortcut (funcid, hotkey) values ('BTNSAVE', 'Ctrl+S'); "
                 "insert into znsys.dbo.shortcut (funcid, hotkey) values ('btnfre', 'no such key'); "
                 "insert into znsys.dbo.shortcut (funcid, hotkey) values ('zny_pub_group', 'Ctrl+G'); "
                 "insert into znsys.dbo.shortcut (funcid, hotkey) values ('nothing', 'Ctrl+N')");
    m_window = m_host->openMainWindow();
    // The former driver was built for the deleted window, so a new one is needed.
    m_driver = std::make_unique<WindowDriver>(m_window);
    QCOMPARE(m_driver->button("btnSave")->ShortCut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(m_driver->button("btnfre")->ShortCut().isEmpty());
}

void MainWindowTest::subscriptionListsFollowFocus()
{
    TADOQuery *sites = m_driver->dataSet("zny_sub_bm1");
    // Moving from S01 to S02 shortens the group list to G01, as S02 does not take G02.
    sites->Next();
    QCOMPARE(m_driver->column(m_driver->dataSet("zny_pub_table2"), "group_no"), QStringList({"G01"}));
    TADOQuery *groups = m_driver->dataSet("zny_sub_bm2");
    // Moving from G01 to G02 leaves S01 as the only site.
    groups->Next();
    QCOMPARE(m_driver->column(m_driver->dataSet("zny_pub_table1"), "bm_code"), QStringList({"S01"}));
}

void MainWindowTest::failedRefreshLeavesNoOtherGroupsTables()
{
    // Starting on G02 makes a stale list visible: the refresh lands on G01, where a leftover
    // t_stock would be wrong.
    QVERIFY(m_driver->groups()->Locate("group_no", "G02"));
    QCOMPARE(m_driver->column(m_driver->tables(), "tablename"), QStringList({"t_stock"}));
    // The group list reopens, the site list then fails.
    m_host->exec("drop table sub_bm");
    // A direct call lets the exception reach the macro on the same call stack.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_window->btnfreClick(nullptr));
    QCOMPARE(m_driver->groups()->FieldByName("group_no")->AsString(), QStringLiteral("G01"));
    QCOMPARE(m_driver->column(m_driver->tables(), "tablename"), QStringList({"t_sale"}));
}

void MainWindowTest::tooLongValueNamesTheColumn_data()
{
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // Each typed value is just past its limit: 31 characters against 30, 82 bytes against 80 and
    // 2001 characters against 2000.
    QTest::newRow("group number") << "zny_pub_group" << "group_no" << QString(31, u'9') << "字段[组号]的值超过长度30";
    // 41 Chinese characters are 82 GBK bytes.
    QTest::newRow("group name") << "zny_pub_group" << "group_name" << QString(41, u'组') << "字段[组名]的值超过长度80";
    QTest::newRow("row condition") << "zny_pub_table" << "wheres" << QString(2001, u'x') << "字段[条件]的值超过长度2000";
}

// A typed value that does not fit is a notice naming the column, as the
// editors report it (through the application's error boundary).
void MainWindowTest::tooLongValueNamesTheColumn()
{
    QFETCH(QString, dataSet);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    m_driver->click("btnEdit");
    TADOQuery *query = m_driver->dataSet(dataSet.toLatin1().constData());
    const QString before = query->FieldByName(field)->AsString();
    // Clearing first lets the comparison below demand exactly one notice.
    m_host->messages.clear();
    QVERIFY(!Application->Guard([&] { query->FieldByName(field)->SetText(typed); }));
    QCOMPARE(m_host->messages, QList<ShownMessage>({{message, QStringLiteral("提示"), 0}}));
    QCOMPARE(query->FieldByName(field)->AsString(), before);
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
