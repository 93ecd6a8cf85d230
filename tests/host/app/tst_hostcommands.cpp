/*
 * Runs the commands that a plug-in can ask of the host, against a real frame and a demo server:
 * calls passed on to a menu plug-in's exports, the CSV export of a grid view, and the window of
 * pending changes. The server, services, frame and plug-in are set up once and shared, so the
 * tests use tables of their own or undo what they change in common ones. Results are read where a
 * user would see them, in the status bar, recorded messages, windows and files, and in the log
 * that the plug-in keeps. Modal dialogs are answered by timers set before the call that opens
 * them.
 */
#include "host/app/hostcommands.h"
#include "host/app/hostmainwindow.h"
#include "host/app/hostplugin.h"
#include "host/options/hostoptions.h"

#include "db/demoserver.h"
#include "host/core/hostplugins.h"
#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tdatasource.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"
#include "platform/ui/grid/tcxgridlevel.h"
#include "platform/ui/grid/tcxeditproperties.h"
#include "platform/ui/tapplication.h"
#include "sync/agenttables.h"
#include "sync/linkprogress.h"
#include "tests/support/filefaults.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QLibrary>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

using PluginLogProc = const char *(*)();

// A grid over a query of the data database, one column per field.
struct GridFixture
{
    // Needs the host services, since it uses their data connection. The query is opened before the
    // columns are made because the field list is taken from the open query.
    explicit GridFixture(const QString &sql)
    {
        query.SetConnection(GConnect_data);
        query.SQL().SetText(sql);
        query.Open();
        source.SetDataSet(&query);
        view = new TcxGridDBBandedTableView(&grid);
        grid.CreateLevel()->SetGridView(view);
        view->DataController()->SetDataSource(&source);
        for (int i = 0; i < query.FieldCount(); ++i)
            view->CreateColumn()->SetFieldName(query.Fields(i)->FieldName());
    }

    // Members are destroyed in reverse order: the grid goes first, then the source, then the
    // query, so none outlives the one it reads from. Keep the order when adding a member.
    TZNAdoQuery query;
    TDataSource source;
    TcxGrid grid;
    TcxGridDBBandedTableView *view = nullptr;
};

} // namespace

// One database serves all tests. A test that leaves rows in a demo table changes what later ones
// see, which is why the waiting-changes test deletes the goods and the supplier it adds.
class TestHostCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void pluginExportsTakeTheCalls_data();
    void pluginExportsTakeTheCalls();
    void csvOfTheVisibleColumns();
    void formulasAreExportedAsText_data();
    void formulasAreExportedAsText();
    void exportToFileThroughTheSaveDialog();
    void proposedFileNameFitsTheFileSystem();
    void exportToAnUnwritableFile_data();
    void exportToAnUnwritableFile();
    void pendingChangesNewestFirst_data();
    void pendingChangesNewestFirst();
    void pendingChangesWaitingBySite_data();
    void pendingChangesWaitingBySite();
    void unknownHostCommandGoesToTheStatusBar();

private:
    QString pluginLog() const;

    QTemporaryDir m_dir;
    // Created once in initTestCase and destroyed in cleanupTestCase, before the services are shut
    // down.
    std::unique_ptr<HostMainWindow> m_frame;
    // Points into the plug-in library and is valid as long as that stays loaded.
    PluginLogProc m_log = nullptr;
    // Texts of the message boxes since the last init, filled by the recorder.
    QStringList m_messages;
};

// The order matters: the server folder must exist before the services connect to it, and the
// services are ready before the frame and the plug-in are made.
void TestHostCommands::initTestCase()
{
    QVERIFY(m_dir.isValid());
    DemoServer::create(m_dir.path());
    initHostServices(embeddedConnectionString(m_dir.path(), QStringLiteral("zndata")),
                     embeddedConnectionString(m_dir.path(), QStringLiteral("znsys")), QStringLiteral("admin"));
    setMessageRecorder([this](const QString &text, const QString &, int) {
        m_messages.append(text);
        return 1;
    });
    m_frame = std::make_unique<HostMainWindow>();
    setMainMessageHandler([this](const QString &text) { m_frame->showStatus(text); });
    QString error;
    auto plugin = HostPlugin::load(QStringLiteral(HQ_MENU_PLUGIN), &error);
    QVERIFY2(plugin, qPrintable(error));
    // The temporary QLibrary does not unload the library when it is destroyed, so the resolved
    // address stays usable after this statement.
    m_log = reinterpret_cast<PluginLogProc>(QLibrary(QStringLiteral(HQ_MENU_PLUGIN)).resolve("hqMenuPluginLog"));
    QVERIFY(m_log);
    // Filled by push_back because a unique_ptr cannot be copied out of an initializer list.
    std::vector<std::unique_ptr<HostPlugin>> plugins;
    plugins.push_back(std::move(plugin));
    m_frame->addPlugins(std::move(plugins));
}

// The recorder and the message handler both capture this object, so they are cleared before it
// goes. The services come down last.
void TestHostCommands::cleanupTestCase()
{
    m_frame.reset();
    setMainMessageHandler({});
    setMessageRecorder({});
    shutdownHostServices();
}

// QTest calls this before each test function and each data row. Several checks ask for an empty
// status bar or count the messages, and would otherwise see what the row before left behind.
void TestHostCommands::init()
{
    m_frame->showStatus(QString());
    m_messages.clear();
}

// The last line of the plug-in's log, that is, its latest call. Trimming first removes the final
// line break, which would otherwise make the last piece empty.
QString TestHostCommands::pluginLog() const
{
    return QString::fromUtf8(m_log()).trimmed().split(u'\n').last();
}

// The logged line is the kind of call followed by its arguments, joined by bars, so a swapped or
// lost argument shows. The non-ASCII character in the value checks the text encoding on the way.
void TestHostCommands::pluginExportsTakeTheCalls_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("dll");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("logged");   // empty: the status bar tells instead
    const QString dll = QStringLiteral("HqMenuPlugin.dll");
    QTest::newRow("field command") << "popup" << dll << "ShowGoods"
                                   << "popup|HqMenuPlugin.dll|ShowGoods|self_code|100001 水|12|M1";
    // The library is found whatever the letter case, but the plug-in receives the name as the
    // caller wrote it.
    QTest::newRow("library name in another letter case") << "popup" << "hqmenuplugin.DLL" << "ShowGoods"
                                   << "popup|hqmenuplugin.DLL|ShowGoods|self_code|100001 水|12|M1";
    QTest::newRow("whole view") << "view" << dll << "ShowView" << "view|HqMenuPlugin.dll|ShowView|view|DATASET|G1|K1";
    QTest::newRow("base item") << "base" << QString() << "BASEITEM" << "base|M2|B9";
    // A symbol lookup in a library can also find functions of the libraries it links to, such as
    // the C library's system. The host must refuse such a name instead of calling it.
    QTest::newRow("a symbol of a linked library") << "popup" << dll << "system" << QString();
    // This one is exported by the plug-in itself, yet it is no command and must be refused as
    // well.
    QTest::newRow("the function-list export") << "popup" << dll << "GetDLLFuncList" << QString();
    QTest::newRow("no identifier") << "popup" << dll << "ShowGoods;rm" << QString();
    QTest::newRow("no such export") << "popup" << dll << "NoSuchThing" << QString();
    QTest::newRow("library not loaded") << "popup" << "Other.dll" << "ShowGoods" << QString();
}

void TestHostCommands::pluginExportsTakeTheCalls()
{
    QFETCH(QString, kind);
    QFETCH(QString, dll);
    QFETCH(QString, entry);
    QFETCH(QString, logged);
    GridFixture fixture(QStringLiteral("select self_code from spzlk"));
    // The whole log, not just its last line: a refused call that logged the same line once more
    // would go unnoticed otherwise.
    const QString before = QString::fromUtf8(m_log());
    bool ran = false;
    if (kind == QLatin1String("popup"))
        ran = ShowPopupMenu(dll, entry, QStringLiteral("self_code"), QStringLiteral("100001 水"), 12, QStringLiteral("M1"));
    else if (kind == QLatin1String("view"))
        ran = ShowPopupMenu_Ex_View(dll, entry, fixture.view, QStringLiteral("DATASET"), QStringLiteral("G1"),
                                    QStringLiteral("K1"));
    else
        ran = CallEditBase(QStringLiteral("M2"), QStringLiteral("B9"));
    // The return value says whether a command ran, and rows with an empty log line expect false.
    QCOMPARE(ran, !logged.isEmpty());
    if (logged.isEmpty()) {
        QCOMPARE(QString::fromUtf8(m_log()), before);
        QVERIFY(m_frame->statusBar()->currentMessage().contains(entry));
    } else {
        QCOMPARE(pluginLog(), logged);
        QVERIFY(m_frame->statusBar()->currentMessage().isEmpty());
    }
}

void TestHostCommands::csvOfTheVisibleColumns()
{
    // Column by column: quoting and nulls, line breaks, a hidden column and a check box. The pos
    // column gives the rows a fixed order and is not selected.
    GConnect_data->Execute(QStringLiteral(
        "create table t_export (pos int not null primary key, code varchar(20) null, name varchar(40) null, "
        "note varchar(40) null, secret varchar(10) null, active bit not null default 0)"));
    // The doubled quotes, the comma and the line break each force quoting in the CSV; the second
    // row has a formula, a null and an empty string.
    GConnect_data->Execute(QStringLiteral(
        "insert into t_export values (1, 'A,1', '矿泉水 \"大\"', '两' + char(13) + char(10) + '行', 'x', 1) "
        "insert into t_export values (2, '=B2', null, '', 'y', 0)"));
    GridFixture fixture(QStringLiteral("select code, name, note, secret, active from t_export order by pos"));
    const QStringList captions{"编码", "名称", "备注", "密", "启用"};
    for (int i = 0; i < captions.size(); ++i)
        fixture.view->Columns(i)->SetCaption(captions.at(i));
    fixture.view->Columns(3)->SetVisible(false);
    fixture.view->Columns(4)->SetPropertiesKind(TcxEditKind::CheckBox);
    // The user dragged 备注 to the front.
    fixture.view->horizontalHeader()->moveSection(2, 0);
    // The file begins with the three-byte UTF-8 mark. The columns follow the order on screen,
    // without the hidden one. In the second row the empty note and the null name both become empty
    // fields, the code gets an apostrophe before its equals sign, and the check box is written as
    // 0.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF")
        + QStringLiteral("备注,编码,名称,启用\r\n"
                         "\"两\r\n行\",\"A,1\",\"矿泉水 \"\"大\"\"\",1\r\n"
                         ",'=B2,,0\r\n").toUtf8();
    QCOMPARE(HostCommands::viewToCsv(*fixture.view), expected);
}

// A cell that a spreadsheet would take for a formula gets an apostrophe in front. The sign alone
// does not decide: "-2+3" is prefixed, while "-12.5" is a number and stays as it is.
void TestHostCommands::formulasAreExportedAsText_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("field");
    QTest::newRow("=") << QStringLiteral("=1+1") << QStringLiteral("'=1+1");
    QTest::newRow("+") << QStringLiteral("+cmd|' /C calc'!A0") << QStringLiteral("'+cmd|' /C calc'!A0");
    QTest::newRow("-") << QStringLiteral("-2+3") << QStringLiteral("'-2+3");
    QTest::newRow("@") << QStringLiteral("@SUM(A1:A9)") << QStringLiteral("'@SUM(A1:A9)");
    QTest::newRow("tab") << QStringLiteral("\t=1") << QStringLiteral("'\t=1");
    // The apostrophe goes in before the quoting, so it stands inside the quotes. The same holds
    // for the next row, where the inner quotes are doubled too.
    QTest::newRow("carriage return, quoted") << QStringLiteral("\r=1") << QStringLiteral("\"'\r=1\"");
    QTest::newRow("formula with quotes and a comma")
        << QStringLiteral("=HYPERLINK(\"http://x\",\"y\")") << QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
    QTest::newRow("a negative number stays a number") << QStringLiteral("-12.5") << QStringLiteral("-12.5");
    QTest::newRow("a signed exponent") << QStringLiteral("+1e-3") << QStringLiteral("+1e-3");
    QTest::newRow("= inside") << QStringLiteral("a=1") << QStringLiteral("a=1");
    QTest::newRow("a lone minus") << QStringLiteral("-") << QStringLiteral("'-");
}

void TestHostCommands::formulasAreExportedAsText()
{
    QFETCH(QString, cell);
    QFETCH(QString, field);
    // Runs once per data row on the same database, so the table is created only the first time and
    // emptied each time.
    GConnect_data->Execute(QStringLiteral(
        "IF OBJECT_ID('t_cells') IS NULL BEGIN create table t_cells (v varchar(100) null) END"));
    GConnect_data->Execute(QStringLiteral("delete from t_cells"));
    TZNAdoQuery insert;
    insert.SetConnection(GConnect_data);
    // Passed as a parameter, so that quotes, tabs and carriage returns reach the column unchanged.
    insert.SQL().SetText(QStringLiteral("insert into t_cells (v) values (:v)"));
    insert.Parameters().ParamByName(QStringLiteral("v"))->SetValue(cell);
    insert.ExecSQL();
    GridFixture fixture(QStringLiteral("select v from t_cells"));
    // Captions need the same protection as cells. With the cell's text as caption, the header line
    // and the data line must come out equal.
    fixture.view->Columns(0)->SetCaption(cell);
    // Skips the three bytes of the UTF-8 mark.
    QCOMPARE(QString::fromUtf8(HostCommands::viewToCsv(*fixture.view).mid(3)), field + QStringLiteral("\r\n") + field + QStringLiteral("\r\n"));
}

void TestHostCommands::exportToFileThroughTheSaveDialog()
{
    GridFixture fixture(QStringLiteral("select self_code, sp_name from spzlk where self_code in ('100001', '100002') "
                                       "order by self_code"));
    fixture.view->SetCaption(QStringLiteral("商品/资料"));
    fixture.view->Columns(0)->SetCaption(QStringLiteral("自编码"));
    fixture.view->Columns(1)->SetCaption(QStringLiteral("名称"));
    const QString file = m_dir.filePath(QStringLiteral("goods.csv"));
    QString proposed;
    // Set before the export is called, because that call does not return until the dialog closes.
    // The timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        proposed = dialog->selectedFiles().value(0);
        dialog->selectFile(file);
        // QFileDialog declares accept as protected, so it is called by name through the meta
        // object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QVERIFY(ShowPopupMenu_Ex_View(QStringLiteral("hqhost"), QStringLiteral("exporttofile"), fixture.view,
                                  QStringLiteral("DATASET"), QString(), QString()));
    // The caption is no path: the proposed file stays in the home folder.
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("商品_资料.csv"));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Besides the content, this shows that the rows keep the order of the query.
    QCOMPARE(written.readAll(), QByteArray("\xEF\xBB\xBF")
                                    + QStringLiteral("自编码,名称\r\n100001,矿泉水550ml\r\n100002,绿茶500ml\r\n").toUtf8());
    QVERIFY(m_frame->statusBar()->currentMessage().contains(file));
    QVERIFY(m_messages.isEmpty());
}

void TestHostCommands::proposedFileNameFitsTheFileSystem()
{
    GridFixture fixture(QStringLiteral("select self_code from spzlk"));
    // The name is 200 characters of three bytes each, 600 bytes in UTF-8, and ends in a character
    // that takes two QChars. Common file systems allow 255 bytes for a name.
    fixture.view->SetCaption(QString(200, u'商') + QStringLiteral("😀"));
    QString proposed;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        proposed = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    // Cancelling the dialog still counts as a command that was carried out, so the result is true.
    QVERIFY(ShowPopupMenu_Ex_View(QStringLiteral("hqhost"), QStringLiteral("exporttofile"), fixture.view,
                                  QStringLiteral("DATASET"), QString(), QString()));
    const QString name = QFileInfo(proposed).fileName();
    QVERIFY2(QFile::encodeName(name).size() <= 255, qPrintable(name));
    // One more character would make 84 * 3 + 4 = 256 bytes, one too many.
    QCOMPARE(name, QString(83, u'商') + QStringLiteral(".csv"));   // 83 * 3 + 4 bytes
}

// The reasons are parts of the system's own error texts, which the message to the user must pass
// on. "full" is a marker for the test and not a file name.
void TestHostCommands::exportToAnUnwritableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a full device") << QStringLiteral("full") << QStringLiteral("No space left on device");
    QTest::newRow("a missing folder") << QStringLiteral("no/such/folder/x.csv") << QStringLiteral("No such file");
}

void TestHostCommands::exportToAnUnwritableFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString file = name == u"full" ? FileFaults::fullDevice(folder.path(), QStringLiteral("full.csv"))
                                         : folder.filePath(name);
    GridFixture fixture(QStringLiteral("select self_code from spzlk"));
    // QVERIFY inside a timer's function leaves that function only, not the test.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->selectFile(file);
        // The dialog asks before it replaces a file that is there.
        QTimer::singleShot(0, this, [] {
            if (auto *question = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                question->button(QMessageBox::Yes)->click();
        });
        // The inner timer is queued before this call, because accept may itself wait for the
        // answer to the question.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    // True means that the host knows the command and took it; the failure to write is told by the
    // message.
    QVERIFY(ShowPopupMenu_Ex_View(QStringLiteral("hqhost"), QStringLiteral("exporttofile"), fixture.view,
                                  QStringLiteral("DATASET"), QString(), QString()));
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.first().startsWith(QStringLiteral("无法写入文件[")), qPrintable(m_messages.first()));
    QVERIFY2(m_messages.first().contains(reason), qPrintable(m_messages.first()));
    // The success text must not appear beside the error.
    QVERIFY(!m_frame->statusBar()->currentMessage().contains(QStringLiteral("已导出")));
    // An export that replaced the target with a new file would have turned the device into a
    // regular file.
    if (name == u"full")
        QVERIFY(FileFaults::isCharacterDevice(file));
}

void TestHostCommands::pendingChangesNewestFirst_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("two changes") << "t_pending"
                                 << QStringList{"删除|code='2'|2024-03-02 08:00:00", "新增|code='1'|2024-03-01 09:30:00"};
    // Put into a statement as it stands, the apostrophe would end the literal early. The window
    // must open with the full name in its title and an empty list.
    QTest::newRow("a name with an apostrophe") << "t_o'pending" << QStringList{};
}

void TestHostCommands::pendingChangesNewestFirst()
{
    QFETCH(QString, table);
    QFETCH(QStringList, rows);
    GConnect_data->Execute(QStringLiteral("delete from sys_change"));
    // The doubled apostrophes stand for single ones in the stored condition. The third change is
    // the newest but belongs to another table, so it must not be listed.
    for (const char *row : {"('t_pending', 'I', 'code=''1''', '2024-03-01 09:30:00')",
                            "('t_pending', 'D', 'code=''2''', '2024-03-02 08:00:00')",
                            "('t_other', 'U', 'code=''3''', '2024-03-03 08:00:00')"}) {
        GConnect_data->Execute(QStringLiteral("insert into sys_change (tablename, operation, keywhere, change_time) values ")
                               + QString::fromLatin1(row));
    }
    QVERIFY(ShowPopupMenu(QStringLiteral("hqhost"), QStringLiteral("PendingChanges"), QStringLiteral("tablename"),
                          table, 8, QString()));
    auto *window = m_frame->findChild<QDialog *>(QStringLiteral("pendingChangesWindow"));
    QVERIFY(window);
    QVERIFY(window->windowTitle().contains(table));
    const auto *list = window->findChild<QTableWidget *>(QStringLiteral("pendingChanges"));
    QStringList shown;
    for (int r = 0; r < list->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c) {
            cells.append(list->item(r, c)->text());
            QVERIFY(!(list->item(r, c)->flags() & Qt::ItemIsEditable));
        }
        shown.append(cells.join(u'|'));
    }
    QCOMPARE(shown, rows);
    // The window remains a child of the frame until it is deleted, and findChild in the next row
    // could return this old one.
    delete window;
}

void TestHostCommands::pendingChangesWaitingBySite_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("sites"); // each row starts so
    QTest::addColumn<bool>("refusedAt003"); // 003 refused the first of the two changes
    // Each text is only the start of a row, since the reason given for site 002 goes on with
    // details that vary. The counter for site 003 stays at 2 in the refused case too.
    QTest::newRow("published to three sites, one unreachable")
        << "spzlk" << "各站点待发送"
        << QStringList{"001|东门店|2", "002|华强北店|未知：无法读取站点的分发记录（The server folder ", "003|南山店|2"}
        << false;
    QTest::newRow("a table that no site receives") << "t_pending" << "没有站点从总部接收此表" << QStringList{} << false;
    // The marker stands for the number of the refused change, which is known only when the test
    // runs.
    QTest::newRow("a change that a site refused")
        << "spzlk" << "各站点待发送"
        << QStringList{"001|东门店|2", "002|华强北店|未知", "003|南山店|2（第 %1 号变更被站点拒绝，其后的变更等待处理：no room）"}
        << true;
}

// Above the change list, the window tells per site how many of the table's
// changes wait for it; a site it cannot read says so instead of a number.
void TestHostCommands::pendingChangesWaitingBySite()
{
    QFETCH(QString, table);
    QFETCH(QString, note);
    QFETCH(QStringList, sites);
    QFETCH(bool, refusedAt003);
    GConnect_data->Execute(QStringLiteral("delete from sys_change"));
    // Two changes of the goods table and one of another. The sites must show 2, so the supplier's
    // change may not be counted.
    GConnect_data->Execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('w1', 'x') "
                                          "insert into spzlk (self_code, sp_name) values ('w2', 'y') "
                                          "insert into supplier (cbs_code, cbs_name) values ('w3', 'z')"));
    TADOConnection branch;
    if (refusedAt003) {
        // As the agent leaves it: past both changes, the first refused.
        const qint64 first = GConnect_data->provider()
                                 ->execute(QStringLiteral("select min(id) from sys_change"))
                                 .resultSets.value(0)
                                 .value(0, 0)
                                 .toLongLong();
        // Puts the number into the text for site 003. The entries without a marker come back as
        // they were, with a warning from Qt on the console.
        for (int i = 0; i < sites.size(); ++i)
            sites[i] = sites.at(i).arg(first);
        branch.SetConnectionString(embeddedConnectionString(m_dir.filePath(QStringLiteral("sites/003")),
                                                            QStringLiteral("zndata")));
        branch.Open();
        Sync::AgentTables::ensure(*branch.provider());
        // Suppose the three changes are 7, 8 and 9: the site is marked as past 9, which alone
        // would leave nothing waiting. The hold from 7 on makes both goods changes count again,
        // the refused one and the one behind it.
        Sync::AgentTables::setLastApplied(*branch.provider(), QStringLiteral("000"), first + 2);
        Sync::Progress::hold(*branch.provider(), QStringLiteral("000"),
                             {QStringLiteral("spzlk"), first, Sync::HeldReason::Refused, first, QStringLiteral("k"),
                              QStringLiteral("I"), QStringLiteral("no room"), {}});
    }
    const QString siteRow = QStringLiteral("update sub_site set conn_str = ? where bm_code = '002'");
    // Points site 002 at a folder that does not exist, so that reading it fails while the other
    // two answer.
    GConnect_data->Execute(siteRow, {QStringLiteral("Provider=Embedded;Data Source=sites/gone;Initial Catalog=zndata")});
    const bool shown = ShowPopupMenu(QStringLiteral("hqhost"), QStringLiteral("PendingChanges"),
                                     QStringLiteral("tablename"), table, 8, QString());
    // The address, the goods and the notes at site 003 are put back before the first check,
    // because a failed check leaves the function at once and later rows use the same server. The
    // call's result is kept in shown until then.
    GConnect_data->Execute(siteRow, {QStringLiteral("Provider=Embedded;Data Source=sites/002;Initial Catalog=zndata")});
    GConnect_data->Execute(QStringLiteral("delete from spzlk where self_code in ('w1', 'w2') "
                                          "delete from supplier where cbs_code = 'w3'"));
    if (refusedAt003) {
        branch.provider()->execute(QStringLiteral("delete from sync_held"));
        branch.provider()->execute(QStringLiteral("delete from sync_applied"));
    }
    QVERIFY(shown);
    // Owned here, so the window is deleted even when a check below fails, and the next row cannot
    // find it.
    const std::unique_ptr<QDialog> window(m_frame->findChild<QDialog *>(QStringLiteral("pendingChangesWindow")));
    QVERIFY(window);
    const auto *shownNote = window->findChild<QLabel *>(QStringLiteral("waitingNote"));
    const auto *list = window->findChild<QTableWidget *>(QStringLiteral("waitingBySite"));
    QVERIFY(shownNote && list);
    QVERIFY2(shownNote->text().startsWith(note), qPrintable(shownNote->text()));
    // isHidden tells whether the list itself was hidden, whatever the state of the window around
    // it.
    QCOMPARE(list->isHidden(), sites.isEmpty());
    QCOMPARE(list->rowCount(), sites.size());
    for (int r = 0; r < list->rowCount(); ++r) {
        const QString row = QStringList{list->item(r, 0)->text(), list->item(r, 1)->text(), list->item(r, 2)->text()}
                                .join(u'|');
        QVERIFY2(row.startsWith(sites.at(r)), qPrintable(row));
    }
    // Every column shows its values whole, and the window is no wider than
    // its columns need: no column takes the width of the others.
    int needed = 0;
    for (const char *name : {"waitingBySite", "pendingChanges"}) {
        const auto *shownList = window->findChild<QTableWidget *>(QString::fromLatin1(name));
        int listNeeds = 0;
        for (int c = 0; c < shownList->columnCount(); ++c) {
            // The cast is needed because QTableView makes sizeHintForColumn protected while its
            // base class has it public. A column needs the larger of its widest cell and its
            // header.
            const int hint = qMax(static_cast<const QAbstractItemView *>(shownList)->sizeHintForColumn(c),
                                  shownList->horizontalHeader()->sectionSizeHint(c));
            // A last column too wide for the screen is cut at its edge (its
            // tip shows the whole text).
            const bool atScreenEdge = c == shownList->columnCount() - 1
                && window->width() >= window->screen()->availableGeometry().width() * 9 / 10;
            QVERIFY2(shownList->columnWidth(c) >= hint || atScreenEdge, name);
            listNeeds += hint;
        }
        // The lists stand one above the other, so the wider one decides and not their sum.
        needed = qMax(needed, listNeeds);
    }
    // The 80 pixels leave room for what surrounds the columns, and 320 is accepted as a minimum.
    // Columns needing 500 allow a window of 580, columns needing 200 one of 320.
    QVERIFY2(window->width() <= qMax(320, needed + 80), qPrintable(QString::number(window->width())));
}

void TestHostCommands::unknownHostCommandGoesToTheStatusBar()
{
    // An unknown command returns false and is named in the status bar. The call after it uses a
    // known one that works on a whole view: it returns true, and the text says what is missing.
    QVERIFY(!ShowPopupMenu(QStringLiteral("hqhost"), QStringLiteral("Format"), QStringLiteral("tablename"),
                           QStringLiteral("x"), 9, QString()));
    QVERIFY(m_frame->statusBar()->currentMessage().contains(QStringLiteral("Format")));
    // A view command given a field value says what it needs.
    QVERIFY(ShowPopupMenu(QStringLiteral("hqhost"), QStringLiteral("ExportToFile"), QStringLiteral("tablename"),
                          QStringLiteral("x"), 9, QString()));
    QVERIFY(m_frame->statusBar()->currentMessage().contains(QStringLiteral("DATASET")));
}

// Creates the QApplication that the widgets need and runs the private slots as tests. The moc file
// is included below because the class with Q_OBJECT is declared in a source file.
QTEST_MAIN(TestHostCommands)
#include "tst_hostcommands.moc"
