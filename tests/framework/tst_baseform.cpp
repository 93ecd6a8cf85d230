/*
 * Checks the window base classes TFrmMBase and TFrmM4Base on a demo host: creation, styling,
 * toolbar, key rules, help and the log row written on closing. Small windows derived from them
 * record what the base code does, and the tests drive them with simulated keys and read back the
 * focus, the database or the recorded messages. The host, its database and the MDI frame are set
 * up once and shared, so the order of the tests matters: closeLogErrorIsSwallowed leaves a log
 * table that logRows cannot read, and dialogWritesNoLogRow then moves to a fresh database.
 */
#include "framework/uM4Base.h"
#include "tests/support/demohost.h"
#include "framework/uMBase.h"

#include "db/demoserver.h"
#include "host/core/hostservices.h"
#include "host/core/tuser.h"
#include "host/core/tznadoquery.h"
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgridlevel.h"
#include "platform/ui/grid/tcxlookandfeel.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxmemo.h"
#include "platform/ui/tcxcustominnermemo.h"
#include "platform/ui/tdxbar.h"
#include "platform/ui/tdxbarbutton.h"
#include "platform/ui/tdxbarmanager.h"
#include "platform/ui/tpopupmenu.h"
#include "platform/ui/mdihost.h"
#include "tests/support/testframe.h"
#include "tests/framework/gridwindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One call of the message recorder set in initTestCase. Tests that expect silence check that the
// list of these is empty.
struct Message
{
    QString text;
    QString caption;
    int kind;
};

// A grid class of a window's own: not equipped by the base form.
class TOwnGrid : public TcxGrid
{
    Q_OBJECT

public:
    using TcxGrid::TcxGrid;
};

// A window with one control of each kind that matters to the key rules.
class TFrmKeys : public TFrmMBase
{
    Q_OBJECT

public:
    explicit TFrmKeys(QObject *owner)
        : TFrmMBase(owner)
    {
        // The designed name and caption, which must survive when Create is given empty strings.
        setObjectName(QStringLiteral("FrmKeys"));
        SetCaption(QStringLiteral("按键"));
        auto body = new QWidget(this);
        auto layout = new QVBoxLayout(body);
        // Qt's tab order follows the order of creation unless told otherwise, so edit2 has to come
        // directly after edit1: enterActsAsTab expects Enter in edit1 to land there.
        edit1 = new QLineEdit(body);
        edit1->setObjectName(QStringLiteral("edit1"));
        edit2 = new QLineEdit(body);
        edit2->setObjectName(QStringLiteral("edit2"));
        memo = new TcxMemo(body);
        grid = new TcxGrid(body);
        grid->setObjectName(QStringLiteral("grid"));
        view = new TcxGridDBBandedTableView(grid);
        grid->CreateLevel()->SetGridView(view);
        // Set up just like grid and different only in its class, so a difference in treatment can
        // come from the class alone.
        ownGrid = new TOwnGrid(body);
        ownView = new TcxGridDBBandedTableView(ownGrid);
        ownGrid->CreateLevel()->SetGridView(ownView);
        edit3 = new QLineEdit(body);
        for (QWidget *w : {static_cast<QWidget *>(edit1), static_cast<QWidget *>(edit2),
                           static_cast<QWidget *>(memo), static_cast<QWidget *>(grid),
                           static_cast<QWidget *>(ownGrid), static_cast<QWidget *>(edit3)})
            layout->addWidget(w);
        AlignClient(body);
    }

    // Counts the passes and keeps the result of the last one; the styling itself is left to the
    // base class.
    int ApplyControlStyle(QWidget *control) override
    {
        ++styleCalls;
        styled = TFrmMBase::ApplyControlStyle(control);
        return styled;
    }

    // Reads the name before the inherited InitForm runs, so nameAtInit shows what Create had set
    // by then and not what InitForm may change.
    void InitForm() override
    {
        nameAtInit = Name();
        TFrmMBase::InitForm();
    }

    QLineEdit *edit1, *edit2, *edit3;
    TcxMemo *memo;
    TcxGrid *grid;
    TcxGridDBBandedTableView *view;
    TOwnGrid *ownGrid;
    TcxGridDBBandedTableView *ownView;
    int styleCalls = 0;
    int styled = 0;
    QString nameAtInit;
};

// The dialog counterpart of TFrmKeys, with the same counters over TFrmM4Base. Its one edit fills
// the client area and can take the focus.
class TFrmDialog : public TFrmM4Base
{
    Q_OBJECT

public:
    explicit TFrmDialog(QObject *owner)
        : TFrmM4Base(owner)
    {
        AlignClient(new QLineEdit(this));
    }

    int ApplyControlStyle(QWidget *control) override
    {
        ++styleCalls;
        styled = TFrmM4Base::ApplyControlStyle(control);
        return styled;
    }

    int styleCalls = 0;
    int styled = 0;
};


} // namespace

class TestBaseForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs initTestCase and cleanupTestCase once, but init and cleanup around each data
    // row, so no window or message passes from one row to the next.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void createAppliesNameBeforeInitForm_data();
    void createAppliesNameBeforeInitForm();
    void stylePasses_data();
    void stylePasses();
    void onlyExactGridsAreEquipped();
    void dialogToolbar();

    void enterActsAsTab_data();
    void enterActsAsTab();
    void keysInCellEditor_data();
    void keysInCellEditor();
    void escClosesModalDialogWithCancel();
    void exitButtonClosesAndFrees();
    void f1OpensHelpWithNameAndCaption_data();
    void f1OpensHelpWithNameAndCaption();

    // The slots run in the order declared. closeLogRow needs the log table that the server makes
    // itself, so it has to stay ahead of closeLogErrorIsSwallowed, which replaces that table.
    void closeLogRow();
    void closeLogErrorIsSwallowed();
    void dialogWritesNoLogRow();

private:
    QList<QVariantList> logRows();
    void flushDeletes();

    // Holds the databases of the demo host; m_helpDir holds the help page. Both directories go
    // with the test object, after cleanupTestCase has shut the host down.
    QTemporaryDir m_dir;
    QTemporaryDir m_helpDir;
    QList<Message> m_messages;
    std::unique_ptr<TestFrame> m_frame;
};

void TestBaseForm::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Sends the help lookup to the directory where f1OpensHelpWithNameAndCaption writes its page.
    qputenv("HQCOPY_HELP_DIR", m_helpDir.path().toLocal8Bit());
    startDemoHost(m_dir.path());
    // Every message is kept and answered with 1, so a test can check afterwards what was reported.
    setMessageRecorder([this](const QString &text, const QString &caption, int kind) {
        m_messages.append({text, caption, kind});
        return 1;
    });
    Application->SetMessageHandler(showHostError);
    m_frame = std::make_unique<TestFrame>();
    Application->SetMdiHost(m_frame.get());
    m_frame->area.resize(800, 600);
    m_frame->area.show();
}

// Takes things down in reverse: the windows go first, and Application lets go of the frame before
// the frame is destroyed, so it holds no dangling pointer. The recorder captures this and is
// therefore removed as well.
void TestBaseForm::cleanupTestCase()
{
    Application->freeOwnedForms();
    Application->SetMdiHost(nullptr);
    m_frame.reset();
    setMessageRecorder({});
    shutdownHostServices();
}

void TestBaseForm::init()
{
    m_messages.clear();
}

// A failed QVERIFY or QCOMPARE returns from the test at once, skipping any delete at its end. The
// forms left that way are freed here.
void TestBaseForm::cleanup()
{
    Application->freeOwnedForms();
    flushDeletes();
}

void TestBaseForm::flushDeletes()
{
    // processEvents alone does not deliver deferred deletes posted at the same loop level, so they
    // are sent by name. Without this a window that frees itself on closing would still exist when
    // its QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Gives each log row as five values in the order of the select, which closeLogRow's expected list
// follows. A query that fails to open counts as an empty log, so a count taken before the first
// row is 0.
QList<QVariantList> TestBaseForm::logRows()
{
    // The server creates its log table with the first row.
    TZNAdoQuery query;
    query.SetConnection(GConnect_data);
    query.SQL().Add(QStringLiteral("select usercode, username, caption, action, computer from sys_log"));
    try {
        query.Open();
    } catch (const EDatabaseError &) {
        return {};
    }
    QList<QVariantList> rows;
    // The rows stay in the order the query gives them; closeLogRow takes the last as the newest.
    for (query.First(); !query.Eof(); query.Next()) {
        QVariantList row;
        for (int i = 0; i < query.FieldCount(); ++i)
            row.append(query.Fields(i)->Value());
        rows.append(row);
    }
    return rows;
}

void TestBaseForm::createAppliesNameBeforeInitForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<QString>("expectedCaption");
    // Empty arguments keep what the constructor set; the second row replaces both name and
    // caption.
    QTest::newRow("designed") << QString() << QString() << "FrmKeys" << "按键";
    QTest::newRow("given") << "FrmOther" << "别的窗口" << "FrmOther" << "别的窗口";
}

void TestBaseForm::createAppliesNameBeforeInitForm()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, expectedName);
    QFETCH(QString, expectedCaption);
    auto *form = TFrmMBase::Create<TFrmKeys>(Application, name, caption);
    // Fails if Create applies the name only after InitForm, even though the final name below would
    // then be right.
    QCOMPARE(form->nameAtInit, expectedName);
    QCOMPARE(form->Name(), expectedName);
    QCOMPARE(form->Caption(), expectedCaption);
    QCOMPARE(form->SmallImages, GetImageList());
    QCOMPARE(form->LargeImages, GetImageListLarge());
    delete form;
}

void TestBaseForm::stylePasses_data()
{
    // The number of passes expected by the time Create returns: one for a plain window, two for a
    // dialog.
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<int>("calls");
    QTest::newRow("TFrmMBase") << false << 1;
    QTest::newRow("TFrmM4Base") << true << 2;
}

// The two window classes share no type that has the counters, so the numbers are copied out before
// the form is handed over as a plain TForm.
void TestBaseForm::stylePasses()
{
    QFETCH(bool, dialog);
    QFETCH(int, calls);
    std::unique_ptr<TForm> form;
    int styleCalls = 0;
    int styled = 0;
    if (dialog) {
        auto *f = TFrmMBase::Create<TFrmDialog>(Application);
        styleCalls = f->styleCalls;
        styled = f->styled;
        form.reset(f);
    } else {
        auto *f = TFrmMBase::Create<TFrmKeys>(Application);
        styleCalls = f->styleCalls;
        styled = f->styled;
        form.reset(f);
    }
    QCOMPARE(styleCalls, calls);
    // StyleLib answers with the number of controls it styled, the window among them.
    QVERIFY(styled >= 1);
}

// TOwnGrid is a TcxGrid by inheritance, so a check by cast would match it too. That it keeps the
// standard look and has no menu shows that the base form goes by the exact class.
void TestBaseForm::onlyExactGridsAreEquipped()
{
    std::unique_ptr<TFrmKeys> form(TFrmMBase::Create<TFrmKeys>(Application));
    QCOMPARE(form->grid->LookAndFeel().Kind(), TcxLookAndFeelKind::lfOffice11);
    QVERIFY(form->grid->PopupMenu());
    QVERIFY(form->grid->PopupMenu()->OnPopup);
    QCOMPARE(form->grid->PopupMenu()->AutoHotkeys(), TMenuAutoFlag::maManual);
    QCOMPARE(form->ownGrid->LookAndFeel().Kind(), TcxLookAndFeelKind::lfStandard);
    QVERIFY(!form->ownGrid->PopupMenu());
}

void TestBaseForm::dialogToolbar()
{
    std::unique_ptr<TFrmDialog> form(TFrmMBase::Create<TFrmDialog>(Application));
    QCOMPARE(form->BarManagerBar1->Caption(), QStringLiteral("对话窗工具条"));
    QCOMPARE(form->BarManagerBar1->ItemCount(), 1);
    // The single item on the bar has to be the very button that BtnExit points to, since
    // exitButtonClosesAndFrees clicks it through that member.
    TdxBarButton *exit = form->BarManagerBar1->Items(0);
    QCOMPARE(exit, form->BtnExit);
    QCOMPARE(exit->objectName(), QStringLiteral("BtnExit"));
    QCOMPARE(exit->Caption(), QStringLiteral("退出"));
    QCOMPARE(exit->Hint(), QStringLiteral("退出"));
    QCOMPARE(exit->ImageIndex(), 4);
    QCOMPARE(exit->Align(), TdxBarItemAlign::iaRight);
    QCOMPARE(exit->PaintStyle(), TdxBarPaintStyle::psCaptionGlyph);
    QCOMPARE(form->BarManager->Images(), GetImageList());
    QCOMPARE(form->BarManager->LargeImages(), GetImageListLarge());
    // A stored image index is not enough: the button must also end up with a picture.
    QVERIFY(!exit->icon().isNull());
}

void TestBaseForm::enterActsAsTab_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("movesOn");
    const Qt::KeyboardModifiers none;
    QTest::newRow("line edit") << "edit1" << none << true;
    // Ctrl+Enter types a line feed, which the rule leaves to the control.
    QTest::newRow("Ctrl+Enter in a line edit") << "edit1" << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    // In these controls Enter must not move the focus. For the memo the test also checks that the
    // key arrived, leaving a text of one line feed.
    QTest::newRow("memo's inner editor") << "memo" << none << false;
    QTest::newRow("grid view") << "grid" << none << false;
    QTest::newRow("grid of a descendant class") << "ownGrid" << none << false;
}

// Puts the focus on the control of the row, presses Enter there and looks where the focus is
// afterwards.
void TestBaseForm::enterActsAsTab()
{
    QFETCH(QString, control);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, movesOn);
    std::unique_ptr<TFrmKeys> form(TFrmMBase::Create<TFrmKeys>(Application));
    form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();

    // The memo and the grids are containers here: the keys go to the memo's inner editor and to
    // the grid's view, so those get the focus.
    QWidget *target = nullptr;
    if (control == QLatin1String("edit1"))
        target = form->edit1;
    else if (control == QLatin1String("memo"))
        target = form->memo->InnerControl();
    else if (control == QLatin1String("grid"))
        target = form->view;
    else
        target = form->ownView;
    target->setFocus();
    // Focus may follow only once the window is active, so this waits instead of comparing at once.
    QTRY_COMPARE(QApplication::focusWidget(), target);

    // Tells a key that was turned into Tab from one that moved the focus and still reached the
    // edit. It is checked only where the focus moves on.
    bool returnPressed = false;
    connect(form->edit1, &QLineEdit::returnPressed, this, [&] { returnPressed = true; });
    QTest::keyClick(target, Qt::Key_Return, modifiers);
    QCoreApplication::processEvents();

    if (movesOn) {
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form->edit2));
        QVERIFY2(!returnPressed, "the edit received the Enter character");
    } else {
        QCOMPARE(QApplication::focusWidget(), target);
        if (control == QLatin1String("memo"))
            QCOMPARE(form->memo->Text(), QStringLiteral("\n"));
    }
}

// Each row types over 'a1' in column 0 and then presses the key. After Enter or Tab column 1 is
// current and a holds 'typed'; after Esc column 0 is current and a is still 'a1'.
void TestBaseForm::keysInCellEditor_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("columnAfter");
    QTest::addColumn<QString>("valueAfter");
    QTest::addColumn<bool>("open");
    // Enter acts as Tab: the typed value is taken, the next cell edited.
    QTest::newRow("Enter") << int(Qt::Key_Return) << 1 << "typed" << true;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << 1 << "typed" << true;
    // Esc abandons the cell's edit and leaves the window open.
    QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << "a1" << true;
}

void TestBaseForm::keysInCellEditor()
{
    QFETCH(int, key);
    QFETCH(int, columnAfter);
    QFETCH(QString, valueAfter);
    QFETCH(bool, open);
    // Made anew for each row, since Enter and Tab change the stored 'a1' that the next row starts
    // from.
    GConnect_data->Execute(QStringLiteral("IF OBJECT_ID('t_keys') IS NOT NULL BEGIN DROP TABLE t_keys END"));
    GConnect_data->Execute(QStringLiteral("create table t_keys (a varchar(10) primary key, b varchar(10), c varchar(10)); \n"
                                          "insert into t_keys values ('a1', 'b1', 'c1')"));
    // The key under test might close the window, so a QPointer is used: it turns null when the
    // form is destroyed.
    QPointer<TFrmGrid> form = TFrmMBase::Create<TFrmGrid>(Application);
    form->open(QStringLiteral("select a, b, c from t_keys"));
    form->Show();
    QVERIFY(QTest::qWaitForWindowActive(form));
    form->view->setFocus();
    // F2 opens the editor of the current cell, which then has the focus and is found through it.
    QTest::keyClick(form->view, Qt::Key_F2);
    QVERIFY(form->view->isEditing());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // With everything selected the typing replaces 'a1' instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("typed"));

    // From here on editor may no longer exist, so the checks below ask for the focus widget again.
    QTest::keyClick(editor, Qt::Key(key));
    QCoreApplication::processEvents();

    // Has to come before the other checks, which use the form.
    QCOMPARE(form.isNull(), !open);
    QCOMPARE(form->view->currentIndex().column(), columnAfter);
    // Read from the query and not from the cell, so the typed value must have reached the dataset.
    QCOMPARE(form->query->FieldByName(QStringLiteral("a"))->AsString(), valueAfter);
    // Moved on, the next cell is being edited, its own value in the editor.
    QCOMPARE(form->view->isEditing(), columnAfter == 1);
    if (columnAfter == 1)
        QCOMPARE(qobject_cast<QLineEdit *>(QApplication::focusWidget())->text(), QStringLiteral("b1"));
    else
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form->view));
    delete form.data();
}

void TestBaseForm::escClosesModalDialogWithCancel()
{
    QPointer<TFrmDialog> form = TFrmMBase::Create<TFrmDialog>(Application);
    // ShowModal does not return until the dialog is closed, so the key press is queued beforehand
    // and fires inside its event loop.
    QTimer::singleShot(0, form, [form] {
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : form.data();
        QTest::keyClick(focus, Qt::Key_Escape);
    });
    // If Esc does not close the dialog, this ends it after two seconds with mrAbort, and the
    // comparison fails instead of the test hanging. With form as its context the timer dies with
    // the dialog.
    QTimer::singleShot(2000, form, [form] { form->SetModalResult(mrAbort); });
    QCOMPARE(form->ShowModal(), mrCancel);
    delete form.data();
    flushDeletes();
    QVERIFY(form.isNull());
}

// Nothing here deletes the form: a null pointer after the flush means that closing freed it.
void TestBaseForm::exitButtonClosesAndFrees()
{
    QPointer<TFrmDialog> form = TFrmMBase::Create<TFrmDialog>(Application);
    form->Show();
    form->BtnExit->Click();
    flushDeletes();
    QVERIFY(form.isNull());
}

// An empty name leaves FrmKeys as the form name; the second row looks the page up under
// FrmRenamed.
void TestBaseForm::f1OpensHelpWithNameAndCaption_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("designed name") << QString() << Qt::KeyboardModifiers();
    QTest::newRow("given name, with Ctrl, without the right") << "FrmRenamed" << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void TestBaseForm::f1OpensHelpWithNameAndCaption()
{
    QFETCH(QString, name);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    // The help window lists the form's page under the form name it was given.
    // Ctrl+F1 is help too for a group without the help-context right.
    GConnect_data->Execute(QStringLiteral("delete from group_other_power where id='helpcontext'"));
    // Emptied so that the one row inserted below is the only entry the help window can list.
    GConnect_data->Execute(QStringLiteral("delete from helpchm"));
    const QString formName = name.isEmpty() ? QStringLiteral("FrmKeys") : name;
    GConnect_data->Execute(QStringLiteral("insert into helpchm (formname, controlname, filename) values ('%1', '', 'page.html')")
                              .arg(formName));
    QFile page(QDir(m_helpDir.path()).filePath(QStringLiteral("page.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<p>help</p>");
    page.close();

    // The apostrophe in the caption has to come through to the title of the help window unchanged.
    std::unique_ptr<TFrmKeys> form(TFrmMBase::Create<TFrmKeys>(Application, name, QStringLiteral("O'Brien 窗口")));
    form->Show();
    form->edit2->setFocus();
    QTest::keyClick(form->edit2, Qt::Key_F1, modifiers);
    QCoreApplication::processEvents();

    QWidget *help = nullptr;
    // Both data rows use the same caption, so a help window closed by the first could match by
    // name and title; the test for visibility rules it out.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("GuideViewHelpWindow") && w->isVisible()
            && w->windowTitle() == QStringLiteral("帮助 - O'Brien 窗口"))
            help = w;
    }
    QVERIFY2(help, "no help window for the form's caption");
    auto *controls = help->findChild<QListWidget *>(QStringLiteral("helpControls"));
    QVERIFY(controls);
    QCOMPARE(controls->count(), 1);
    QCOMPARE(controls->item(0)->text(), formName);
    QVERIFY(form->edit2->text().isEmpty());
    QVERIFY(m_messages.isEmpty());
    help->close();
}

// Apostrophes in the user name and the caption must reach the log as typed, neither breaking the
// statement nor being doubled.
void TestBaseForm::closeLogRow()
{
    const int before = int(logRows().size());
    const QString userName = curruser->UserName;
    curruser->UserName = QStringLiteral("O'Neil");
    QPointer<TFrmDialog> form = TFrmMBase::Create<TFrmDialog>(Application, QString(), QStringLiteral("d'Arc's 窗口"));
    // The log row belongs to MDI children; dialogWritesNoLogRow closes the same class without this
    // style and expects none.
    form->SetFormStyle(TFormStyle::fsMDIChild);
    form->Show();
    QTest::keyClick(form.data(), Qt::Key_Escape);
    flushDeletes();
    // curruser is shared by all tests, so the name is put back before the first check that could
    // leave the function.
    curruser->UserName = userName;
    QVERIFY(form.isNull());

    const QList<QVariantList> rows = logRows();
    QCOMPARE(rows.size(), before + 1);
    const QVariantList expected{curruser->UserCode, QStringLiteral("O'Neil"), QStringLiteral("d'Arc's 窗口"),
                                QStringLiteral("退出"), GetZNComputerName()};
    QCOMPARE(rows.last(), expected);
    QVERIFY(m_messages.isEmpty());
}

// The window must still close and free itself, without a message, when its log row cannot be
// written.
void TestBaseForm::closeLogErrorIsSwallowed()
{
    // A log table the procedure cannot write to.
    GConnect_data->Execute(QStringLiteral("IF OBJECT_ID('sys_log') IS NOT NULL BEGIN drop table sys_log END"));
    // Without the columns for user, caption and action an insert of a log row fails.
    GConnect_data->Execute(QStringLiteral("create table sys_log (id int)"));
    QPointer<TFrmDialog> form = TFrmMBase::Create<TFrmDialog>(Application);
    form->SetFormStyle(TFormStyle::fsMDIChild);
    form->Show();
    form->Close();
    flushDeletes();
    QVERIFY(form.isNull());
    QVERIFY(m_messages.isEmpty());
    // The fallback of -1 keeps a query that gives no value from passing as an empty table.
    QCOMPARE(GetFieldValue(QStringLiteral("select count(*) from sys_log"), -1).toInt(), 0);
}

void TestBaseForm::dialogWritesNoLogRow()
{
    // The log table left by the test before has only an id column, so logRows would answer an
    // empty list whatever was written. A new server directory gives the counts a meaning again.
    DemoServer::create(m_dir.path() + QStringLiteral("/fresh"));
    const QString base = QStringLiteral("Provider=Embedded;Data Source=%1/fresh;Initial Catalog=").arg(m_dir.path());
    initHostServices(base + QStringLiteral("zndata"), base + QStringLiteral("znsys"), QStringLiteral("admin"));
    const int before = int(logRows().size());
    QPointer<TFrmDialog> form = TFrmMBase::Create<TFrmDialog>(Application);
    form->Show();
    form->Close();
    flushDeletes();
    QVERIFY(form.isNull());
    QCOMPARE(logRows().size(), before);
}

// The include below is needed because classes with Q_OBJECT are defined in this .cpp.
QTEST_MAIN(TestBaseForm)
#include "tst_baseform.moc"
