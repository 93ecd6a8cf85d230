/*
 * Checks the grid window's context menu against a demo host: which items are built from the
 * popupmenu table, which of them a popup shows or enables for the fields of the open data set, and
 * which plugin request a click sends. Before each test the table is refilled and stub libraries
 * are registered that record what they receive. A test then opens a window, calls popup(), and
 * either reads the item states or clicks an item and inspects m_requests. The order matters, since
 * items are made from the rows present when the window opens, while a click reads its row again.
 */
#include "gridwindow.h"
#include "tests/support/demohost.h"

#include "db/demoserver.h"
#include "host/core/hostplugins.h"
#include "host/core/hostservices.h"
#include "host/core/tuser.h"
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/ui/grid/tcxgridoptionsselection.h"
#include "platform/ui/tapplication.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The kind column of clicksCallTheHost_data keeps this enum in a QVariant, which needs the
// meta-type. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(PluginRequest::Kind)

namespace {

// The commands of the menus under test: rows of popupmenu
// (id, subitem, menu_name, code, havefield, barcode, shortcut, modelno, dll_name, formshow).
const char *const kMenuRows[] = {
    "(10, 0, '商品资料', 'self_code', 1, 1, 'Ctrl+G', 'M1', 'Goods.dll', 'baseitem')",
    "(11, 0, '供应商资料', 'cbs_code', 1, 0, '   ', 'M2', 'Goods.dll', 'BASEITEM')",
    "(12, 0, '整表', 'DataSet', 1, 0, 'no such key', 'M3', 'Imp.dll', 'Import')",
    "(13, 0, '按商品', '@self_code', 1, 0, null, 'M4', 'Imp.dll', 'ByGoods')",
    "(14, 0, '名称', 'sp_name', 1, 0, null, 'M5', 'Info.dll', 'Show')",
    "(15, 0, '无字段', 'nothing', 0, 0, null, 'M6', 'Info.dll', 'Show')",
    "(16, 0, '数据转入', 'DATASET', 1, 0, null, 'M7', 'Imp.dll', 'Import')",
    "(20, 1, '销售历史', ' sp_name ', 1, 1, null, 'M8', 'Info.dll', 'Sales')",
    "(21, 1, '供应商历史', 'cbs_code', 1, 1, null, 'M9', 'Info.dll', 'BASEITEM')",
    "(22, 1, '缺字段', 'missing', 1, 1, null, 'M10', 'Info.dll', 'Sales')",
};

// Ordering by sp_name fixes the row numbers used by the click cases: row 0 is product 100001 with
// supplier S001, row 1 has an empty self_code and a null supplier. The supplier column is named
// supplier_code, so a command with code cbs_code finds it only through the field dictionary.
const QString kGoods = QStringLiteral("select self_code, sp_name, supplier_code from t_goods order by sp_name");

} // namespace

class TestGridMenus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Runs before each test function and again before each data row, so no case sees the requests
    // or the changed menu rows of another.
    void init();
    void cleanup();

    void emptyTableGivesFixedItems();
    void itemsCarryTagsHintsAndShortcuts();
    void itemsShownForTheGridsFields_data();
    void itemsShownForTheGridsFields();
    void popupOutsideADataViewChangesNothing();
    void rowSelectToggleMark();
    void importItemsNeedTheOutputRight_data();
    void importItemsNeedTheOutputRight();
    void resolveGridField_data();
    void resolveGridField();
    void popupStatementCount();

    void clicksCallTheHost_data();
    void clicksCallTheHost();
    void clickWithoutRowsOrCommandDoesNothing();
    void masterRecordValues();

private:
    // The caller owns the window. The popupmenu rows must be in place before the call, because
    // later changes do not alter the items already built.
    std::unique_ptr<TFrmGrid> openWindow(const QString &sql = kGoods);
    int statementsDuring(const std::function<void()> &action);

    // Holds the demo host's files and the SQL trace. As a member it outlives cleanupTestCase, so
    // the host is shut down before the directory is removed.
    QTemporaryDir m_dir;
    // Filled by the stub libraries in the order of the calls, and emptied by init().
    QList<PluginRequest> m_requests;
    QStringList m_status;
};

void TestGridMenus::initTestCase()
{
    QVERIFY(m_dir.isValid());
    startDemoHost(m_dir.path());
    // A message box here does not fail a test by itself, it only leaves a warning in the log. The
    // 1 is handed back as the user's answer, so nothing waits for input.
    setMessageRecorder([](const QString &text, const QString &, int) {
        qWarning("unexpected message: %s", qPrintable(text));
        return 1;
    });
    setMainMessageHandler([this](const QString &text) { m_status.append(text); });
    GConnect_data->Execute(QStringLiteral(
        "create table t_goods (self_code varchar(20) null, sp_name varchar(40) null, supplier_code varchar(20) null)"));
    // The two kinds of missing value are deliberate: '' in self_code and null in supplier_code
    // lead to different results in the click cases.
    GConnect_data->Execute(QStringLiteral(
        "insert into t_goods values ('100001', 'A矿泉水', 'S001') insert into t_goods values ('', 'B空', null)"));
    // The equivalent is stored in capitals to separate two lookups: item visibility compares field
    // names without case, while ResolveGridField does not find a column sp_title through it.
    GConnect_data->Execute(QStringLiteral("insert into efield_cfield (efieldname, cfieldname) values ('sp_name', 'SP_TITLE')"));
}

void TestGridMenus::cleanupTestCase()
{
    // The handler captures this, so it is taken out before the host goes down and the test object
    // is destroyed.
    setMainMessageHandler({});
    setMessageRecorder({});
    shutdownHostServices();
}

void TestGridMenus::init()
{
    // Some tests delete or update menu rows, so the table is rebuilt from scratch rather than
    // topped up.
    GConnect_SYS->Execute(QStringLiteral("delete from popupmenu"));
    for (const char *row : kMenuRows) {
        GConnect_SYS->Execute(QStringLiteral("insert into popupmenu (id, subitem, menu_name, code, havefield, barcode, "
                                             "shortcut, modelno, dll_name, formshow) values ")
                              + QString::fromUtf8(row));
    }
    m_requests.clear();
    m_status.clear();
    for (const char *lib : {"Goods.dll", "Imp.dll", "Info.dll"}) {
        // Returning true reports the request as handled. All three names share one list, so a test
        // sees a call whichever library it went to.
        registerPluginLibrary(QString::fromLatin1(lib), [this](const PluginRequest &request) {
            m_requests.append(request);
            return true;
        });
    }
}

void TestGridMenus::cleanup()
{
    clearPluginEntries();
    // importItemsNeedTheOutputRight changes the group, and the other tests expect the rights of
    // admin.
    curruser->UserGroup = QStringLiteral("admin");
}

std::unique_ptr<TFrmGrid> TestGridMenus::openWindow(const QString &sql)
{
    std::unique_ptr<TFrmGrid> form(TFrmMBase::Create<TFrmGrid>(Application));
    form->open(sql);
    return form;
}

int TestGridMenus::statementsDuring(const std::function<void()> &action)
{
    const QString trace = m_dir.filePath(QStringLiteral("trace.sql"));
    // A trace left by an earlier call would be counted again, so each measurement starts without a
    // file.
    QFile::remove(trace);
    // Tracing is on only around action, so opening the window or preparing data outside it is not
    // counted.
    qputenv("HQCOPY_SQL_TRACE", trace.toLocal8Bit());
    action();
    qunsetenv("HQCOPY_SQL_TRACE");
    QFile file(trace);
    // No file means that nothing was traced, which counts as zero statements and not as an error.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Each traced statement is closed by a line holding GO, so two statements leave two such lines
    // and the result is 2.
    return int(file.readAll().count("\nGO\n"));
}

void TestGridMenus::emptyTableGivesFixedItems()
{
    // init() has just filled the table. It has to be emptied before the window opens, as the items
    // are made then.
    GConnect_SYS->Execute(QStringLiteral("delete from popupmenu"));
    auto form = openWindow();
    const TMenuItem *root = form->menu()->Items();
    // The grid's own row-selection toggle comes first.
    QCOMPARE(root->Count(), 5);
    QCOMPARE(root->Items(0), form->grid->RowSelectToggleItem());
    const QStringList captions{"单品数据采集", "选择行加入到数据粘贴板", "-", "更多进销存历史"};
    const QList<int> tags{9787, 9787, 99, 9787};
    // Index 0 is the grid's toggle, so the caption at i belongs to item i + 1; the separator, for
    // example, is captions[2] and root item 3.
    for (int i = 0; i < captions.size(); ++i) {
        QCOMPARE(root->Items(i + 1)->Caption(), captions.at(i));
        QCOMPARE(root->Items(i + 1)->Tag(), tags.at(i));
    }
    // The history submenu is there even when no row has subitem 1 to fill it.
    QCOMPARE(root->Items(4)->Count(), 0);
}

// The hint is "id,code" for a row with havefield 1 and the id alone otherwise: row 10 gives
// "10,self_code", row 15 gives "15". In the rows checked, barcode 1 goes with tag 9787 and barcode
// 0 with tag 1000.
void TestGridMenus::itemsCarryTagsHintsAndShortcuts()
{
    auto form = openWindow();
    const struct {
        const char *caption;
        bool inSubmenu;
        int tag;
        const char *hint;
        // An empty sequence, written {} below, stands for no shortcut.
        QKeySequence shortcut;
    } expected[] = {
        {"商品资料", false, 9787, "10,self_code", QKeySequence(Qt::CTRL | Qt::Key_G)},
        {"供应商资料", false, 1000, "11,cbs_code", {}},    // a shortcut of blanks
        {"整表", false, 1000, "12,DataSet", {}},           // text that names no key
        {"无字段", false, 1000, "15", {}},
        {"销售历史", true, 9787, "20, sp_name ", {}},      // code as stored
    };
    for (const auto &e : expected) {
        const TMenuItem *item = form->item(QString::fromUtf8(e.caption), e.inSubmenu);
        QVERIFY2(item, e.caption);
        QCOMPARE(item->Tag(), e.tag);
        QCOMPARE(item->Hint(), QString::fromUtf8(e.hint));
        QCOMPARE(item->ShortCut(), e.shortcut);
    }
    // Items in ascending id order, the submenu after the top-level commands.
    const TMenuItem *root = form->menu()->Items();
    // Four fixed items come first (toggle, two clipboard items, separator), so the command with
    // the lowest id is at index 4.
    QCOMPARE(root->Items(4)->Caption(), QStringLiteral("商品资料"));
    QCOMPARE(root->Items(root->Count() - 1)->Caption(), QStringLiteral("更多进销存历史"));
    // The rows with subitem 1 are ids 20, 21 and 22.
    QCOMPARE(root->Items(root->Count() - 1)->Count(), 3);
}

void TestGridMenus::itemsShownForTheGridsFields_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("shown");
    // These items depend on no field: two carry the data set code in different letter case, one
    // has havefield 0.
    const QStringList always{"整表", "无字段", "数据转入"};
    // The fixed items that need a product code. They appear and vanish together with the history
    // submenu.
    const QStringList clip{"单品数据采集", "选择行加入到数据粘贴板"};
    QTest::newRow("product code and supplier") << "select self_code, sp_name, cbs_code from spzlk"
        << clip + QStringList{"商品资料", "供应商资料", "整表", "按商品", "名称", "无字段", "数据转入", "更多进销存历史"};
    // cbs_code is missing but supplier_code is its equivalent, so the supplier item stays. Without
    // self_code, both clipboard items, the submenu and the '@self_code' command go, which shows
    // that the part after the @ is what gets looked up.
    QTest::newRow("no product code, supplier only through the dictionary")
        << "select sp_name, cbs_code as supplier_code from spzlk"
        << QStringList{"供应商资料", "整表", "名称", "无字段", "数据转入"};
    QTest::newRow("product code through its equivalent")
        << "select self_code as goods_code from spzlk"
        << clip + QStringList{"商品资料", "整表", "按商品", "无字段", "数据转入", "更多进销存历史"};
    // A dictionary equivalent stored with capitals matches the data set's
    // field (field names compare without case), not a view column.
    QTest::newRow("field through an equivalent in capitals") << "select sp_name as sp_title from spzlk"
        << QStringList{"整表", "名称", "无字段", "数据转入"};
    // Visibility follows the fields of the data set, not its rows, so the result is what sp_name
    // alone would give.
    QTest::newRow("empty data set") << "select sp_name from spzlk where 1=0"
        << QStringList{"整表", "名称", "无字段", "数据转入"};
}

void TestGridMenus::itemsShownForTheGridsFields()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, shown);
    auto form = openWindow(sql);
    form->popup();
    QCOMPARE(form->shownItems(), shown);
    const TMenuItem *root = form->menu()->Items();
    for (int i = 0; i < root->Count(); ++i) {
        const TMenuItem *item = root->Items(i);
        // The separator and the row-selection toggle have other states and are left out. The
        // session group is admin, so the output right does not make an import item visible yet
        // disabled here.
        if (item->Tag() == 9787 || item->Tag() == 1000)
            QCOMPARE(item->Enabled(), item->Visible());
    }
}

void TestGridMenus::popupOutsideADataViewChangesNothing()
{
    auto form = openWindow(QStringLiteral("select sp_name from spzlk"));
    form->popup();
    const QStringList before = form->shownItems();
    // Opened for another control, or a view without data set: unchanged.
    form->menu()->SetPopupComponent(form->view);
    form->menu()->DoPopup();
    QCOMPARE(form->shownItems(), before);
    // The new data set has self_code, so a popup that looked at its fields would bring in the
    // product items. The unchanged list proves that it stops when the view has no data source.
    form->open(QStringLiteral("select self_code from spzlk"));
    form->view->DataController()->SetDataSource(nullptr);
    form->popup();
    QCOMPARE(form->shownItems(), before);
}

void TestGridMenus::rowSelectToggleMark()
{
    auto form = openWindow();
    TMenuItem *toggle = form->grid->RowSelectToggleItem();
    for (const bool cellSelect : {false, true}) {
        form->view->OptionsSelection()->SetCellSelect(cellSelect);
        // The mark is first set to the wrong value, so the check passes only if the popup sets it.
        // With cell selection off it starts unchecked and must end checked.
        toggle->SetChecked(cellSelect);
        form->popup();
        QCOMPARE(toggle->Checked(), !cellSelect);
    }
}

void TestGridMenus::importItemsNeedTheOutputRight_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("group with the right") << "admin" << true;
    QTest::newRow("group without it") << "shop" << false;
    // The quote must survive being placed in the rights query: the group simply has no right, and
    // no SQL error may come of it.
    QTest::newRow("group code with an apostrophe") << "o'shop" << false;
}

void TestGridMenus::importItemsNeedTheOutputRight()
{
    QFETCH(QString, group);
    QFETCH(bool, enabled);
    curruser->UserGroup = group;
    auto form = openWindow();
    TMenuItem *import = form->item(QStringLiteral("数据转入"));
    // The second popup guards against the state flipping when items are enabled again for their
    // fields.
    for (int popup = 0; popup < 2; ++popup) {
        form->popup();
        QVERIFY(import->Visible());
        QCOMPARE(import->Enabled(), enabled);
    }
    // This command has the same library and entry as the import item, so the right is not applied
    // by those.
    QVERIFY(form->item(QStringLiteral("整表"))->Enabled());
}

void TestGridMenus::resolveGridField_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("the field itself") << "select sp_name, self_code from spzlk" << "self_code" << true << "self_code";
    // On success the name is replaced by the column's own spelling, because the dictionary holds
    // another one.
    QTest::newRow("an equivalent, in the column's letter case")
        << "select self_code as Goods_Code from spzlk" << "self_code" << true << "Goods_Code";
    // Column order decides, not exactness: goods_code stands before self_code and wins although
    // only the second has the name asked for.
    QTest::newRow("the first matching column wins")
        << "select self_code as goods_code, self_code from spzlk" << "self_code" << true << "goods_code";
    QTest::newRow("an equivalent stored in capitals never matches")
        << "select sp_name as sp_title from spzlk" << "sp_name" << false << "sp_name";
    QTest::newRow("no column") << "select sp_name from spzlk" << "self_code" << false << "self_code";
    QTest::newRow("a name with an apostrophe") << "select sp_name from spzlk" << "o'name" << false << "o'name";
}

void TestGridMenus::resolveGridField()
{
    QFETCH(QString, sql);
    QFETCH(QString, name);
    QFETCH(bool, found);
    QFETCH(QString, resolved);
    auto form = openWindow(sql);
    // name is passed to be rewritten in place. When nothing is found it must come back as it went
    // in.
    QCOMPARE(form->ResolveGridField(form->view, name), found);
    QCOMPARE(name, resolved);
}

void TestGridMenus::popupStatementCount()
{
    // One dictionary query for the product code, one for the supplier item
    // whose field is missing; every other item costs nothing, and the
    // commands are never read again at a popup.
    auto form = openWindow(QStringLiteral("select self_code, sp_name from spzlk"));
    QCOMPARE(statementsDuring([&] { form->popup(); }), 2);
    // The same count again shows that the dictionary answers are not kept from one popup to the
    // next.
    QCOMPARE(statementsDuring([&] { form->popup(); }), 2);
    QCOMPARE(form->shownItems().contains(QStringLiteral("供应商资料")), false);
}

void TestGridMenus::clicksCallTheHost_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("inSubmenu");
    QTest::addColumn<int>("row");
    // With 0 calls there is no request to compare, so kind, arguments and id are mere fillers in
    // those rows.
    QTest::addColumn<int>("calls");
    QTest::addColumn<PluginRequest::Kind>("kind");
    QTest::addColumn<QStringList>("arguments");   // dll, entry, code, value, modelno
    QTest::addColumn<int>("id");
    using K = PluginRequest::Kind;
    QTest::newRow("base item, field present") << "商品资料" << false << 0 << 1 << K::EditBase
                                              << QStringList{"", "BASEITEM", "", "100001", "M1"} << 0;
    // The field itself exists and is empty, so no request goes out. Compare the dictionary case
    // below, where a null supplier still leads to a call with an empty value.
    QTest::newRow("base item, field present but empty") << "商品资料" << false << 1 << 0 << K::EditBase
                                                        << QStringList{} << 0;
    QTest::newRow("base item through the dictionary") << "供应商资料" << false << 0 << 1 << K::EditBase
                                                      << QStringList{"", "BASEITEM", "", "S001", "M2"} << 0;
    QTest::newRow("base item through the dictionary, empty") << "供应商资料" << false << 1 << 1 << K::EditBase
                                                             << QStringList{"", "BASEITEM", "", "", "M2"} << 0;
    QTest::newRow("whole data set, code as stored") << "整表" << false << 0 << 1 << K::PopupMenuView
                                                    << QStringList{"Imp.dll", "Import", "DataSet"} << 0;
    QTest::newRow("@ code hands over the view") << "按商品" << false << 0 << 1 << K::PopupMenuView
                                                << QStringList{"Imp.dll", "ByGoods", "@self_code"} << 0;
    // Only requests of this kind are expected to carry the id of the menu row, here 14.
    QTest::newRow("top-level field command opens its entry") << "名称" << false << 0 << 1 << K::PopupMenu
        << QStringList{"Info.dll", "Show", "sp_name", "A矿泉水", "M5"} << 14;
    QTest::newRow("havefield clear") << "无字段" << false << 0 << 0 << K::EditBase << QStringList{} << 0;
    // The stored code is ' sp_name ' with its blanks, and the click is expected to send nothing
    // for it.
    QTest::newRow("submenu, field with blanks through the dictionary") << "销售历史" << true << 0 << 0
        << K::PopupMenu << QStringList{} << 0;
    // In the submenu BASEITEM has no special meaning: the request goes to Info.dll as an ordinary
    // entry and not as EditBase.
    QTest::newRow("submenu base item through the dictionary") << "供应商历史" << true << 1 << 1 << K::PopupMenu
        << QStringList{"Info.dll", "BASEITEM", "cbs_code", "", "M9"} << 21;
    QTest::newRow("submenu, field missing") << "缺字段" << true << 0 << 0 << K::PopupMenu << QStringList{} << 0;
}

void TestGridMenus::clicksCallTheHost()
{
    QFETCH(QString, caption);
    QFETCH(bool, inSubmenu);
    QFETCH(int, row);
    QFETCH(int, calls);
    QFETCH(PluginRequest::Kind, kind);
    QFETCH(QStringList, arguments);
    QFETCH(int, id);
    auto form = openWindow();
    form->popup();
    // Focus is set after the popup and before the click, so the value sent is that of the row
    // focused at the click.
    form->focusRow(row);
    TMenuItem *item = form->item(caption, inSubmenu);
    QVERIFY(item);
    item->Click();
    QCOMPARE(m_requests.size(), calls);
    QVERIFY(m_status.isEmpty());
    // Reading the first request of an empty list would be an error, so cases without a call end
    // here.
    if (!calls)
        return;
    const PluginRequest &request = m_requests.first();
    QCOMPARE(request.kind, kind);
    // A view request hands over the grid view itself instead of a value, so it is compared by
    // pointer and the list has three entries only.
    if (kind == PluginRequest::Kind::PopupMenuView) {
        QCOMPARE(request.view, form->view);
        QCOMPARE((QStringList{request.dllName, request.formShow, request.code}), arguments);
        // The window has no DLOMaster query here, so both master values are empty.
        QCOMPARE((QStringList{request.gysCode, request.kfCode}), (QStringList{"", ""}));
        return;
    }
    QCOMPARE((QStringList{request.dllName, request.formShow, request.code, request.value, request.modelno}),
             arguments);
    QCOMPARE(request.id, id);
}

void TestGridMenus::clickWithoutRowsOrCommandDoesNothing()
{
    auto empty = openWindow(QStringLiteral("select self_code, sp_name from t_goods where 1=0"));
    empty->popup();
    empty->item(QStringLiteral("整表"))->Click();
    auto form = openWindow();
    form->popup();
    // The row was deleted after the window was opened.
    GConnect_SYS->Execute(QStringLiteral("delete from popupmenu where id=14"));
    // The item still exists in the menu, but its row can no longer be read by id 14, so nothing is
    // sent.
    form->item(QStringLiteral("名称"))->Click();
    QVERIFY(m_requests.isEmpty());
    // A row changed since: the click reads it again.
    GConnect_SYS->Execute(QStringLiteral("update popupmenu set formshow='Other', modelno='X''1' where id=12"));
    form->item(QStringLiteral("整表"))->Click();
    QCOMPARE(m_requests.size(), 1);
    QCOMPARE(m_requests.first().formShow, QStringLiteral("Other"));
}

void TestGridMenus::masterRecordValues()
{
    auto form = openWindow();
    // The form is the parent, so the query is found among its children and is deleted with it.
    auto *master = new TZNAdoQuery(form.get());
    // The master record is looked up by this name, and its fields must be open before the click.
    master->setObjectName(QStringLiteral("DLOMaster"));
    master->SetConnection(GConnect_data);
    master->SQL().SetText(QStringLiteral("select 'G1' as gys_code, null as kf_code"));
    master->Open();
    form->popup();
    form->item(QStringLiteral("整表"))->Click();
    QCOMPARE(m_requests.size(), 1);
    QCOMPARE(m_requests.first().gysCode, QStringLiteral("G1"));
    // The null kf_code arrives as an empty string, while gys_code passes on 'G1'.
    QCOMPARE(m_requests.first().kfCode, QString());
}

QTEST_MAIN(TestGridMenus)
#include "tst_gridmenus.moc"
