/*
 * Closes the main window inside the host's frame the way a user would, by real clicks and keys,
 * and checks what is asked, what is stored and whether the window goes. Each data row of the main
 * test combines a way to close, a state of unsaved work and an answer: prepare() brings the window
 * into the state, the answer's keys are queued, close() acts, and the messages, the window pointer
 * and the database are compared. A second test follows Esc through the subscription grid, where
 * the first press belongs to the cell. Keys go to the focus widget, so the frame must be active
 * and the focus inside the window before a close begins.
 */
#include "hostfixture.h"
#include "windowdriver.h"

#include "host/app/hostmainwindow.h"
#include "host/core/hostservices.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxdbtextedit.h"
#include "platform/ui/tcxpagecontrol.h"
#include "platform/ui/tdxbar.h"
#include "platform/ui/tdxbarbutton.h"
#include "replication/Uhq_copy.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using Messages = QList<ShownMessage>;
// Lets a ShownMessage, and with it a QList of them, be stored in a test data column.
Q_DECLARE_METATYPE(ShownMessage)

namespace {

// How the user closes the window.
enum class Way { ExitButton, Esc, MdiCloseButton, HostQuit };
// What the window holds when it is closed.
enum class Held {
    Nothing,            // browse state
    NewUntouched,       // 新增, nothing typed
    EditUntouched,      // 修改, nothing typed
    NewKeylessRow,      // 新增, a table row appended with Insert, untouched
    EditKeylessRow,     // 修改, a table row appended with Down past the last row, untouched
    TypedCell,          // 修改, a description typed into a cell, the editor still open
    TypedGroupNumber,   // 新增, a group number typed into its field, not taken yet
    TypedKeylessRow,    // 修改, a new row with a table name taken from its cell, no keys
};
// None is for rows that expect no box at all. No key is queued for them, and the expected message
// list is empty.
enum class Answer { None, Yes, No, Cancel };

// The box that asks before work is dropped. Messages are compared with their text, caption and
// kind, so a right text in the wrong kind of box fails.
const ShownMessage question{QStringLiteral("是否保存修改？"), QStringLiteral("询问"), ZNMsgYesNoCancel};

ShownMessage notice(const QString &text)
{
    return {text, QStringLiteral("提示"), ZNMsgInfo};
}

// Column positions in the model of gtv_pub_table, counted from 0; they have to follow the grid if
// its columns are moved.
constexpr int tableNameColumn = 1;
constexpr int descriptionColumn = 2;

} // namespace

// These stand outside the unnamed namespace because the macro specialises a Qt template and has to
// be used at global scope.
Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(Held)
Q_DECLARE_METATYPE(Answer)

// Closing the main window in the host's frame, every way a user closes it,
// in every edit state, with and without work that a close would drop. Every
// box is the host's own, answered by a key pressed in it.
class ClosingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void closing_data();
    void closing();
    void escAbandonsTheCellFirst_data();
    void escAbandonsTheCellFirst();

private:
    TcxGridDBBandedTableView *view(const char *name) const
    {
        return m_window->findChild<TcxGridDBBandedTableView *>(QString::fromLatin1(name));
    }
    QToolButton *toolButton(const char *name) const;
    void clickButton(const char *name) const;
    void prepare(Held held);
    void openCellEditor(TcxGridDBBandedTableView *view, int column);
    void close(Way way);
    // A deleteLater() waits for the event loop, to which a test function does not return before
    // its checks. Delivering the event by hand makes the guarded window pointer null at once if
    // the window has closed.
    void freeDeleted() const { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // The close-log rows (the log table comes with the first row).
    int logRows() const
    {
        return m_host->scalar("select OBJECT_ID('sys_log')").isNull() ? 0 : m_host->count("select count(*) from sys_log");
    }

    std::unique_ptr<HostFixture> m_host;
    std::unique_ptr<HostMainWindow> m_frame;
    // Guarded, because a successful close deletes the window: the pointer then becomes null, which
    // is how the tests see that it has gone.
    QPointer<TFrmhq_copy> m_window;
    std::unique_ptr<WindowDriver> m_driver;
};

void ClosingTest::initTestCase()
{
    // The frame's quit must not end the test's own event loops.
    QApplication::setQuitOnLastWindowClosed(false);
}

void ClosingTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    m_frame = std::make_unique<HostMainWindow>();
    // The frame is made known before the window is opened, so that the window comes up as a
    // sub-window in it. The MDI close button and the frame's menu depend on that.
    Application->SetMdiHost(m_frame.get());
    Application->SetMainForm(m_frame.get());
    m_frame->show();
    QApplication::setActiveWindow(m_frame.get());
    // Without an active window there is no focus widget, and the keys sent later would have no
    // receiver.
    QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
    m_window = m_host->openMainWindow();
    m_driver = std::make_unique<WindowDriver>(m_window);
    // Turned on once the window is open; from here a box is answered by the keys that a test puts
    // in boxKeys.
    m_host->keyedBoxes = true;
}

// Takes things down in the reverse order of init(): the driver before the window it was built on,
// the window before its frame, and the fixture last.
void ClosingTest::cleanup()
{
    m_host->keyedBoxes = false;
    m_driver.reset();
    // After a successful close the pointer is null, and deleting null does nothing. Otherwise the
    // window that stayed open is removed here without passing through its close question.
    delete m_window;
    freeDeleted();
    // Cleared before the frame is destroyed, so that Application does not keep pointers to a dead
    // frame.
    Application->SetMainForm(nullptr);
    Application->SetMdiHost(nullptr);
    m_frame.reset();
    m_host.reset();
}

QToolButton *ClosingTest::toolButton(const char *name) const
{
    TdxBarButton *button = m_driver->button(name);
    // Finds the widget that the bar made for this button, so that a click takes the user's path,
    // with its focus and enabled state, instead of calling the handler.
    return qobject_cast<QToolButton *>(m_window->BarManagerBar1->widgetForAction(button));
}

void ClosingTest::clickButton(const char *name) const
{
    QToolButton *tool = toolButton(name);
    // A failed QVERIFY leaves this function but not its caller, which runs on with the failure
    // recorded. The same holds for the checks in openCellEditor(), prepare() and close().
    QVERIFY(tool && tool->isEnabled());
    QTest::mouseClick(tool, Qt::LeftButton);
}

void ClosingTest::openCellEditor(TcxGridDBBandedTableView *view, int column)
{
    view->setFocus();
    // Takes the dataset's current row as the row in the grid, so after an append the editor opens
    // in the new row.
    view->setCurrentIndex(view->model()->index(m_driver->tables()->currentRow(), column));
    QTest::keyClick(view, Qt::Key_F2);
    QVERIFY(view->isEditing());
}

// Brings the window into one of the states by the user's own clicks and keys. The focus goes to
// the table grid or to an edit field in each case, because close() sends its keys to whatever has
// the focus.
void ClosingTest::prepare(Held held)
{
    TcxGridDBBandedTableView *tables = view("gtv_pub_table");
    switch (held) {
    case Held::Nothing:
        tables->setFocus();
        break;
    case Held::NewUntouched:
        clickButton("btnnew");
        tables->setFocus();
        break;
    case Held::EditUntouched:
        clickButton("btnEdit");
        tables->setFocus();
        break;
    case Held::NewKeylessRow:
        clickButton("btnnew");
        tables->setFocus();
        QTest::keyClick(tables, Qt::Key_Insert);
        // The row is appended but not posted. Nothing was typed into it, so closing must treat it
        // as nothing to lose.
        QCOMPARE(m_driver->tables()->State(), TDataSetState::dsInsert);
        break;
    case Held::EditKeylessRow:
        clickButton("btnEdit");
        tables->setFocus();
        QTest::keyClick(tables, Qt::Key_Down);
        QCOMPARE(m_driver->tables()->State(), TDataSetState::dsInsert);
        // The one seeded table of the group and the row that Down appended.
        QCOMPARE(m_driver->tables()->RecordCount(), 2);
        break;
    case Held::TypedCell:
        clickButton("btnEdit");
        openCellEditor(tables, descriptionColumn);
        // No Tab or Return follows, so the text is still in the open editor. The close has to
        // collect it from there before it can ask or save.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("edited"));
        break;
    case Held::TypedGroupNumber: {
        clickButton("btnnew");
        auto *number = m_window->findChild<TcxDBTextEdit *>(QStringLiteral("cxDBTextEdit1"));
        number->setFocus();
        QTest::keyClicks(number, QStringLiteral("G09"));
        break;
    }
    case Held::TypedKeylessRow:
        clickButton("btnEdit");
        tables->setFocus();
        QTest::keyClick(tables, Qt::Key_Down);
        openCellEditor(tables, tableNameColumn);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("t_goods"));
        // Tab hands the text from the editor to the field, which the next two checks confirm. That
        // makes this row modified, unlike the untouched keyless rows above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(m_driver->tables()->FieldByName("tablename")->AsString(), QStringLiteral("t_goods"));
        QVERIFY(m_driver->tables()->Modified());
        break;
    }
    // If the focus were elsewhere, Esc or Alt+W would miss the window, and a row that expects it
    // to stay open could pass for the wrong reason.
    QVERIFY(m_window->isAncestorOf(QApplication::focusWidget()));
}

void ClosingTest::close(Way way)
{
    switch (way) {
    case Way::ExitButton:
        clickButton("BtnExit");
        break;
    case Way::Esc:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        break;
    // The close button of a sub-window is painted, not a widget of its own, so there is nothing to
    // find and click. The style is asked where it draws the button, with an option filled from the
    // sub-window's current flags and state.
    case Way::MdiCloseButton: {
        QMdiSubWindow *sub = m_window->MdiSubWindow();
        QVERIFY(sub);
        QStyleOptionTitleBar option;
        option.initFrom(sub);
        option.titleBarFlags = sub->windowFlags();
        option.titleBarState = int(sub->windowState());
        option.subControls = QStyle::SC_All;
        // The title bar spans the full width, and its height comes from the style; a wrong
        // rectangle would put the click beside the button.
        option.rect = QRect(0, 0, sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, sub));
        const QPoint button = sub->style()
                                  ->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarCloseButton, sub)
                                  .center();
        // The pointer comes over the button (which lights it), then clicks.
        QMouseEvent move(QEvent::MouseMove, button, sub->mapToGlobal(button), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(sub, &move);
        QTest::mouseClick(sub, Qt::LeftButton, {}, button);
        break;
    }
    case Way::HostQuit: {
        // 窗口(W) › 退出(X), by its mnemonics.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::AltModifier);
        // The menu opens in answer to the first key, so this waits for it. The second key must go
        // to the popup, since the focus widget still belongs to the window.
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_X);
        break;
    }
    }
    // Carries out a deletion that the close has scheduled, so that the caller can tell a closed
    // window from one that stayed.
    freeDeleted();
}

void ClosingTest::closing_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<Held>("held");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<Messages>("messages");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("storedDescription");

    const QString stored = QStringLiteral("销售单");
    const struct { Way way; const char *name; } ways[] = {
        {Way::ExitButton, "退出"}, {Way::Esc, "Esc"}, {Way::MdiCloseButton, "MDI close button"}, {Way::HostQuit, "host quit"}};
    const struct { Held held; const char *name; } untouched[] = {
        {Held::Nothing, "browsing"}, {Held::NewUntouched, "新增 untouched"}, {Held::EditUntouched, "修改 untouched"},
        {Held::NewKeylessRow, "新增, keyless row by Insert"}, {Held::EditKeylessRow, "修改, keyless row by Down"}};
    // Three ways give 13 rows each: 5 untouched states, 3 answers for a typed cell, 2 for a group
    // number and 3 for a keyless row. Esc lacks the typed cell and gives 10, which makes 49 rows.
    for (const auto &way : ways) {
        // Nothing to lose: no question, no box, the window goes.
        for (const auto &state : untouched) {
            QTest::addRow("%s, %s", way.name, state.name)
                << way.way << state.held << Answer::None << Messages{} << true << stored;
        }
        // A typed cell: Esc abandons the cell first (escAbandonsTheCellFirst).
        if (way.way != Way::Esc) {
            // The one case that stores something: the question is followed by the notice of the
            // save, and the description in the database becomes the typed one.
            QTest::addRow("%s, typed cell, 是 saves and closes", way.name)
                << way.way << Held::TypedCell << Answer::Yes << Messages{question, notice("保存成功")} << true
                << QStringLiteral("edited");
            QTest::addRow("%s, typed cell, 否 drops", way.name)
                << way.way << Held::TypedCell << Answer::No << Messages{question} << true << stored;
            QTest::addRow("%s, typed cell, 取消 keeps", way.name)
                << way.way << Held::TypedCell << Answer::Cancel << Messages{question} << false << stored;
        }
        // Answering yes does not close by itself. The save refuses a group without tables, its
        // notice follows the question, and the window stays with the typed number.
        QTest::addRow("%s, typed group number, 是 is refused and keeps", way.name)
            << way.way << Held::TypedGroupNumber << Answer::Yes
            << Messages{question, notice("发布表明细不能为空！")} << false << stored;
        QTest::addRow("%s, typed group number, 否 drops", way.name)
            << way.way << Held::TypedGroupNumber << Answer::No << Messages{question} << true << stored;
        QTest::addRow("%s, keyless row with a table name, 是 is refused and keeps", way.name)
            << way.way << Held::TypedKeylessRow << Answer::Yes
            << Messages{question, notice("表名[t_goods]主键不能为空")} << false << stored;
        QTest::addRow("%s, keyless row with a table name, 否 drops", way.name)
            << way.way << Held::TypedKeylessRow << Answer::No << Messages{question} << true << stored;
        QTest::addRow("%s, keyless row with a table name, 取消 keeps", way.name)
            << way.way << Held::TypedKeylessRow << Answer::Cancel << Messages{question} << false << stored;
    }
}

void ClosingTest::closing()
{
    QFETCH(Way, way);
    QFETCH(Held, held);
    QFETCH(Answer, answer);
    QFETCH(Messages, messages);
    QFETCH(bool, closed);
    QFETCH(QString, storedDescription);

    // Maximised, the sub-window's buttons sit in the frame's menu bar; in
    // its normal state they are on its own title bar.
    if (way == Way::MdiCloseButton)
        m_window->MdiSubWindow()->showNormal();
    prepare(held);
    // Taken after prepare(), so that a window that stays open can be shown to be in the same edit
    // state as before the attempt.
    const EditState before = m_window->editState();
    // Esc in an open cell editor abandons the cell: the next Esc closes.
    if (way == Way::Esc && TcxGrid::editingViewOf(QApplication::focusWidget())) {
        // TypedCell has no row for Esc, so this serves an editor that the Tab of TypedKeylessRow
        // may have left open. This first Esc must not close the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(m_window);
    }
    // Counted right before the close, as opening the window may already have logged something; the
    // check below is on the difference.
    const int logsBefore = logRows();
    // Drops whatever was shown during the preparation, so that the comparison covers the boxes of
    // the close alone.
    m_host->messages.clear();
    switch (answer) {
    case Answer::None: break;
    // Two keys, because yes leads to a second box: Return accepts the question and then dismisses
    // the notice, whether that reports a save or a refusal.
    case Answer::Yes: m_host->boxKeys = {Qt::Key_Return, Qt::Key_Return}; break;
    case Answer::No: m_host->boxKeys = {Qt::Key_N}; break;
    case Answer::Cancel: m_host->boxKeys = {Qt::Key_Escape}; break;
    }

    close(way);

    if (m_host->messages != messages) {
        // Prints the texts first, since a failed comparison of the lists does not show what the
        // boxes said.
        for (const ShownMessage &shown : std::as_const(m_host->messages))
            qInfo() << "shown:" << shown.text;
    }
    QCOMPARE(m_host->messages, messages);
    QCOMPARE(m_window.isNull(), closed);
    // The frame goes only when the host is quit and the window agreed to close. A cancelled or
    // refused close must stop the quit as well.
    QCOMPARE(m_frame->isVisible(), !(closed && way == Way::HostQuit));
    QCOMPARE(logRows(), logsBefore + (closed ? 1 : 0));
    QCOMPARE(m_host->scalar("select description from pub_table where tablename='t_sale'").toString(),
             storedDescription);
    // The two seeded tables and no more: neither an untouched row nor the typed t_goods may reach
    // the database, whatever the answer was.
    QCOMPARE(m_host->count("select count(*) from pub_table"), 2);
    QCOMPARE(m_host->count("select count(*) from pub_group where group_no='G09'"), 0);
    if (!closed) {
        QCOMPARE(m_window->editState(), before);
        // A close that was cancelled or refused must not cost the user the work: it is still
        // pending and can be saved later.
        QVERIFY(m_window->hasPendingChanges());
    }
}

void ClosingTest::escAbandonsTheCellFirst_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("a site code") << QStringLiteral("999");
    QTest::newRow("an emptied code") << QString();
}

// The subscription editor writes a row when it is posted: Esc in its cell
// abandons what was typed there, and only the next Esc closes the window,
// writing nothing.
void ClosingTest::escAbandonsTheCellFirst()
{
    QFETCH(QString, typed);
    clickButton("btnEdit");
    m_window->findChild<TcxPageControl *>(QStringLiteral("cxPageControl1"))->SetActivePageIndex(1);
    // Pages count from 0, so both controls are switched to their second page, where the
    // subscription grid becomes visible.
    m_window->findChild<TcxPageControl *>(QStringLiteral("cxPageControl2"))->SetActivePageIndex(1);
    TcxGridDBBandedTableView *sites = view("grd_pub_table1");
    QTRY_VERIFY(sites->isVisible());
    sites->setFocus();
    sites->setCurrentIndex(sites->model()->index(0, 0));
    QTest::keyClick(sites, Qt::Key_F2);
    QVERIFY(sites->isEditing());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // With the whole code selected, the first key replaces it; otherwise the typed digits would be
    // added to S01.
    editor->selectAll();
    // Typing an empty string sends no key at all, so the emptied code needs a Backspace on the
    // selection.
    if (typed.isEmpty())
        QTest::keyClick(editor, Qt::Key_Backspace);
    else
        QTest::keyClicks(editor, typed);
    const int before = m_host->count("select count(*) from sub_bm");

    QTest::keyClick(editor, Qt::Key_Escape);
    // Had this Esc closed the window as well, its deletion would happen here and the next check
    // would find it gone.
    freeDeleted();
    QVERIFY(m_window);
    QVERIFY(!sites->isEditing());
    // The grid has to get the focus back from the closed editor, or the next Esc would not reach
    // the window through it.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(sites));
    QCOMPARE(m_driver->dataSet("zny_pub_table1")->FieldByName("bm_code")->AsString(), QStringLiteral("S01"));

    QTest::keyClick(sites, Qt::Key_Escape);
    freeDeleted();
    QVERIFY(m_window.isNull());
    // The typed code was given up with the cell, so nothing is pending and the window closes
    // without a question.
    QVERIFY(m_host->messages.isEmpty());
    QCOMPARE(m_host->count("select count(*) from sub_bm"), before);
    QCOMPARE(m_host->count("select count(*) from sub_bm where group_no='G01' and bm_code='S01'"), 1);
    // Neither the code 999 nor an empty one was written, on leaving the cell or on closing.
    QCOMPARE(m_host->count("select count(*) from sub_bm where bm_code in ('999', '')"), 0);
}

QTEST_MAIN(ClosingTest)
#include "tst_closing.moc"
