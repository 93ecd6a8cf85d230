// Window base: key preview order, Enter as a posted Tab, close actions,
// modal loop, handles, components.
#include "platform/core/exception.h"
#include "platform/ui/mdihost.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxpagecontrol.h"
#include "platform/ui/tcxtabsheet.h"
#include "platform/ui/tcxtextedit.h"
#include "platform/ui/tform.h"
#include "platform/ui/vk.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

// closeActions_data() stores TCloseAction values in a test table column, which holds them by
// meta-type.
Q_DECLARE_METATYPE(TCloseAction)

namespace {

// The smallest host an MDI form can live in: a shown main window whose central widget is a real
// QMdiArea. Tests hand its address to Application->SetMdiHost() and set that back to nullptr
// before the local host goes out of scope.
class TestMdiHost final : public MdiHost
{
public:
    TestMdiHost()
    {
        frame.setCentralWidget(&area);
        frame.resize(800, 600);
        frame.show();
    }
    // setCentralWidget() made the frame the owner of area, but area is a member and not a heap
    // object. Taking it back leaves its destruction to the member order alone: area first, then
    // frame.
    ~TestMdiHost() override { frame.takeCentralWidget(); }

    QMdiSubWindow *addMdiChild(TForm *form) override { return area.addSubWindow(form); }

    QMainWindow frame;
    QMdiArea area;
};

// A form with two editors, as a window would lay them out.
struct EditForm
{
    EditForm()
    {
        form = new TForm;
        auto layout = new QVBoxLayout(form);
        // Qt's tab chain follows the order of creation, so a Tab from first lands on second;
        // enterPostsTab() depends on that.
        first = new TcxTextEdit(form);
        first->setObjectName(QStringLiteral("first"));
        second = new TcxTextEdit(form);
        second->setObjectName(QStringLiteral("second"));
        layout->addWidget(first);
        layout->addWidget(second);
    }
    // The editors and the layout are children of the form and go with it.
    ~EditForm() { delete form; }

    // Focus checks and modal boxes need an active window, not just a visible one. Returns false
    // when the window does not become active in time, so callers wrap it in QVERIFY.
    bool showActive()
    {
        form->Show();
        return QTest::qWaitForWindowActive(form);
    }

    TForm *form;
    TcxTextEdit *first;
    TcxTextEdit *second;
};

} // namespace

class TestForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void keyPreviewOrder_data();
    void keyPreviewOrder();
    void keyPreviewOff();
    void boxOverFormTakesItsOwnKeys_data();
    void boxOverFormTakesItsOwnKeys();
    void enterPostsTab();
    void handlerErrorSwallowsKey();
    void closeActions_data();
    void closeActions();
    void modalResult_data();
    void modalResult();
    void modalFreedOnce_data();
    void modalFreedOnce();
    void handlesAndRestore();
    void restoreKeepsMaximised();
    void minimiseAndRestoreAreNoShowOrHide();
    void componentsInCreationOrder();
    void guardReportsErrors_data();
    void guardReportsErrors();

private:
    QStringList m_messages;
};

// Runs before each test function and each data row. Application is shared by them all, so the list
// is emptied here to keep messages of an earlier row out of the next comparison.
void TestForm::init()
{
    m_messages.clear();
    Application->SetMessageHandler([this](const QString &text) { m_messages << text; });
}

// clearAt names the handler that zeroes the key, expectedLog the handlers that still run,
// expectedText what reaches the editor. For "control-down" the log is "form-down control-down" and
// the text stays empty: a key cleared on the way down yields no character event either.
void TestForm::keyPreviewOrder_data()
{
    QTest::addColumn<QString>("clearAt");
    QTest::addColumn<QString>("expectedLog");
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("nothing cleared") << "" << "form-down control-down form-char control-char" << "a";
    QTest::newRow("form key-down") << "form-down" << "form-down" << "";
    QTest::newRow("control key-down") << "control-down" << "form-down control-down" << "";
    QTest::newRow("form character") << "form-char" << "form-down control-down form-char" << "";
    QTest::newRow("control character")
        << "control-char" << "form-down control-down form-char control-char" << "";
    // A replaced character is not a cleared one: the control's own handler still runs, and the
    // editor receives "b" although A was pressed.
    QTest::newRow("form changes the character")
        << "change" << "form-down control-down form-char control-char" << "b";
}

void TestForm::keyPreviewOrder()
{
    QFETCH(QString, clearAt);
    QFETCH(QString, expectedLog);
    QFETCH(QString, expectedText);

    EditForm f;
    f.form->SetKeyPreview(true);
    QStringList log;
    // The handlers take the key by reference, and writing to it is how they swallow or change it.
    // A QCOMPARE that fails inside a lambda marks the test as failed but returns from the lambda
    // only.
    f.form->OnKeyDown = [&](QObject *sender, int &key, Qt::KeyboardModifiers) {
        QCOMPARE(sender, f.form);
        // Key-down carries the code of the key, 'A' whatever the Shift state, while the character
        // event below carries the typed 'a'.
        QCOMPARE(key, int('A'));
        log << "form-down";
        if (clearAt == "form-down")
            key = 0;
    };
    f.form->OnKeyPress = [&](QObject *, QChar &key) {
        QCOMPARE(key, QChar('a'));
        log << "form-char";
        if (clearAt == "form-char")
            key = QChar();
        if (clearAt == "change")
            key = QChar('b');
    };
    f.first->OnKeyDown = [&](QObject *sender, int &key, Qt::KeyboardModifiers) {
        QCOMPARE(sender, f.first);
        log << "control-down";
        if (clearAt == "control-down")
            key = 0;
    };
    f.first->OnKeyPress = [&](QObject *, QChar &key) {
        log << "control-char";
        if (clearAt == "control-char")
            key = QChar();
    };

    // The key goes to the editor, not to the form, so a log that begins with "form-down" proves
    // that the form sees it before the control that receives it.
    QTest::keyClick(f.first, Qt::Key_A);
    QCOMPARE(log.join(' '), expectedLog);
    QCOMPARE(f.first->text(), expectedText);
}

// SetKeyPreview() is left uncalled on purpose: with the default setting the form's handler must
// stay silent and the editor must get its character.
void TestForm::keyPreviewOff()
{
    EditForm f;
    int calls = 0;
    f.form->OnKeyDown = [&](QObject *, int &, Qt::KeyboardModifiers) { ++calls; };
    QTest::keyClick(f.first, Qt::Key_A);
    QCOMPARE(calls, 0);
    QCOMPARE(f.first->text(), QString("a"));
}

void TestForm::boxOverFormTakesItsOwnKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("answer");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << int(QMessageBox::Cancel);
    // The box sets no default button, so Enter has to fall to Ok by Qt's own choice.
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(QMessageBox::Ok);
}

// A message box over a window is a window of its own: its keys answer the
// box and never reach the window's key preview (whose Esc would close the
// window behind the box, whose Enter would move its focus).
void TestForm::boxOverFormTakesItsOwnKeys()
{
    QFETCH(int, key);
    QFETCH(int, answer);
    EditForm f;
    f.form->SetKeyPreview(true);
    QStringList seen;
    // Key-down codes and characters go into one list, so a leak of either kind shows up in the
    // final comparison.
    f.form->OnKeyDown = [&seen](QObject *, int &vk, Qt::KeyboardModifiers) { seen << QString::number(vk); };
    f.form->OnKeyPress = [&seen](QObject *, QChar &c) { seen << QString(c); };
    QVERIFY(f.showActive());
    // The form is the parent of the box. Code that decided by the parent chain alone would take
    // the keys of the box for the form's own.
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("主键不能为空"),
                    QMessageBox::Ok | QMessageBox::Cancel, f.form);
    // exec() blocks, so the key press has to be queued before it and run inside its loop. The box
    // is also the timer's context object, which drops the callback if the box is gone.
    QTimer::singleShot(0, &box, [&box, key] {
        QTRY_COMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(&box));
        QTest::keyClick(&box, Qt::Key(key));
    });
    QCOMPARE(box.exec(), answer);
    QCOMPARE(seen, QStringList());
}

// The form turns Enter into a Tab in its preview: it posts VK_TAB to itself and clears the
// character, so the editor does not see Enter as well. The window must be active first, as both
// ActiveControl() and the focus checks depend on focus.
void TestForm::enterPostsTab()
{
    EditForm f;
    f.form->SetKeyPreview(true);
    f.form->OnKeyPress = [&](QObject *, QChar &key) {
        if (key == QChar(13) && f.form->ActiveControl()) {
            f.form->PostKeyDown(VK_TAB);
            key = QChar();
        }
    };
    QVERIFY(f.showActive());
    f.first->setFocus();
    QSignalSpy returnPressed(f.first, &QLineEdit::returnPressed);

    QTest::keyClick(f.first, Qt::Key_Return);
    // Posted, not sent: the focus moves once the event loop runs.
    QCOMPARE(QApplication::focusWidget(), f.first);
    QTRY_COMPARE(QApplication::focusWidget(), f.second);
    // A cleared Enter must not reach QLineEdit, which would otherwise emit returnPressed on top of
    // the focus move.
    QCOMPARE(returnPressed.count(), 0);
}

// An exception must not travel through Qt's event dispatch, so the form has to catch it, report
// its text through the message handler set in init(), and treat the key as used. The empty editor
// shows that the character did not follow.
void TestForm::handlerErrorSwallowsKey()
{
    EditForm f;
    f.form->SetKeyPreview(true);
    f.form->OnKeyDown = [](QObject *, int &, Qt::KeyboardModifiers) { throw Exception("no help"); };
    QTest::keyClick(f.first, Qt::Key_A);
    QCOMPARE(m_messages, QStringList{"no help"});
    QCOMPARE(f.first->text(), QString());
}

// A minimised window still counts as visible in Qt, hence true for both in the caMinimize row. In
// the caFree row the first two values are not compared, because no form is left to ask.
void TestForm::closeActions_data()
{
    QTest::addColumn<TCloseAction>("action");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("freed");

    QTest::newRow("caNone") << TCloseAction::caNone << true << false << false;
    QTest::newRow("caHide") << TCloseAction::caHide << false << false << false;
    QTest::newRow("caMinimize") << TCloseAction::caMinimize << true << true << false;
    QTest::newRow("caFree") << TCloseAction::caFree << false << false << true;
}

void TestForm::closeActions()
{
    QFETCH(TCloseAction, action);
    QFETCH(bool, visible);
    QFETCH(bool, minimized);
    QFETCH(bool, freed);

    // The QPointer turns null when the form is deleted, which is how the test tells freed from
    // hidden.
    QPointer<TForm> form = new TForm;
    form->OnClose = [&](QObject *, TCloseAction &a) { a = action; };
    form->Show();
    QVERIFY(QTest::qWaitForWindowExposed(form));

    form->close();   // the window system's close goes the same way
    // No event loop runs here, so a deletion put off with deleteLater() would stay pending; this
    // call carries it out before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(form.isNull(), freed);
    if (!freed) {
        QCOMPARE(form->isVisible(), visible);
        QCOMPARE(form->WindowState() == TWindowState::wsMinimized, minimized);
        delete form;
    }
}

// Each row names a way to end the modal loop and the result ShowModal() must return. In the
// "then-ok" rows the first attempt is turned down and only the second one ends the loop.
void TestForm::modalResult_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expected");

    QTest::newRow("ok") << "ok" << mrOk;
    QTest::newRow("close is cancel") << "close" << mrCancel;
    QTest::newRow("close query refuses once") << "refuse-then-ok" << mrOk;
    QTest::newRow("caNone keeps the loop") << "none-then-ok" << mrOk;
    QTest::newRow("result set while showing") << "on-show" << mrYes;
}

void TestForm::modalResult()
{
    QFETCH(QString, how);
    QFETCH(int, expected);

    TForm dialog;
    int attempts = 0;
    // attempts becomes 1 on the first query, and 1 > 1 refuses; on the second it is 2, and the
    // close is allowed.
    if (how == "refuse-then-ok")
        dialog.OnCloseQuery = [&](QObject *, bool &can) { can = ++attempts > 1; };
    if (how == "none-then-ok")
        dialog.OnClose = [&](QObject *, TCloseAction &a) {
            if (++attempts == 1)
                a = TCloseAction::caNone;
        };
    // Sets the result while the dialog is still being shown. ShowModal() must keep this mrYes and
    // not return the mrOk that the timer below would set.
    if (how == "on-show")
        dialog.OnShow = [&](QObject *) { dialog.SetModalResult(mrYes); };

    // ShowModal() does not return until the dialog closes, so this is queued first and runs within
    // its loop.
    QTimer::singleShot(0, &dialog, [&] {
        if (how == "close")
            dialog.Close();
        else
            dialog.SetModalResult(mrOk);
        // A close that was turned down has to leave the dialog modal and put the result back to
        // mrNone, or the loop would end on the refused mrOk. The nested timer makes the second
        // attempt from a later pass of the loop.
        if (how.endsWith("then-ok")) {
            QVERIFY(dialog.IsModal());
            QCOMPARE(dialog.ModalResult(), mrNone);
            QTimer::singleShot(0, &dialog, [&] { dialog.SetModalResult(mrOk); });
        }
    });
    QCOMPARE(dialog.ShowModal(), expected);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.IsModal());
}

void TestForm::modalFreedOnce_data()
{
    QTest::addColumn<bool>("openerFrees");
    QTest::newRow("opener frees after the loop") << true;
    QTest::newRow("the close frees it") << false;
}

// A dialog that asks for caFree must outlive ShowModal(), since its opener may still use or delete
// it. Either way it must be destroyed exactly once.
void TestForm::modalFreedOnce()
{
    QFETCH(bool, openerFrees);

    TForm owner;
    auto dialog = new TForm(&owner);
    int destroyed = 0;
    connect(dialog, &QObject::destroyed, this, [&] { ++destroyed; });
    dialog->OnClose = [](QObject *, TCloseAction &a) { a = TCloseAction::caFree; };
    QTimer::singleShot(0, dialog, [dialog] { dialog->SetModalResult(mrOk); });

    QCOMPARE(dialog->ShowModal(), mrOk);
    QCOMPARE(destroyed, 0);   // not inside the dialog's own call
    // If the opener deletes the dialog first, Qt drops the events still posted to it, so the flush
    // below cannot delete it again and the count stays at 1.
    if (openerFrees)
        delete dialog;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(destroyed, 1);
    QVERIFY(owner.findChildren<TForm *>().isEmpty());
}

// Follows one MDI child through its life by handle: lookup, minimise, restore and close. A handle
// must work while the form lives and be refused once the form is freed.
void TestForm::handlesAndRestore()
{
    TestMdiHost host;
    Application->SetMdiHost(&host);
    auto first = new TForm;
    auto second = new TForm;
    first->SetFormStyle(TFormStyle::fsMDIChild);
    first->SetCaption("first");
    first->Show();
    QVERIFY(first->MdiSubWindow());
    QCOMPARE(first->MdiSubWindow()->mdiArea(), &host.area);

    const quintptr handle = first->Handle();
    QVERIFY(handle != 0);
    // second is never shown, yet it must have a handle of its own.
    QVERIFY(handle != second->Handle());
    // quintptr is wider than this on 64-bit platforms, so the handle has to be a value kept within
    // 32 bits; a plain object address need not fit.
    QVERIFY(handle <= 0xffffffffu);
    QCOMPARE(FindWindowByHandle(handle), first);

    first->SetWindowState(TWindowState::wsMinimized);
    QVERIFY(IsIconic(handle));
    QVERIFY(ShowWindow(handle, SW_RESTORE));
    QVERIFY(!IsIconic(handle));
    QCOMPARE(first->WindowState(), TWindowState::wsNormal);
    // Restoring also brings the child to the front: its sub-window becomes the active one of the
    // area.
    QCOMPARE(host.area.activeSubWindow(), first->MdiSubWindow());

    // Closing an MDI child that frees itself takes its sub-window along.
    first->OnClose = [](QObject *, TCloseAction &a) { a = TCloseAction::caFree; };
    // The sub-window is closed here, not the form, and the close has to reach the form's OnClose
    // for caFree to take effect.
    first->MdiSubWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(FindWindowByHandle(handle), nullptr);
    // A handle whose form is gone gives false and does not touch freed memory.
    QVERIFY(!ShowWindow(handle, SW_RESTORE));
    QVERIFY(host.area.subWindowList().isEmpty());

    delete second;
    // Application was given the address of a local object, which dies at the end of this function.
    Application->SetMdiHost(nullptr);
}

void TestForm::restoreKeepsMaximised()
{
    TestMdiHost host;
    Application->SetMdiHost(&host);
    auto form = std::make_unique<TForm>();
    form->SetFormStyle(TFormStyle::fsMDIChild);
    form->SetWindowState(TWindowState::wsMaximized);   // designed state, applied on show
    form->Show();
    QCOMPARE(form->WindowState(), TWindowState::wsMaximized);
    form->SetWindowState(TWindowState::wsMinimized);
    // Restore returns to the state before the minimise, which is maximised here; in
    // handlesAndRestore() the same call gives wsNormal because that child was never maximised.
    QVERIFY(ShowWindow(form->Handle(), SW_RESTORE));
    QCOMPARE(form->WindowState(), TWindowState::wsMaximized);
    // Freeing the form directly takes its sub-window along too.
    QPointer<QMdiSubWindow> subWindow = form->MdiSubWindow();
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(subWindow.isNull());
    Application->SetMdiHost(nullptr);
}

// OnShow and OnHide belong to Show() and Hide() alone. Qt may send show and hide events when a
// sub-window changes state, and these must not be passed on as the form's own.
void TestForm::minimiseAndRestoreAreNoShowOrHide()
{
    TestMdiHost host;
    Application->SetMdiHost(&host);
    auto form = std::make_unique<TForm>();
    int shows = 0;
    int hides = 0;
    form->OnShow = [&](QObject *) { ++shows; };
    form->OnHide = [&](QObject *) { ++hides; };
    form->SetFormStyle(TFormStyle::fsMDIChild);
    form->SetWindowState(TWindowState::wsMaximized);
    form->Show();
    QCOMPARE(shows, 1);

    // Minimises through the sub-window, past the form's own SetWindowState(), so the count must
    // hold on this path too.
    form->MdiSubWindow()->showMinimized();
    QVERIFY(ShowWindow(form->Handle(), SW_RESTORE));
    form->MdiSubWindow()->showMinimized();
    form->MdiSubWindow()->showNormal();
    // The form is already showing, so this call must not count: shows stays at 1.
    form->Show();
    QCOMPARE(shows, 1);
    QCOMPARE(hides, 0);

    // A real hide and the show after it do count: hides goes to 1 and shows to 2.
    form->Hide();
    QCOMPARE(hides, 1);
    form->Show();
    QCOMPARE(shows, 2);
    Application->SetMdiHost(nullptr);
}

void TestForm::componentsInCreationOrder()
{
    TForm form;
    auto panel = new QWidget(&form);
    panel->setObjectName("Panel1");
    auto inner = new QLineEdit(panel);
    inner->setObjectName("Edit1");
    auto later = new QObject(&form);
    later->setObjectName("Query1");
    auto pages = new TcxPageControl(&form);
    TcxTabSheet *sheet = pages->AddPage("发布管理");
    auto onPage = new QLineEdit(sheet);
    onPage->setObjectName("cxDBTextEdit1");

    // The list must reach below direct children: inner belongs to the panel, and later is not even
    // a widget.
    const QList<QObject *> components = form.Components();
    const qsizetype p = components.indexOf(panel);
    const qsizetype e = components.indexOf(inner);
    const qsizetype q = components.indexOf(later);
    QVERIFY(p >= 0 && p < e && e < q);
    QCOMPARE(form.ComponentCount(), components.size());
    // The name was set as "Edit1", so the lookup has to ignore case; an unknown name gives
    // nullptr.
    QCOMPARE(form.FindComponent("edit1"), inner);
    QCOMPARE(form.FindComponent("nothing"), nullptr);
    // What stands on a page (inside Qt's page stack) is a component too.
    QVERIFY(components.indexOf(sheet) > q);
    QVERIFY(components.indexOf(onPage) > components.indexOf(sheet));
    // Qt's own helper objects are not components.
    for (QObject *c : components)
        QVERIFY(!c->objectName().startsWith("qt_"));
}

// Abort() must end the action without a word. The other kinds each give one message, and for the
// database error that is the error text without the SQL passed beside it.
void TestForm::guardReportsErrors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("silent cancellation") << "abort" << QStringList();
    QTest::newRow("family error") << "exception" << QStringList{"组号已存在"};
    QTest::newRow("database error") << "database" << QStringList{"no such table"};
    QTest::newRow("foreign error") << "std" << QStringList{"bad"};
}

void TestForm::guardReportsErrors()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, messages);
    // Guard() returns false when the call ends in an exception, silent or not. Every row here
    // throws: the last line of the lambda serves the "std" kind, which no earlier branch catches.
    const bool completed = Application->Guard([&] {
        if (kind == "abort")
            Abort();
        if (kind == "exception")
            throw Exception("组号已存在");
        if (kind == "database")
            throw EDatabaseError("no such table", "select * from x");
        throw std::runtime_error("bad");
    });
    QVERIFY(!completed);
    QCOMPARE(m_messages, messages);
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it, or
// the slots would have no meta-object code to link with.
QTEST_MAIN(TestForm)
#include "tst_form.moc"
