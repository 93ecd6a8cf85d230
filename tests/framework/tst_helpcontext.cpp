/*
 * Checks the editor that ties a window's controls to help pages, opened by Ctrl+F1 and stored in
 * the table helpchm. Each test gets a new demo database and a sample window; withEditor() presses
 * the keys, runs the test's steps on the open editor and closes it. Edits stay pending in the
 * editor's query until its save button writes them, so tests compare editorRows() for what is
 * shown with storedRows() for what reached the server. Errors arrive through the message recorder,
 * which fills m_messages.
 */
#include "framework/uMBase.h"
#include "framework/uhelpcontext.h"

#include "db/demoserver.h"
#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgridoptionsdata.h"
#include "platform/ui/grid/tcxgridoptionsview.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxpagecontrol.h"
#include "platform/ui/tcxtabsheet.h"
#include "platform/ui/tdxbar.h"
#include "platform/ui/tdxbarlargebutton.h"
#include "platform/ui/tdxbarmanager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// One message box as the recorder saw it. inTransaction is taken at the moment of the message,
// since by the time a test checks it the transaction would be over anyway.
struct Message
{
    QString text;
    int kind;
    bool inTransaction;
};

// A window as the designer lays one out: its controls on the client panel,
// one of them holding further controls, a page control with a sheet, a
// toolbar, and a control placed on the window itself.
class TFrmHelped : public TFrmMBase
{
    Q_OBJECT

public:
    explicit TFrmHelped(QObject *owner)
        : TFrmMBase(owner)
    {
        // This name ends up as formname in helpchm, so the SQL in the tests has to use the same
        // one.
        auto *client = new QWidget;
        client->setObjectName(QStringLiteral("FrmHelped"));
        client->setWindowTitle(QStringLiteral("帮助测试"));
        auto *layout = new QVBoxLayout(client);
        edtCode = new QLineEdit(client);
        edtCode->setObjectName(QStringLiteral("edtCode"));
        auto *panel = new QWidget(client);
        panel->setObjectName(QStringLiteral("pnlInner"));
        (new QLineEdit(panel))->setObjectName(QStringLiteral("edtInner"));
        auto *pages = new TcxPageControl(client);
        pages->setObjectName(QStringLiteral("cxPageControl1"));
        TcxTabSheet *sheet = pages->AddPage(QStringLiteral("页"));
        sheet->setObjectName(QStringLiteral("cxTabSheet1"));
        (new QLineEdit(sheet))->setObjectName(QStringLiteral("edtSheet"));
        // A control without a name cannot be keyed in the table and must get no row.
        new QLineEdit(client);                                       // nameless
        (new QPushButton(client))->setObjectName(QStringLiteral(" btnOk "));
        // Direct children come in the order of creation, which is also the order kDirectControls
        // expects. The inner edit fields stay with their own parents.
        for (QWidget *w : client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            layout->addWidget(w);
        // Everything made after this is placed on the window itself, which tests controls outside
        // the client panel.
        AdoptDesignedClient(client);
        auto *bar = new TdxBar(this);
        bar->setObjectName(QStringLiteral("BarManagerBar1"));
        AlignTop(bar);
        auto *status = new QLineEdit(this);
        status->setObjectName(QStringLiteral("lblStatus"));
        AlignTop(status);
    }

    QLineEdit *edtCode;
};

// The expected rows, in the editor's order. The fields inside the panel and the sheet, the
// nameless field and the toolbar are absent because they get no row.
const QStringList kDirectControls{QStringLiteral("edtCode"), QStringLiteral("pnlInner"),
                                  QStringLiteral("cxPageControl1"), QStringLiteral(" btnOk "),
                                  QStringLiteral("lblStatus")};

} // namespace

class TestHelpContext : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void editorLayout();
    void opensWithOneRowPerDirectControl();
    void typedNameIsStoredAndEditorStaysOpen();
    void saveRemovesBlankFileNames_data();
    void saveRemovesBlankFileNames();
    void storedRowFoundWithoutRegardToCase();
    void closingWithoutSavingChangesNothing();
    void failedSaveKeepsEditorAndChanges();
    void tooLongFileNameIsRefused();
    void preparationErrorFreesEditor();
    void ctrlF1_data();
    void ctrlF1();
    void ctrlF1InTheEditorKeepsItsChanges();

private:
    // Opens the editor for the window by Ctrl+F1, runs body on it, then
    // closes it. False when no editor came up.
    bool withEditor(const std::function<void(Tfrmsethelpcontext *)> &body);
    // The rows of the test window as "control=file", in control order.
    QStringList storedRows() const;
    static QStringList editorRows(Tfrmsethelpcontext *editor);
    static void setFileName(Tfrmsethelpcontext *editor, const QString &control, const QString &file);
    void flushDeletes();

    // Replaced for each test, so every test starts with an unchanged database.
    std::unique_ptr<QTemporaryDir> m_dir;
    QTemporaryDir m_helpDir;
    // Application frees the window in cleanup(), and the QPointer then becomes null instead of
    // dangling.
    QPointer<TFrmHelped> m_window;
    QList<Message> m_messages;
};

void TestHelpContext::init()
{
    // Set before the host and the window exist, so that help lookups find the pages the tests
    // write there.
    qputenv("HQCOPY_HELP_DIR", m_helpDir.path().toLocal8Bit());
    m_dir = std::make_unique<QTemporaryDir>();
    DemoServer::create(m_dir->path());
    const QString base = QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=").arg(m_dir->path());
    initHostServices(base + QStringLiteral("zndata"), base + QStringLiteral("znsys"), QStringLiteral("admin"));
    m_messages.clear();
    setMessageRecorder([this](const QString &text, const QString &, int kind) {
        // The connection is asked now, while the message is up, which lets
        // failedSaveKeepsEditorAndChanges tell whether a user would be reading it inside an open
        // transaction.
        m_messages.append({text, kind, GConnect_data->InTransaction()});
        return 1;
    });
    // Routes errors raised in event handlers to the host's message box, and so to the recorder
    // above. The failure tests depend on it.
    Application->SetMessageHandler(showHostError);
    m_window = TFrmMBase::Create<TFrmHelped>(Application);
    m_window->Show();
    // Key presses and focus need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestHelpContext::cleanup()
{
    // Help windows are top-level and may be left open by a test, where they would be taken for the
    // result of the next one.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("GuideViewHelpWindow"))
            w->close();
    }
    Application->freeOwnedForms();
    // Deferred deletions must run while the host services still exist, so this comes before the
    // shutdown; the database directory goes last.
    flushDeletes();
    setMessageRecorder({});
    shutdownHostServices();
    m_dir.reset();
}

void TestHelpContext::flushDeletes()
{
    // processEvents() alone does not carry out deleteLater() requests, so they are sent
    // explicitly, for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

bool TestHelpContext::withEditor(const std::function<void(Tfrmsethelpcontext *)> &body)
{
    bool opened = false;
    // Queued before the key press, so that it fires in whatever event loop turns first, even one
    // the editor runs before keyClick returns. It captures locals by reference; the
    // processEvents() in flushDeletes() is the latest point at which it runs, still within this
    // call.
    QTimer::singleShot(0, this, [&] {
        // body may close the editor itself, and the guarded pointer shows that before the button
        // is touched.
        QPointer<Tfrmsethelpcontext> editor = frmsethelpcontext;
        if (!editor)
            return;
        opened = true;
        body(editor);
        if (editor)
            editor->btnClose->Click();
    });
    m_window->edtCode->setFocus();
    QTest::keyClick(m_window->edtCode, Qt::Key_F1, Qt::ControlModifier);
    flushDeletes();
    // Also false when the global pointer is still set after closing, so each use checks that the
    // editor was really released.
    return opened && !frmsethelpcontext;
}

// Reads through a separate query, so edits still pending in an editor do not appear.
QStringList TestHelpContext::storedRows() const
{
    TZNAdoQuery query;
    query.SetConnection(GConnect_data);
    query.SQL().SetText(QStringLiteral(
        "select controlname, filename from helpchm where formname='FrmHelped' order by controlname"));
    query.Open();
    QStringList rows;
    for (query.First(); !query.Eof(); query.Next())
        rows << query.Fields(0)->AsString() + u'=' + query.Fields(1)->AsString();
    return rows;
}

QStringList TestHelpContext::editorRows(Tfrmsethelpcontext *editor)
{
    // The rows are read by index, pending ones included. Columns 0 to 2 are form, control and
    // file, so an unset row reads "FrmHelped.edtCode=".
    TADOQuery *rows = editor->qry_helpcontext;
    QStringList shown;
    for (int row = 0; row < rows->RecordCount(); ++row) {
        shown << rows->valueAt(row, 0).toString() + u'.' + rows->valueAt(row, 1).toString() + u'='
                     + rows->valueAt(row, 2).toString();
    }
    return shown;
}

// What the file-name cell does with typed text.
void TestHelpContext::setFileName(Tfrmsethelpcontext *editor, const QString &control, const QString &file)
{
    TADOQuery *rows = editor->qry_helpcontext;
    // Without a match the edit would land on whatever row is current. A failure returns from this
    // helper only, not from the test that called it.
    QVERIFY(rows->Locate(QStringLiteral("controlname"), control));
    rows->Edit();
    // The record is left in edit state. A test that needs the change posted without a save calls
    // Post() itself.
    rows->FieldByName(QStringLiteral("filename"))->SetText(file);
}

void TestHelpContext::editorLayout()
{
    // Created directly instead of by Ctrl+F1, so only the design is checked and no rows are
    // prepared.
    std::unique_ptr<Tfrmsethelpcontext> editor(TFrmMBase::Create<Tfrmsethelpcontext>(Application));
    QCOMPARE(editor->Name(), QStringLiteral("frmsethelpcontext"));
    QCOMPARE(editor->Caption(), QStringLiteral("帮助上下文设置"));
    QCOMPARE(editor->width(), 618);
    QCOMPARE(editor->Position(), TPosition::poScreenCenter);
    // This lock type holds changes in the query until they are sent as a batch, which is what
    // allows closing without saving.
    QCOMPARE(editor->qry_helpcontext->LockType(), TLockType::ltBatchOptimistic);
    QCOMPARE(editor->BarManager->Images(), GetImageList());
    QCOMPARE(editor->BarManager->LargeImages(), GetImageListLarge());

    TdxBar *bar = editor->BarManagerBar1;
    QCOMPARE(bar->Caption(), QStringLiteral("toolbar"));
    QCOMPARE(bar->ItemCount(), 2);
    QCOMPARE(bar->Items(0), editor->btnSave);
    QCOMPARE(bar->Items(1), editor->btnClose);
    QVERIFY(!bar->isMovable());
    QCOMPARE(bar->contextMenuPolicy(), Qt::PreventContextMenu);
    const struct { TdxBarLargeButton *button; const char *caption; int image; TdxBarItemAlign align; } buttons[] = {
        {editor->btnSave, "保存", 5, TdxBarItemAlign::iaLeft},
        {editor->btnClose, "退出", 4, TdxBarItemAlign::iaRight},
    };
    for (const auto &b : buttons) {
        QCOMPARE(b.button->Caption(), QString::fromUtf8(b.caption));
        QCOMPARE(b.button->Hint(), QString::fromUtf8(b.caption));
        QCOMPARE(b.button->ImageIndex(), b.image);
        QCOMPARE(b.button->Align(), b.align);
        auto *tool = qobject_cast<QToolButton *>(bar->widgetForAction(b.button));
        QVERIFY(tool);
        QCOMPARE(tool->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        // An icon appears only if the image index exists in the lists assigned to the bar manager.
        QVERIFY(!b.button->icon().isNull());
    }

    TcxGridDBBandedTableView *view = editor->tv1;
    QCOMPARE(editor->cxGrid1->ActiveView(), view);
    QVERIFY(!view->OptionsView()->BandHeaders());
    QVERIFY(!view->OptionsData()->DeletingConfirmation());
    // Only the file name can be edited. Its position as the third column is what the typing tests
    // rely on when they select column 2.
    const struct { TcxGridDBBandedColumn *column; const char *caption; const char *field; int width; bool editing; }
        columns[] = {
            {editor->tv1formname, "窗体名", "formname", 124, false},
            {editor->tv1controlname, "控件名", "controlname", 167, false},
            {editor->tv1filename, "html名", "filename", 275, true},
        };
    QCOMPARE(view->ColumnCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(view->Columns(i), columns[i].column);
        QCOMPARE(columns[i].column->Caption(), QString::fromUtf8(columns[i].caption));
        QCOMPARE(columns[i].column->FieldName(), QString::fromLatin1(columns[i].field));
        QCOMPARE(columns[i].column->Width(), columns[i].width);
        QCOMPARE(columns[i].column->OptionsEditing(), columns[i].editing);
    }
}

void TestHelpContext::opensWithOneRowPerDirectControl()
{
    QStringList shown;
    QVERIFY(withEditor([&](Tfrmsethelpcontext *editor) {
        // Taken before the save, because saving removes the rows without a file name.
        shown = editorRows(editor);
        editor->btnSave->Click();
    }));
    QStringList expected;
    for (const QString &control : kDirectControls)
        expected << QStringLiteral("FrmHelped.") + control + u'=';
    QCOMPARE(shown, expected);
    // Nothing named, nothing stored.
    QCOMPARE(storedRows(), QStringList());
    QVERIFY(m_messages.isEmpty());
}

void TestHelpContext::typedNameIsStoredAndEditorStaysOpen()
{
    // The file must carry exactly the name typed below, as F1 looks it up in the help directory.
    QFile page(QDir(m_helpDir.path()).filePath(QStringLiteral("code.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<p>编码的帮助</p>");
    page.close();

    bool stillOpen = false;
    QVERIFY(withEditor([&](Tfrmsethelpcontext *editor) {
        // Typed keys go to the focus widget, and there is one only in the active window. A failed
        // check inside this lambda ends the lambda alone, though the test is still marked as
        // failed.
        QApplication::setActiveWindow(editor);
        QVERIFY(QTest::qWaitForWindowActive(editor));
        TcxGridDBBandedTableView *view = editor->tv1;
        view->setFocus();
        // Row 0 is edtCode, the first direct control, and column 2 its file name.
        view->setCurrentIndex(view->model()->index(0, 2));
        QTest::keyClick(view, Qt::Key_F2);
        QVERIFY(view->isEditing());
        // F2 has moved the focus from the grid into the cell's own input field, so the text is
        // sent to that.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("code.html"));
        // The toolbar click takes the text still in the cell.
        editor->btnSave->Click();
        stillOpen = editor->isVisible() && frmsethelpcontext == editor;
        QVERIFY(!editor->qry_helpcontext->HasPendingChanges());
    }));
    QVERIFY(stillOpen);
    QCOMPARE(storedRows(), QStringList{QStringLiteral("edtCode=code.html")});
    QVERIFY(m_messages.isEmpty());

    // F1 in that control now shows its page.
    m_window->edtCode->setFocus();
    // Proves the whole chain: the saved row is read back for this control and its page is opened.
    QTest::keyClick(m_window->edtCode, Qt::Key_F1);
    QTextBrowser *browser = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("GuideViewHelpWindow") && w->isVisible())
            browser = w->findChild<QTextBrowser *>(QStringLiteral("helpBrowser"));
    }
    QVERIFY(browser);
    QCOMPARE(browser->toPlainText().trimmed(), QStringLiteral("编码的帮助"));
}

void TestHelpContext::saveRemovesBlankFileNames_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("cleared");
    QTest::addColumn<QStringList>("expected");
    // Rows of controls the window does not have, so that only they count.
    QTest::newRow("consecutive blanks, first and last too")
        << QStringList{"a=", "b= ", "c=c.html", "d=", "e=  ", "f=", "g=g.html", "h="}
        << QStringList{} << QStringList{"c=c.html", "g=g.html"};
    QTest::newRow("every row blank") << QStringList{"a=", "b=", "c="} << QStringList{} << QStringList{};
    // Here the row exists on the server, so dropping it from the list is not enough: the save has
    // to send a delete.
    QTest::newRow("cleared stored row is deleted")
        << QStringList{"a=a.html", "b=b.html"} << QStringList{"a"} << QStringList{"b=b.html"};
    QTest::newRow("cleared to blanks") << QStringList{"a=a.html"} << QStringList{"a"} << QStringList{};
}

void TestHelpContext::saveRemovesBlankFileNames()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, cleared);
    QFETCH(QStringList, expected);
    // The text before the first '=' is the control, all the rest the file name, so "b= " stores a
    // single blank.
    for (const QString &row : stored) {
        ExecSQLs(QStringLiteral("insert into helpchm (formname, controlname, filename) values ('FrmHelped', '%1', '%2')")
                     .arg(row.section(u'=', 0, 0), row.section(u'=', 1)));
    }
    QVERIFY(withEditor([&](Tfrmsethelpcontext *editor) {
        for (const QString &control : cleared)
            setFileName(editor, control, QStringLiteral("   "));
        // A named control, so that the pending inserts go through the walk too.
        setFileName(editor, QStringLiteral("edtCode"), QStringLiteral("code.html"));
        editor->btnSave->Click();
        // One more than expected for edtCode. The blank rows added for the other controls of the
        // window must be gone from the editor as well.
        QCOMPARE(editor->qry_helpcontext->RecordCount(), expected.size() + 1);
    }));
    expected << QStringLiteral("edtCode=code.html");
    expected.sort(Qt::CaseInsensitive);   // the server's order
    QCOMPARE(storedRows(), expected);
    QVERIFY(m_messages.isEmpty());
}

void TestHelpContext::storedRowFoundWithoutRegardToCase()
{
    // The second row lacks the blanks of " btnOk ", so matching has to ignore them as well as the
    // letter case.
    ExecSQLs(QStringLiteral(
        "insert into helpchm (formname, controlname, filename) values ('FRMHELPED', 'EDTCODE', 'code.html')\n"
        "insert into helpchm (formname, controlname, filename) values ('frmhelped', 'btnok', 'ok.html')"));
    QStringList shown;
    QVERIFY(withEditor([&](Tfrmsethelpcontext *editor) {
        shown = editorRows(editor);
        editor->btnSave->Click();
    }));
    // The stored rows take the place of the generated ones. A missed match would show as a sixth
    // or seventh row.
    QCOMPARE(shown.size(), kDirectControls.size());
    QVERIFY(shown.contains(QStringLiteral("FRMHELPED.EDTCODE=code.html")));
    QVERIFY(shown.contains(QStringLiteral("frmhelped.btnok=ok.html")));
    // The server compares the form name without case, so both spellings count. The fallback of -1
    // keeps a failed query from passing as a result.
    QCOMPARE(GetFieldValue(QStringLiteral("select count(*) from helpchm where formname='FrmHelped'"), -1).toInt(), 2);
}

void TestHelpContext::closingWithoutSavingChangesNothing()
{
    ExecSQLs(QStringLiteral("insert into helpchm (formname, controlname, filename) values ('FrmHelped', 'edtCode', 'code.html')"));
    QVERIFY(withEditor([&](Tfrmsethelpcontext *editor) {
        setFileName(editor, QStringLiteral("edtCode"), QString());
        setFileName(editor, QStringLiteral("lblStatus"), QStringLiteral("status.html"));
        // Posting puts both changes, a cleared row and a new one, into the pending batch, so that
        // closing has something to discard. It must do so without asking.
        editor->qry_helpcontext->Post();
    }));
    QCOMPARE(storedRows(), QStringList{QStringLiteral("edtCode=code.html")});
    QVERIFY(m_messages.isEmpty());
}

void TestHelpContext::failedSaveKeepsEditorAndChanges()
{
    ExecSQLs(QStringLiteral("insert into helpchm (formname, controlname, filename) values ('FrmHelped', 'edtCode', 'code.html')"));
    bool stillOpen = false;
    bool pendingKept = false;
    QVERIFY(withEditor([&](Tfrmsethelpcontext *editor) {
        // The new row goes along with an update that will fail, to show that neither is stored on
        // its own.
        setFileName(editor, QStringLiteral("lblStatus"), QStringLiteral("status.html"));
        setFileName(editor, QStringLiteral("edtCode"), QStringLiteral("other.html"));
        // Another administrator removes the row meanwhile: the change finds no row.
        TADOConnection other;
        // A second connection makes the deletion come from outside the editor's query, which still
        // holds the row as it was read.
        other.SetConnectionString(GConnect_data->ConnectionString());
        other.Open();
        other.Execute(QStringLiteral("delete from helpchm where controlname='edtCode'"));
        editor->btnSave->Click();
        stillOpen = frmsethelpcontext == editor && editor->isVisible();
        // The user must be able to go on after the error, so the typed names are still there and
        // still pending.
        pendingKept = editor->qry_helpcontext->HasPendingChanges()
                      && editorRows(editor).contains(QStringLiteral("FrmHelped.lblStatus=status.html"));
    }));
    QVERIFY(stillOpen);
    QVERIFY(pendingKept);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, QStringLiteral("表[helpchm]的记录已被其他用户修改或删除"));
    QCOMPARE(m_messages.first().kind, int(ZNMsgError));
    // A message box waits for the user, and an open transaction would hold its locks for as long.
    QVERIFY2(!m_messages.first().inTransaction, "the message waited inside the transaction");
    // The other connection deleted edtCode, and the insert of lblStatus was rolled back with the
    // failed update, so nothing is left.
    QCOMPARE(storedRows(), QStringList());
}

void TestHelpContext::tooLongFileNameIsRefused()
{
    QString shownAfter;
    bool editorGone = false;
    QVERIFY(withEditor([&](Tfrmsethelpcontext *editor) {
        QApplication::setActiveWindow(editor);
        QVERIFY(QTest::qWaitForWindowActive(editor));
        TcxGridDBBandedTableView *view = editor->tv1;
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, 2));
        QTest::keyClick(view, Qt::Key_F2);
        QVERIFY(view->isEditing());
        // The column takes 100 characters, so 101 is the shortest text that must be refused.
        QTest::keyClicks(QApplication::focusWidget(), QString(101, u'x'));
        editor->btnSave->Click();
        // The refused text does not keep the cell open: the input closes and the field goes back
        // to its empty value.
        editorGone = !view->isEditing();
        shownAfter = editor->qry_helpcontext->FieldByName(QStringLiteral("filename"))->AsString();
    }));
    QVERIFY(editorGone);
    QVERIFY(shownAfter.isEmpty());
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, QStringLiteral("字段[filename]的值超过长度100"));
    QCOMPARE(storedRows(), QStringList());
}

void TestHelpContext::preparationErrorFreesEditor()
{
    // Without the table the editor's rows cannot be loaded, so the error comes before it is ever
    // shown.
    ExecSQLs(QStringLiteral("drop table helpchm"));
    m_window->edtCode->setFocus();
    QTest::keyClick(m_window->edtCode, Qt::Key_F1, Qt::ControlModifier);
    flushDeletes();
    QVERIFY(!frmsethelpcontext);
    // The list of top-level widgets includes hidden ones, so an editor that was created but never
    // shown would be caught too.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<Tfrmsethelpcontext *>(w));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().kind, int(ZNMsgError));
    QCOMPARE(m_messages.first().text, QStringLiteral("Invalid object name 'helpchm'."));
}

void TestHelpContext::ctrlF1_data()
{
    QTest::addColumn<QString>("removeRight");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("editor");
    const Qt::KeyboardModifiers ctrl(Qt::ControlModifier);
    QTest::newRow("Ctrl+F1 with the right") << QString() << ctrl << true;
    QTest::newRow("F1 with the right") << QString() << Qt::KeyboardModifiers() << false;
    // Losing the right does not disable the key: Ctrl+F1 then acts as plain F1 and shows the help.
    QTest::newRow("Ctrl+F1 without the right") << "helpcontext" << ctrl << false;
}

void TestHelpContext::ctrlF1()
{
    QFETCH(QString, removeRight);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, editor);
    if (!removeRight.isEmpty())
        ExecSQLs(QStringLiteral("delete from group_other_power where id='%1'").arg(removeRight));
    bool opened = false;
    QTimer::singleShot(0, this, [&] {
        if (frmsethelpcontext) {
            opened = true;
            // Closes the editor at once, so that the key press can return if it waits for the
            // editor to end.
            frmsethelpcontext->Close();
        }
    });
    m_window->edtCode->setFocus();
    QTest::keyClick(m_window->edtCode, Qt::Key_F1, modifiers);
    // When no editor comes up, the timer may not have fired yet; it refers to locals of this test
    // and has to run before they are gone.
    QCoreApplication::processEvents();
    flushDeletes();
    QCOMPARE(opened, editor);
    bool help = false;
    for (QWidget *w : QApplication::topLevelWidgets())
        help = help || (w->objectName() == QLatin1String("GuideViewHelpWindow") && w->isVisible());
    // Exactly one of the two windows appears, so the expected help state is the opposite of the
    // editor's.
    QCOMPARE(help, !editor);
    QVERIFY(m_messages.isEmpty());
}

void TestHelpContext::ctrlF1InTheEditorKeepsItsChanges()
{
    QStringList before, after;
    int editors = 0;
    QVERIFY(withEditor([&](Tfrmsethelpcontext *editor) {
        setFileName(editor, QStringLiteral("edtCode"), QStringLiteral("code.html"));
        before = editorRows(editor);
        // Sent to the grid inside the editor, which is itself a window that could react to the key
        // by opening or reloading an editor.
        QTest::keyClick(editor->tv1, Qt::Key_F1, Qt::ControlModifier);
        after = editorRows(editor);
        for (QWidget *w : QApplication::topLevelWidgets())
            editors += qobject_cast<Tfrmsethelpcontext *>(w) != nullptr;
    }));
    // Equal rows show that the unsaved name was not lost to a reload, and the count of 1 that no
    // second editor was made.
    QCOMPARE(after, before);
    QCOMPARE(editors, 1);
    QVERIFY(m_messages.isEmpty());
}

QTEST_MAIN(TestHelpContext)
#include "tst_helpcontext.moc"
