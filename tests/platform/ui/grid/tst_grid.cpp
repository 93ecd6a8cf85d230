/*
 * Drives a database grid with simulated keys and clicks and checks what reaches the cells, the
 * dataset and the stored table. Before a test, init() builds a fresh four-row database, a query, a
 * data source and a five-column view in a shown window; cleanup() takes them down again. Typed
 * text goes from the cell editor into the current record of m_query, and leaving the row posts it
 * to the table, which storedName() reads back through a second query. Model rows count from 0 and
 * RecNo() from 1, so row 1 is record 2 and holds id 2. Texts meant for a message box land in
 * m_messages instead.
 */
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tdatasource.h"
#include "platform/data/tfield.h"
#include "platform/server/session.h"
#include "platform/ui/grid/tcxeditproperties.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"
#include "platform/ui/grid/tcxgridlevel.h"
#include "platform/ui/grid/tcxgridoptionsdata.h"
#include "platform/ui/grid/tcxgridoptionsselection.h"
#include "platform/ui/grid/tcxgridtablecontroller.h"
#include "platform/ui/mdihost.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxdbtextedit.h"
#include "platform/ui/tform.h"
#include "platform/ui/tmenuitem.h"
#include "platform/ui/tpopupmenu.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QHeaderView>
#include <QMessageBox>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Smallest host an MDI child form can be shown in: a main window around an MDI area. It has to be
// set on Application before the form is shown and taken off again before it goes out of scope.
class TestMdiHost final : public MdiHost
{
public:
    TestMdiHost()
    {
        frame.setCentralWidget(&area);
        frame.resize(800, 600);
        frame.show();
    }
    // setCentralWidget() made the frame the owner of the area, and a frame deletes its central
    // widget. The area is a member, not a heap object, so it is taken back before the two members
    // are destroyed.
    ~TestMdiHost() override { frame.takeCentralWidget(); }

    // addSubWindow() wraps the form in a new sub-window that belongs to the area, and that wrapper
    // is what the caller gets.
    QMdiSubWindow *addMdiChild(TForm *form) override { return area.addSubWindow(form); }

    QMainWindow frame;
    QMdiArea area;
};

// Says where unsaved work sits when the window is freed: text in an open cell editor, a new row
// not yet posted, or text in a data-bound edit beside the grid.
enum class HeldBy { CellEditor, AppendedRow, FieldEditor };

} // namespace

// Lets the enum travel through the test data columns as a QVariant. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(HeldBy)

class TestGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void modelUnderTester();
    void focusFollowsCursor();
    void clickMovesCursor();
    void cellEditRunsSetText();
    void refusedEntryKeepsValueAndState();
    void leavingEditedRowPosts();
    void refusedPost_data();
    void refusedPost();
    void optionsOffRefuseChanges_data();
    void optionsOffRefuseChanges();
    void appendAndInsertByKey();
    void deleteAsksConfirmation_data();
    void deleteAsksConfirmation();
    void checkBoxTogglesWithSpace();
    void multiSelectInViewOrder();
    void rowSelectToggle();
    void buttonEditClickAndCtrlEnter();
    void imageComboShowsAndWritesItems();
    void tabInMemoCellMovesToNextCell_data();
    void tabInMemoCellMovesToNextCell();
    void doubleClickOnReadOnlyGrid();
    void exitFiresForControlsOfTheSameWindow();
    void windowBeingFreedChecksNothing_data();
    void windowBeingFreedChecksNothing();
    void accessibleName();
    void columnsUseTheFreeWidth();
    void columnsFitRowsAsTheyAreAdded();
    void cellsPaintAsQtPaintsThem();

private:
    // Columns are numbered in the order init() creates them: 0 id, 1 name, 2 flag, 3 kind, 4 note.
    // While a new row is open, the rows below it are one higher than usual.
    QModelIndex cell(int row, int column) const { return m_view->model()->index(row, column); }
    void clickCell(int row, int column);
    void typeIntoCell(int row, int column, const QString &text);
    QString storedName(int id);

    // Members are destroyed in reverse order, so the window goes before the connection and the
    // connection before its directory, the same order cleanup() follows.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TADOConnection> m_connection;
    std::unique_ptr<QWidget> m_window;
    // The plain pointers below are not owned here: the objects are created under m_window or the
    // grid. They are stale once cleanup() has reset the window, until the next init() sets them
    // again.
    TADOQuery *m_query = nullptr;
    TDataSource *m_source = nullptr;
    TcxGrid *m_grid = nullptr;
    TcxGridDBBandedTableView *m_view = nullptr;
    QLineEdit *m_outside = nullptr;
    // Filled by the handler set in init(). A test that expects silence checks that it is empty.
    QStringList m_messages;
};

// Runs again before the next test function or data row, so a test may delete or change records
// without regard to the others.
void TestGrid::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The directory and the database name have to match the connection string below, which opens
    // what is created here.
    Server::Session::createServer(m_dir->path(), {QStringLiteral("zndata")});
    m_connection = std::make_unique<TADOConnection>();
    m_connection->SetConnectionString(QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=zndata")
                                          .arg(m_dir->path()));
    m_connection->Open();
    m_connection->Execute(QStringLiteral(
        "create table goods (id int primary key, name varchar(30), flag bit, kind int, note varchar(200))"));
    // The rows differ on purpose. The flag of row 1 starts unchecked, kind runs from 0 to 3 so
    // that it can match four combo items, and note holds text, an empty string and a null.
    m_connection->Execute(QStringLiteral(
        "insert into goods values (1, 'a', 1, 0, 'n1'), (2, 'b', 0, 1, ''), (3, 'c', 1, 2, null), (4, 'd', 0, 3, 'x')"));

    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_grid = new TcxGrid(m_window.get());
    m_grid->setObjectName(QStringLiteral("cxGrid1"));
    m_view = new TcxGridDBBandedTableView(m_grid);
    m_view->setObjectName(QStringLiteral("gtv_goods"));
    m_outside = new QLineEdit(m_window.get());
    layout->addWidget(m_grid);
    layout->addWidget(m_outside);

    m_query = new TADOQuery(m_window.get());
    m_query->SetConnection(m_connection.get());
    m_query->SQL().SetText(QStringLiteral("select * from goods order by id"));
    m_source = new TDataSource(m_window.get());
    m_source->SetDataSet(m_query);
    m_view->DataController()->SetDataSource(m_source);
    // The order of this list fixes the column numbers used by cell() and clickCell() in the tests,
    // so a new column belongs at the end.
    const struct { const char *field; const char *caption; TcxEditKind kind; } columns[] = {
        {"id", "编号", TcxEditKind::Text},
        {"name", "名称", TcxEditKind::Text},
        {"flag", "启用", TcxEditKind::CheckBox},
        {"kind", "类型", TcxEditKind::ImageComboBox},
        {"note", "备注", TcxEditKind::Memo},
    };
    for (const auto &c : columns) {
        TcxGridDBBandedColumn *column = m_view->CreateColumn(m_view->objectName() + QLatin1String(c.field));
        column->SetFieldName(QLatin1String(c.field));
        column->SetCaption(QString::fromUtf8(c.caption));
        column->SetPropertiesKind(c.kind);
        // Five columns of 80 need 400 pixels and the window is 600 wide, which leaves spare width.
        // The two width tests compare against this 80.
        column->SetWidth(80);
    }
    m_query->Open();
    QCOMPARE(m_query->RecordCount(), 4);

    // Emptied after the query is open, so what a test finds in the list was raised by its own
    // steps.
    m_messages.clear();
    Application->SetMessageHandler([this](const QString &text) { m_messages << text; });
    m_window->resize(600, 400);
    m_window->show();
    // Clicks are aimed with visualRect(), which needs a view that is laid out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_view->setFocus();
}

// The message handler captures this test object, so it is removed first. The window takes the
// query with it while the connection is still there, and the connection is closed before the
// directory holding its files is deleted.
void TestGrid::cleanup()
{
    Application->SetMessageHandler({});
    m_window.reset();
    m_connection.reset();
    m_dir.reset();
}

// An item view receives its mouse events on the viewport, and visualRect() is in viewport
// coordinates, so both the target and the point refer to the viewport.
void TestGrid::clickCell(int row, int column)
{
    const QRect rect = m_view->visualRect(cell(row, column));
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, rect.center());
}

// Leaves the editor open, so that the caller chooses the key or click that ends it. A failed check
// here returns from this helper alone; the calling test carries on and has to be read with that in
// mind.
void TestGrid::typeIntoCell(int row, int column, const QString &text)
{
    // A click on the focused cell would start the delayed click-to-edit.
    if (m_view->currentIndex() != cell(row, column))
        clickCell(row, column);
    // F2 gives the focus to the editor. If the view itself still has the focus, no editor was
    // opened and the keys would go to the wrong widget.
    QTest::keyClick(m_view, Qt::Key_F2);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY2(editor && editor != m_view, editor ? editor->metaObject()->className() : "none");
    // Selecting the old text makes the typed text replace it: "xy" typed over "b" gives "xy", not
    // "bxy". The memo editor is no QLineEdit, but the note it is opened on in row 1 is empty.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->selectAll();
    QTest::keyClicks(editor, text);
}

QString TestGrid::storedName(int id)
{
    TADOQuery query;
    query.SetConnection(m_connection.get());
    query.SQL().SetText(QStringLiteral("select name from goods where id = :id"));
    query.Parameters().ParamByName(QStringLiteral("id"))->SetValue(id);
    query.Open();
    return query.IsEmpty() ? QStringLiteral("<none>") : query.FieldByName(QStringLiteral("name"))->AsString();
}

// The tester listens to the model's signals and fails the test when rows come or go without
// matching notifications. The steps therefore pass through appending, inserting, cancelling,
// deleting, editing, closing and reopening.
void TestGrid::modelUnderTester()
{
    QAbstractItemModelTester tester(m_view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(m_view->model()->rowCount(), 4);
    m_query->Append();
    m_query->FieldByName(QStringLiteral("id"))->SetAsInteger(5);
    m_query->Post();
    m_query->First();
    m_query->Insert();        // in the middle of the rows, then dropped again
    m_query->Cancel();
    // The last record is the new one with id 5. After its deletion the cursor stands on id 4, so
    // the edit below renames "d" to "z", and row 3 shows that after reopening.
    m_query->Last();
    m_query->Delete();
    m_query->Edit();
    m_query->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("z"));
    m_query->Post();
    m_query->Close();
    QCOMPARE(m_view->model()->rowCount(), 0);
    m_query->Open();
    QCOMPARE(m_query->RecordCount(), 4);
    QCOMPARE(m_view->model()->rowCount(), 4);
    QCOMPARE(cell(3, 1).data().toString(), QStringLiteral("z"));
}

// Covers the way from the dataset to the view: the cursor is moved in code and the view's current
// row has to follow, so record 2 becomes row 1.
void TestGrid::focusFollowsCursor()
{
    QCOMPARE(m_view->currentIndex().row(), 0);
    m_query->Last();
    QCOMPARE(m_view->currentIndex().row(), 3);
    QCOMPARE(m_view->Controller()->FocusedRecordIndex(), 3);
    m_query->SetRecNo(2);
    QCOMPARE(m_view->currentIndex().row(), 1);
}

// Covers the opposite way: a click, an arrow key and the controller's focused index each move the
// dataset's cursor. Row index 3 becomes record 4.
void TestGrid::clickMovesCursor()
{
    clickCell(2, 1);
    QCOMPARE(m_query->RecNo(), 3);
    QTest::keyClick(m_view, Qt::Key_Up);
    QCOMPARE(m_query->RecNo(), 2);
    m_view->Controller()->SetFocusedRecordIndex(3);
    QCOMPARE(m_query->RecNo(), 4);
}

void TestGrid::cellEditRunsSetText()
{
    TField *name = m_query->FieldByName(QStringLiteral("name"));
    QStringList seen;
    // The handler gets the typed text and stores its upper-case form itself. Its list tells how
    // often it ran, so "xy" must arrive once and end up as "XY" in both the field and the cell.
    name->OnSetText = [&seen](TField *sender, const QString &text) {
        seen << text;
        sender->SetAsString(text.toUpper());
    };
    // Opening and leaving the editor without a change runs no entry check.
    clickCell(1, 1);
    QTest::keyClick(m_view, Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(seen.isEmpty());
    QCOMPARE(m_query->State(), TDataSetState::dsBrowse);

    typeIntoCell(1, 1, QStringLiteral("xy"));
    // Typing puts the dataset into edit state before the text is handed over; the field gets its
    // value when Return is pressed.
    QCOMPARE(m_query->State(), TDataSetState::dsEdit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Qt may deliver the editor's commit and close after the key press has returned, so the check
    // keeps the event loop running until the editor is gone.
    QTRY_VERIFY(!m_view->isEditing());
    QCOMPARE(seen, QStringList{QStringLiteral("xy")});
    QCOMPARE(name->AsString(), QStringLiteral("XY"));
    QCOMPARE(cell(1, 1).data().toString(), QStringLiteral("XY"));
}

// Abort() in the entry check refuses the text without a message. The editor closes and the old
// value "b" comes back, but the record stays in edit state, because typing had already begun the
// edit.
void TestGrid::refusedEntryKeepsValueAndState()
{
    TField *name = m_query->FieldByName(QStringLiteral("name"));
    name->OnSetText = [](TField *sender, const QString &text) {
        if (text == QLatin1String("bad"))
            Abort();
        sender->SetAsString(text);
    };
    typeIntoCell(1, 1, QStringLiteral("bad"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!m_view->isEditing());
    QCOMPARE(name->AsString(), QStringLiteral("b"));
    QCOMPARE(cell(1, 1).data().toString(), QStringLiteral("b"));
    QCOMPARE(m_query->State(), TDataSetState::dsEdit);
    QCOMPARE(m_query->RecNo(), 2);
    QVERIFY(m_messages.isEmpty());
}

void TestGrid::leavingEditedRowPosts()
{
    typeIntoCell(0, 1, QStringLiteral("new"));
    // Down while the editor is open: the text is taken, then the row posted.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(m_query->State(), TDataSetState::dsBrowse);
    QCOMPARE(m_query->RecNo(), 2);
    QCOMPARE(storedName(1), QStringLiteral("new"));

    // Here a click ends the edit. "other" has to be stored in record 2 before the cursor reaches
    // record 4, or the text would belong to the wrong row.
    typeIntoCell(1, 1, QStringLiteral("other"));
    clickCell(3, 0);
    QCOMPARE(m_query->RecNo(), 4);
    QCOMPARE(storedName(2), QStringLiteral("other"));
}

// A post can be refused in two ways: by a silent abort, which shows nothing, or by an exception,
// whose text has to be shown.
void TestGrid::refusedPost_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("message");
    QTest::newRow("EAbort") << true << QString();
    QTest::newRow("other error") << false << QStringLiteral("名称不能为空");
}

void TestGrid::refusedPost()
{
    QFETCH(bool, silent);
    QFETCH(QString, message);
    m_query->BeforePost = [silent, message](TDataSet *) {
        if (silent)
            Abort();
        throw Exception(message);
    };
    typeIntoCell(1, 1, QStringLiteral("q"));
    // Return hands "q" to the field but does not post the record. The refusal comes with the
    // attempts to leave the row further down.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!m_view->isEditing());
    // Moving to row 3 needs a post first. As that is refused, the cursor stays on record 2, still
    // being edited and with "q" kept for the user to correct.
    clickCell(3, 1);
    QCOMPARE(m_query->RecNo(), 2);
    QCOMPARE(m_query->State(), TDataSetState::dsEdit);
    QCOMPARE(m_query->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("q"));
    // The click may already have moved the highlight in the view, so this waits for it to return
    // to the row of the dataset's cursor.
    QTRY_COMPARE(m_view->currentIndex().row(), 1);
    QTest::keyClick(m_view, Qt::Key_Down);
    QCOMPARE(m_query->RecNo(), 2);
    QCOMPARE(m_view->currentIndex().row(), 1);
    QCOMPARE(storedName(2), QStringLiteral("b"));
    // There were two attempts to leave the row, one by click and one by Down, so the error text is
    // expected twice.
    const QStringList expected = silent ? QStringList() : QStringList{message, message};
    QCOMPARE(m_messages, expected);
}

void TestGrid::optionsOffRefuseChanges_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::newRow("editing: typing") << "Editing" << 1 << int(Qt::Key_X);
    QTest::newRow("editing: F2") << "Editing" << 1 << int(Qt::Key_F2);
    QTest::newRow("editing: check box") << "Editing" << 1 << int(Qt::Key_Space);
    // Down opens a new row from the last row, so this case starts on row 3. From a row further up
    // the key would simply move the cursor.
    QTest::newRow("appending") << "Appending" << 3 << int(Qt::Key_Down);
    QTest::newRow("inserting") << "Inserting" << 1 << int(Qt::Key_Insert);
    QTest::newRow("deleting") << "Deleting" << 1 << int(Qt::Key_Delete);
}

void TestGrid::optionsOffRefuseChanges()
{
    QFETCH(QString, option);
    QFETCH(int, row);
    QFETCH(int, key);
    TcxGridOptionsData *options = m_view->OptionsData();
    options->SetAppending(true);
    // Just the option named by the data row is off and the others are on, so an unchanged dataset
    // shows that this one option refused the key.
    options->SetEditing(option != QLatin1String("Editing"));
    options->SetAppending(option != QLatin1String("Appending"));
    options->SetInserting(option != QLatin1String("Inserting"));
    options->SetDeleting(option != QLatin1String("Deleting"));
    // With the question turned off, the "deleting" case depends on the Deleting option alone and
    // cannot stop at a modal box.
    options->SetDeletingConfirmation(false);
    // Space is pressed on the check box in column 2, the other keys on the name in column 1.
    clickCell(row, key == Qt::Key_Space ? 2 : 1);
    QTest::keyClick(m_view, Qt::Key(key));
    // One set of checks serves the whole table: no editor, no edit state, still four records, the
    // cursor where the click put it, and the flag of row 1 still unchecked as loaded.
    QVERIFY(!m_view->isEditing());
    QCOMPARE(m_query->State(), TDataSetState::dsBrowse);
    QCOMPARE(m_query->RecordCount(), 4);
    QCOMPARE(m_query->RecNo(), row + 1);
    QCOMPARE(cell(1, 2).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

void TestGrid::appendAndInsertByKey()
{
    // Down on the last row appends when this option is on. The new row counts at once, before it
    // is posted: five records, with the focus on row 4.
    m_view->OptionsData()->SetAppending(true);
    clickCell(3, 1);
    QTest::keyClick(m_view, Qt::Key_Down);
    QCOMPARE(m_query->State(), TDataSetState::dsInsert);
    QCOMPARE(m_query->RecordCount(), 5);
    QCOMPARE(m_view->currentIndex().row(), 4);
    // Down on the untouched new row keeps it; Up drops it.
    QTest::keyClick(m_view, Qt::Key_Down);
    QCOMPARE(m_query->RecordCount(), 5);
    QTest::keyClick(m_view, Qt::Key_Up);
    QCOMPARE(m_query->State(), TDataSetState::dsBrowse);
    QCOMPARE(m_query->RecordCount(), 4);
    QCOMPARE(m_view->model()->rowCount(), 4);

    // Insert opens the new row in the place of the current one and pushes that down, so "b" moves
    // from row 1 to row 2.
    clickCell(1, 1);
    QTest::keyClick(m_view, Qt::Key_Insert);
    QCOMPARE(m_query->State(), TDataSetState::dsInsert);
    QCOMPARE(m_view->currentIndex().row(), 1);
    QCOMPARE(cell(2, 1).data().toString(), QStringLiteral("b"));
    // Leaving the untouched inserted row for a row below lands on that row.
    clickCell(3, 1);
    // With the new row open the view shows a, new, b, c, d, and the click on row 3 hits "c".
    // Dropping the new row moves "c" up to row 2. A target remembered as row number 3 would end on
    // "d".
    QCOMPARE(m_query->RecordCount(), 4);
    QCOMPARE(m_query->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("c"));
    QCOMPARE(m_view->currentIndex().row(), 2);
}

// The modifiers belong to the Delete key, so both plain Delete and Ctrl+Delete are tried. The key
// answers the box; it is 0 where no box is expected.
void TestGrid::deleteAsksConfirmation_data()
{
    QTest::addColumn<bool>("confirmation");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("Enter takes 确定") << true << int(Qt::Key_Return) << int(Qt::NoModifier) << true;
    QTest::newRow("Esc takes 取消") << true << int(Qt::Key_Escape) << int(Qt::ControlModifier) << false;
    QTest::newRow("no confirmation") << false << 0 << int(Qt::ControlModifier) << true;
}

void TestGrid::deleteAsksConfirmation()
{
    QFETCH(bool, confirmation);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, deleted);
    m_view->OptionsData()->SetDeletingConfirmation(confirmation);
    clickCell(1, 1);
    // Both stay empty when no box appears, so the comparisons below also prove that nothing was
    // asked while confirmation is off.
    QString asked;
    QStringList buttons;
    // The modal box keeps the Delete key press from returning until it is answered. The answer is
    // therefore queued beforehand and runs inside the box's own event loop.
    if (confirmation) {
        // Answered as a user does: a key pressed in the box.
        QTimer::singleShot(0, [&asked, &buttons, key] {
            QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            asked = box->text();
            for (QAbstractButton *button : box->buttons())
                buttons << button->text();
            QTest::keyClick(box, Qt::Key(key));
        });
    }
    QTest::keyClick(m_view, Qt::Key_Delete, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(asked, confirmation ? QStringLiteral("删除记录吗?") : QString());
    // The order of buttons in a message box depends on the platform, so the texts are sorted
    // before they are compared.
    buttons.sort();
    QCOMPARE(buttons, confirmation ? QStringList({QStringLiteral("取消"), QStringLiteral("确定")}) : QStringList());
    QCOMPARE(m_query->RecordCount(), deleted ? 3 : 4);
    // The count above comes from the open dataset; this asks the table whether the row with id 2
    // is really gone or still there.
    QCOMPARE(storedName(2), deleted ? QStringLiteral("<none>") : QStringLiteral("b"));
}

// Space switches the value in the cell without F2 and without a separate editor. The first press
// begins an edit and sets the flag; the second works on the still unposted value and clears it
// again.
void TestGrid::checkBoxTogglesWithSpace()
{
    clickCell(1, 2);
    QCOMPARE(cell(1, 2).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QTest::keyClick(m_view, Qt::Key_Space);
    QCOMPARE(m_query->State(), TDataSetState::dsEdit);
    QVERIFY(m_query->FieldByName(QStringLiteral("flag"))->AsBoolean());
    QCOMPARE(cell(1, 2).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QTest::keyClick(m_view, Qt::Key_Space);
    QVERIFY(!m_query->FieldByName(QStringLiteral("flag"))->AsBoolean());
}

void TestGrid::multiSelectInViewOrder()
{
    // With cell selection and editing off, a click picks a whole row and opens no editor. Ctrl
    // then adds rows to the selection.
    m_view->OptionsSelection()->SetMultiSelect(true);
    m_view->OptionsSelection()->SetCellSelect(false);
    m_view->OptionsData()->SetEditing(false);
    clickCell(3, 1);
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      m_view->visualRect(cell(0, 1)).center());
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      m_view->visualRect(cell(2, 1)).center());
    TcxGridTableController *controller = m_view->Controller();
    QCOMPARE(controller->SelectedRowCount(), 3);
    // The rows were clicked in the order 3, 0, 2 but are reported as 0, 2, 3. Code that walks the
    // selection gets the records as the user sees them.
    QCOMPARE(controller->SelectedRecordIndexes(), (QList<int>{0, 2, 3}));
    QCOMPARE(m_query->RecNo(), 3);   // the last clicked row is the focused one

    QStringList names;
    TcxGridDBDataController *data = m_view->DataController();
    for (int i = 0; i < data->GetSelectedCount(); ++i) {
        // Going to a bookmark moves the cursor, and the view's focus follows it. The selection
        // must survive that, or the loop would lose its remaining rows; the count after the loop
        // checks this.
        m_query->GotoBookmark(data->GetSelectedBookmark(i));
        names << m_query->FieldByName(QStringLiteral("name"))->AsString();
    }
    QCOMPARE(names, (QStringList{"a", "c", "d"}));
    QCOMPARE(controller->SelectedRowCount(), 3);
}

void TestGrid::rowSelectToggle()
{
    QVERIFY(!m_grid->PopupMenu());
    // The second call must not add the item again, which the count of one below confirms.
    m_grid->InitPopupMenu();
    m_grid->InitPopupMenu();
    TPopupMenu *menu = m_grid->PopupMenu();
    QVERIFY(menu);
    QCOMPARE(menu->Items()->Count(), 1);
    TMenuItem *toggle = menu->Items()->Items(0);
    QCOMPARE(toggle->Caption(), QStringLiteral("行选(√)/非行选切换"));
    QVERIFY(m_view->OptionsSelection()->CellSelect());
    QVERIFY(!toggle->Checked());

    // The check mark is the reverse of CellSelect: checked means whole rows are selected. The
    // view's selection behaviour has to switch along with the option.
    toggle->Click();
    QVERIFY(!m_view->OptionsSelection()->CellSelect());
    QVERIFY(toggle->Checked());
    QCOMPARE(m_view->selectionBehavior(), QAbstractItemView::SelectRows);
    toggle->Click();
    QVERIFY(m_view->OptionsSelection()->CellSelect());
    QVERIFY(!toggle->Checked());
    QCOMPARE(m_view->selectionBehavior(), QAbstractItemView::SelectItems);

    // The menu key on the view opens the grid's menu for the grid.
    int popups = 0;
    menu->OnPopup = [&popups](QObject *) { ++popups; };
    clickCell(1, 1);
    const QPoint pos = m_view->visualRect(cell(1, 1)).center();
    // The event goes straight to the viewport with the keyboard as its reason, so the result does
    // not depend on which key opens menus on the platform.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, m_view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(m_view->viewport(), &event);
    // The event arrived at the view's viewport, yet the component named to the menu's handlers is
    // the grid.
    QCOMPARE(menu->PopupComponent(), m_grid);
    QCOMPARE(popups, 1);
    QTRY_VERIFY(menu->menu()->isVisible());
    // An open popup takes keyboard and mouse input, so it is closed before the test ends.
    menu->menu()->close();
}

void TestGrid::buttonEditClickAndCtrlEnter()
{
    TcxGridDBBandedColumn *column = m_view->Columns(1);
    column->SetPropertiesKind(TcxEditKind::ButtonEdit);
    QList<int> clicks;
    // The sender is the column, not the button widget inside the editor, and the index tells which
    // button was pressed.
    column->Properties()->OnButtonClick = [&clicks, column](QObject *sender, int index) {
        QCOMPARE(sender, column);
        clicks << index;
    };
    clickCell(1, 1);
    // Without an open editor, Ctrl+Enter presses the first button, index 0, of the focused cell.
    QTest::keyClick(m_view, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(clicks, QList<int>{0});

    // The ellipsis of the open editor, by mouse and by Ctrl+Enter.
    QTest::keyClick(m_view, Qt::Key_F2);
    QVERIFY(m_view->isEditing());
    // Cell editors are children of the viewport, so the button is looked for there while the
    // editor is open.
    auto *button = m_view->viewport()->findChild<QToolButton *>();
    QVERIFY(button);
    button->click();
    QTRY_COMPARE(clicks.size(), 2);
    QTest::keyClick(m_view, Qt::Key_F2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(clicks.size(), 3);

    // With editing off the same key must do nothing, so the count stays at the three clicks made
    // so far.
    m_view->OptionsData()->SetEditing(false);
    QTest::keyClick(m_view, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(clicks.size(), 3);
}

void TestGrid::imageComboShowsAndWritesItems()
{
    TcxEditProperties *properties = m_view->Columns(3)->Properties();
    const QStringList captions{"零", "一", "二", "三"};
    // An item pairs a caption with a stored value, here 0 to 3 in list order. Row 2 holds kind 2,
    // so the cell shows the third caption instead of the number.
    for (int i = 0; i < captions.size(); ++i)
        properties->AddItem(captions.at(i), i);
    QCOMPARE(cell(2, 3).data().toString(), QStringLiteral("二"));
    clickCell(2, 3);
    QTest::keyClick(m_view, Qt::Key_F2);
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor && editor != m_view);
    // Down goes from item 2 to item 3 and Return takes it. The field receives the number 3 and the
    // cell shows its caption, while the record is still in edit state.
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!m_view->isEditing());
    QCOMPARE(m_query->State(), TDataSetState::dsEdit);
    QCOMPARE(m_query->FieldByName(QStringLiteral("kind"))->AsInteger(), 3);
    QCOMPARE(cell(2, 3).data().toString(), QStringLiteral("三"));
}

void TestGrid::tabInMemoCellMovesToNextCell_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("rowAfter");
    QTest::addColumn<int>("columnAfter");
    // The memo is the last column: Tab goes on to the next row's first cell.
    QTest::newRow("Tab") << int(Qt::NoModifier) << 2 << 0;
    // From row 1, column 4, Shift+Tab goes back to column 3 of the same row, so the record is not
    // left.
    QTest::newRow("Shift+Tab") << int(Qt::ShiftModifier) << 1 << 3;
}

// Tab in a memo cell takes the text and edits the next cell, as in every
// other cell, instead of leaving the grid for the window's next control.
void TestGrid::tabInMemoCellMovesToNextCell()
{
    QFETCH(int, modifiers);
    QFETCH(int, rowAfter);
    QFETCH(int, columnAfter);
    // QApplication::focusWidget() has a result just while one of the application's windows is
    // active, and the steps below depend on it.
    QApplication::setActiveWindow(m_window.get());
    typeIntoCell(1, 4, QStringLiteral("memo"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_view->currentIndex(), cell(rowAfter, columnAfter));
    // Moving on is not enough: the next cell has to be open for editing, with the focus inside the
    // view.
    QVERIFY(m_view->isEditing());
    QVERIFY(m_view->isAncestorOf(QApplication::focusWidget()));
    // After Tab the dataset stands on the next record, so the note of row 1 is read through the
    // model. After Shift+Tab the cursor is still on row 1 and the field itself can be asked.
    if (rowAfter == 1)
        QCOMPARE(m_query->FieldByName(QStringLiteral("note"))->AsString(), QStringLiteral("memo"));
    else
        QCOMPARE(cell(1, 4).data(Qt::EditRole).toString(), QStringLiteral("memo"));
}

// A read-only grid still reports double clicks, for instance to open a record. The simulated
// double click includes ordinary presses, so the exact count of one matters, and the cursor has to
// reach the clicked row.
void TestGrid::doubleClickOnReadOnlyGrid()
{
    m_view->OptionsData()->SetEditing(false);
    int clicks = 0;
    m_view->OnDblClick = [&clicks](QObject *) { ++clicks; };
    const QPoint pos = m_view->visualRect(cell(2, 1)).center();
    QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, {}, pos);
    QCOMPARE(clicks, 1);
    QCOMPARE(m_query->RecNo(), 3);
    QVERIFY(!m_view->isEditing());
    QCOMPARE(m_query->State(), TDataSetState::dsBrowse);
}

void TestGrid::exitFiresForControlsOfTheSameWindow()
{
    int exits = 0;
    m_grid->OnExit = [&exits, this](QObject *sender) {
        QCOMPARE(sender, m_grid);
        ++exits;
    };
    QApplication::setActiveWindow(m_window.get());
    typeIntoCell(1, 1, QStringLiteral("t"));
    // A cell editor belongs to the grid: no exit while it opens.
    QCOMPARE(exits, 0);
    // The edit stands in the same window as the grid, so moving the focus there counts as leaving
    // the grid. OnExit runs within setFocus(), which is why the count can be checked right away.
    m_outside->setFocus();
    QCOMPARE(exits, 1);
    // The open editor was taken before the exit.
    QCOMPARE(m_query->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("t"));

    // The focus returns to the grid and then goes to another window. The grid remains the focused
    // control of its own window, so this is no exit and the count stays at 1.
    m_view->setFocus();
    QWidget other;
    auto *otherEdit = new QLineEdit(&other);
    other.show();
    QApplication::setActiveWindow(&other);
    otherEdit->setFocus();
    QCOMPARE(exits, 1);
}

void TestGrid::windowBeingFreedChecksNothing_data()
{
    QTest::addColumn<HeldBy>("heldBy");
    QTest::newRow("text typed into a cell") << HeldBy::CellEditor;
    QTest::newRow("an appended row the grid's exit would post") << HeldBy::AppendedRow;
    QTest::newRow("text typed into a field editor") << HeldBy::FieldEditor;
}

// An MDI window freed while its controls hold typed work: the focus leaves
// them as the window goes, and no exit, entry check or post may run for a
// window that is being freed (their boxes would outlive it).
void TestGrid::windowBeingFreedChecksNothing()
{
    QFETCH(HeldBy, heldBy);
    TestMdiHost host;
    // Application keeps a plain pointer to this local object, so it is cleared again in the last
    // line.
    Application->SetMdiHost(&host);
    // The pointer turns null when the form is destroyed, which is how the test knows that closing
    // really freed it.
    QPointer<TForm> form = new TForm;
    form->SetFormStyle(TFormStyle::fsMDIChild);
    // caFree asks for the form to be freed on closing. Without that the form could remain and the
    // case under test would not arise.
    form->OnClose = [](QObject *, TCloseAction &action) { action = TCloseAction::caFree; };
    auto *layout = new QVBoxLayout(form);
    auto *grid = new TcxGrid(form);
    auto *view = new TcxGridDBBandedTableView(grid);
    // This second view shares the data source with the one from init(), so both follow the cursor
    // of m_query, which outlives the form.
    view->DataController()->SetDataSource(m_source);
    view->OptionsData()->SetAppending(true);
    TcxGridDBBandedColumn *column = view->CreateColumn(QStringLiteral("name"));
    column->SetFieldName(QStringLiteral("name"));
    auto *fieldEditor = new TcxDBTextEdit(form);
    fieldEditor->SetDataSource(m_source);
    fieldEditor->SetDataField(QStringLiteral("name"));
    layout->addWidget(grid);
    layout->addWidget(fieldEditor);

    QStringList ran;
    // Posts as an application's exit handler might. If the exit ran during closing, the list would
    // show "exit" and, for the appended row, a post as well.
    grid->OnExit = [&ran, this](QObject *) {
        ran << QStringLiteral("exit");
        if (m_query->IsEditing())
            m_query->Post();
    };
    m_query->FieldByName(QStringLiteral("name"))->OnSetText = [&ran](TField *, const QString &text) {
        ran << "check " + text;
    };
    m_query->BeforePost = [&ran](TDataSet *) { ran << QStringLiteral("post"); };

    form->Show();
    // Keyboard focus goes to widgets of the active window, so the host must be active before a
    // control is focused.
    QApplication::setActiveWindow(&host.frame);
    QVERIFY(QTest::qWaitForWindowActive(&host.frame));
    switch (heldBy) {
    case HeldBy::CellEditor:
        view->setFocus();
        // This view has a single column, so name is column 0 here. Row 1 is the record with id 2,
        // which is looked up in the table at the end.
        view->setCurrentIndex(view->model()->index(1, 0));
        QTest::keyClick(view, Qt::Key_F2);
        QVERIFY(view->isEditing());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
        break;
    case HeldBy::AppendedRow:
        view->setFocus();
        // Row 3 is the last one, and Down from there opens the new row.
        view->setCurrentIndex(view->model()->index(3, 0));
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(m_query->State(), TDataSetState::dsInsert);
        break;
    case HeldBy::FieldEditor:
        fieldEditor->setFocus();
        QTest::keyClicks(fieldEditor, QStringLiteral("typed"));
        break;
    }
    // Closing can take the focus away from a control just if the form holds it. Without this check
    // the test could pass without having tried anything.
    QVERIFY(form->isAncestorOf(QApplication::focusWidget()));
    // Calls made while the situation was set up do not count; from here on the list shows what
    // closing alone causes.
    ran.clear();

    form->Close();
    // Deletion may have been queued with deleteLater(). This carries it out now, without waiting
    // for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(form.isNull());
    QVERIFY2(ran.isEmpty(), qPrintable(ran.join(u',')));
    QCOMPARE(storedName(2), QStringLiteral("b"));
    QVERIFY(m_messages.isEmpty());
    // Both handlers write to the local list, while the query lives on until cleanup(). They are
    // removed before the list goes out of scope.
    m_query->FieldByName(QStringLiteral("name"))->OnSetText = {};
    m_query->BeforePost = {};
    Application->SetMdiHost(nullptr);
}

// Until a caption is set, screen readers get the grid's object name; after that, both the grid and
// its view carry the caption.
void TestGrid::accessibleName()
{
    QCOMPARE(m_grid->accessibleName(), QStringLiteral("cxGrid1"));
    m_view->SetCaption(QStringLiteral("商品"));
    QCOMPARE(m_grid->accessibleName(), QStringLiteral("商品"));
    QCOMPARE(m_view->accessibleName(), QStringLiteral("商品"));
    QCOMPARE(m_grid->ActiveLevel()->GridView(), m_view);
    QCOMPARE(m_grid->ActiveView(), m_view);
    // The lookup starts from the viewport, the innermost widget, and still finds the grid around
    // it.
    QCOMPARE(TcxGrid::gridOf(m_view->viewport()), m_grid);
    QCOMPARE(m_view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("名称"));
}

void TestGrid::columnsUseTheFreeWidth()
{
    // The update goes past the open query, so the query is closed and opened again to load the
    // long name.
    m_connection->Execute(QStringLiteral("update goods set name='a_rather_long_goods_name' where id=2"));
    m_query->Close();
    m_query->Open();
    QHeaderView *header = m_view->horizontalHeader();
    const int nameColumn = 1;
    // Cut at its designed 80 pixels, the name column widens into the width
    // the view has to spare; the last column takes what is left.
    const int wanted = static_cast<QAbstractItemView *>(m_view)->sizeHintForColumn(nameColumn);
    // If the long name fitted into the designed width, the comparison below would prove nothing.
    QVERIFY(wanted > 80);
    QCOMPARE(m_view->columnWidth(nameColumn), wanted);
    QCOMPARE(m_view->columnWidth(0), 80);
    int total = 0;
    for (int i = 0; i < header->count(); ++i)
        total += m_view->columnWidth(i);
    // The columns together fill the viewport exactly, with neither a gap at the right nor a need
    // to scroll sideways.
    QCOMPARE(total, m_view->viewport()->width());

    // Narrowed by the user, a double-click on the caption fits it again.
    m_view->setColumnWidth(nameColumn, 20);
    // Ten pixels in is the middle of a section 20 wide, clear of the borders where a press would
    // resize a column.
    const QPoint caption(header->sectionViewportPosition(nameColumn) + 10, header->height() / 2);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, caption);
    // The fitted width covers the header text as well as the cells, so the wider of the two
    // counts.
    QCOMPARE(m_view->columnWidth(nameColumn), qMax(wanted, header->sectionSizeHint(nameColumn)));
}

// Rows appended (by the user or a picker) and the values they are given
// are fitted as the rows of a load are, without narrowing what the user
// widened; the last column takes what is left.
void TestGrid::columnsFitRowsAsTheyAreAdded()
{
    const int idColumn = 0;
    const int nameColumn = 1;
    // The names loaded by init() are short, so the column still has its designed width before the
    // new row comes.
    QCOMPARE(m_view->columnWidth(nameColumn), 80);
    // Stands for a width set by the user. It is more than the ids need, and the fitting must leave
    // it alone.
    m_view->setColumnWidth(idColumn, 120);
    m_query->Append();
    m_query->FieldByName(QStringLiteral("id"))->SetAsInteger(5);
    m_query->FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("a_rather_long_goods_name"));
    // The row is not posted yet. Running the event loop lets a fitting that was put off until
    // after the data change take place.
    QCoreApplication::processEvents();

    // QTableView makes sizeHintForColumn() protected, while the base class has it public, hence
    // the cast.
    const int wanted = static_cast<QAbstractItemView *>(m_view)->sizeHintForColumn(nameColumn);
    QVERIFY(wanted > 80);
    QCOMPARE(m_view->columnWidth(nameColumn), wanted);
    QCOMPARE(m_view->columnWidth(idColumn), 120);
    int total = 0;
    for (int i = 0; i < m_view->horizontalHeader()->count(); ++i)
        total += m_view->columnWidth(i);
    QCOMPARE(total, m_view->viewport()->width());
}

// The grid paints its cells of text its own, faster way; the picture must
// be the one Qt's own delegate paints: selected, focused, elided, Chinese,
// empty and check-box cells alike, with the view focused and not.
void TestGrid::cellsPaintAsQtPaintsThem()
{
    // In the SQL text the doubled quotes stand for one quote, so the note holds Chinese text,
    // brackets, a semicolon and quotation marks. The update needs the reopening below to reach the
    // view.
    m_connection->Execute(QStringLiteral(
        "update goods set name=N'商品名称很长很长很长很长', note=N'备注 [x]; ''q''' where id=2"));
    m_query->Close();
    m_query->Open();
    m_view->setColumnWidth(1, 60); // the long name is elided
    QStyledItemDelegate qtDelegate;
    // Grabs the same viewport twice, with nothing changed in between but the delegate. The grid's
    // own delegate is put back before the comparison, because a failed check returns from the
    // lambda at once. The view does not own either delegate through setItemDelegate().
    const auto samePicture = [&](const char *state) {
        QAbstractItemDelegate *own = m_view->itemDelegate();
        const QImage ours = m_view->viewport()->grab().toImage();
        m_view->setItemDelegate(&qtDelegate);
        const QImage qts = m_view->viewport()->grab().toImage();
        m_view->setItemDelegate(own);
        QVERIFY2(ours == qts, qPrintable(QStringLiteral("the grid paints otherwise than Qt %1").arg(QLatin1String(state))));
    };
    clickCell(1, 1);
    samePicture("with a focused cell");
    // With the focus elsewhere, selected cells may be drawn in other colours and without a focus
    // frame, so this state is compared on its own.
    m_outside->setFocus();
    samePicture("without the focus");
    m_view->setFocus();
    // Down leaves row 1 for row 2, whose note is null, so both the row just left and the newly
    // focused one are compared.
    QTest::keyClick(m_view, Qt::Key_Down);
    samePicture("after a move");
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
