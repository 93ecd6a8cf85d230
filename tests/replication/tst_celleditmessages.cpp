/*
 * Types and clicks in the main window to check that a message box opened in the middle of
 * committing an edit leaves the editors usable. The data rows choose how the user leaves the
 * editor and, for the grid, which message is expected. Each test switches the fixture to real
 * modal boxes just before leaving, so that a nested event loop runs during the commit. It switches
 * them off again for a second edit, which shows that the editors still work.
 */
#include "hostfixture.h"
#include "windowdriver.h"

#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "replication/Uhq_copy.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <memory>

using Messages = QList<ShownMessage>;
// Lets the type serve as a test data column, for addColumn and QFETCH. Leave gets the same after
// its namespace closes, since the macro has to stand at global scope.
Q_DECLARE_METATYPE(ShownMessage)

namespace {

enum class Leave { Tab, Enter, Click };

// Builds an expected message of kind 0, which the recorder does not treat as a question.
ShownMessage notice(const QString &text)
{
    return {text, QStringLiteral("提示"), 0};
}

// Positions in the table view's model, used to address cells directly.
constexpr int tableNameColumn = 1;
constexpr int descriptionColumn = 2;

} // namespace

Q_DECLARE_METATYPE(Leave)

// A message box that an entry check opens while a table-grid cell is being
// committed runs its own event loop; the cell editor must survive it, or be
// gone cleanly, whichever way the user leaves the cell.
class CellEditMessagesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void entryCheckMessageLeavesNoDanglingEditor_data();
    void entryCheckMessageLeavesNoDanglingEditor();
    void groupNumberMessageKeepsFieldEditorsUsable_data();
    void groupNumberMessageKeepsFieldEditorsUsable();

private:
    TcxGridDBBandedTableView *tableView() const
    {
        return m_window->findChild<TcxGridDBBandedTableView *>(QStringLiteral("gtv_pub_table"));
    }
    void openTableNameEditor(bool newRow);
    void leaveCell(Leave leave);

    std::unique_ptr<HostFixture> m_host;
    // Becomes null if the window is destroyed, so a test can notice that it did not survive the
    // nested event loop.
    QPointer<TFrmhq_copy> m_window;
    std::unique_ptr<WindowDriver> m_driver;
};

void CellEditMessagesTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    m_window = m_host->openMainWindow();
    m_driver = std::make_unique<WindowDriver>(m_window);
    QApplication::setActiveWindow(m_window);
    // The tests type into QApplication::focusWidget, which is null while no window is active.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void CellEditMessagesTest::cleanup()
{
    // The driver was built on the window and goes first. The window in turn goes before the host,
    // whose services it runs on.
    m_driver.reset();
    delete m_window;
    m_host.reset();
}

void CellEditMessagesTest::openTableNameEditor(bool newRow)
{
    TcxGridDBBandedTableView *view = tableView();
    view->setFocus();
    if (newRow)
        QTest::keyClick(view, Qt::Key_Insert);
    // Read after the Insert key, because adding a row moves the current one.
    const int row = m_driver->tables()->currentRow();
    view->setCurrentIndex(view->model()->index(row, tableNameColumn));
    QTest::keyClick(view, Qt::Key_F2);
    // A failure here returns only from this helper, so the caller has to ask currentTestFailed
    // before it goes on.
    QVERIFY(view->isEditing());
    auto *line = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(line);
    // Makes the typed text replace the stored one: t_sale becomes nosuch, not t_salenosuch.
    line->selectAll();
}

void CellEditMessagesTest::leaveCell(Leave leave)
{
    QWidget *editor = QApplication::focusWidget();
    TcxGridDBBandedTableView *view = tableView();
    switch (leave) {
    case Leave::Tab:
        QTest::keyClick(editor, Qt::Key_Tab);
        break;
    case Leave::Enter:
        QTest::keyClick(editor, Qt::Key_Return);
        break;
    case Leave::Click: {
        // Another cell of the same row, so the click leaves the editor without also moving to
        // another record.
        const QModelIndex other = view->model()->index(m_driver->tables()->currentRow(), descriptionColumn);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(other).center());
        break;
    }
    }
}

void CellEditMessagesTest::entryCheckMessageLeavesNoDanglingEditor_data()
{
    QTest::addColumn<bool>("newRow");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<ShownMessage>("message");
    QTest::addColumn<QString>("valueAfter");

    const ShownMessage published = notice(QStringLiteral("表名[t_stock]在组号G02中已存在"));
    const ShownMessage missing = notice(QStringLiteral("表名[nosuch]在数据库中不存在"));
    const struct { const char *name; Leave leave; } leaves[] = {
        {"tab", Leave::Tab}, {"enter", Leave::Enter}, {"click", Leave::Click}};
    // Three ways to leave times four cases give 12 rows. The published t_stock is refused, so the
    // old value returns: empty on a new row, t_sale on the stored one. The unknown nosuch only
    // brings a warning and stays in the field.
    for (const auto &l : leaves) {
        QTest::addRow("new row, refused, %s", l.name) << true << "t_stock" << l.leave << published << "";
        QTest::addRow("new row, warned, %s", l.name) << true << "nosuch" << l.leave << missing << "nosuch";
        QTest::addRow("stored row, refused, %s", l.name) << false << "t_stock" << l.leave << published << "t_sale";
        QTest::addRow("stored row, warned, %s", l.name) << false << "nosuch" << l.leave << missing << "nosuch";
    }
}

void CellEditMessagesTest::entryCheckMessageLeavesNoDanglingEditor()
{
    QFETCH(bool, newRow);
    QFETCH(QString, typed);
    QFETCH(Leave, leave);
    QFETCH(ShownMessage, message);
    QFETCH(QString, valueAfter);

    if (newRow) {
        // The new group gets the unused number G09 before a table row is added to it.
        m_driver->click("btnnew");
        m_driver->type(m_driver->groups(), "group_no", QStringLiteral("G09"));
    } else {
        m_driver->click("btnEdit");
    }
    openTableNameEditor(newRow);
    if (QTest::currentTestFailed())
        return;
    QTest::keyClicks(QApplication::focusWidget(), typed);
    // Drops messages from the preparation, so the comparison below sees only those raised by
    // leaving the cell.
    m_host->messages.clear();
    m_host->realMessageBoxes = true;

    leaveCell(leave);
    // Gives posted events and deferred deletions time to run while the test can still notice their
    // effect.
    QTest::qWait(20);

    QVERIFY(m_window);
    // Exactly one message is expected. The box takes the focus away from the editor, and a second
    // commit caused by that would show up here as a duplicate.
    QCOMPARE(m_host->messages, Messages{message});
    QCOMPARE(m_driver->tables()->FieldByName(QStringLiteral("tablename"))->AsString(), valueAfter);
    // The grid goes on working: the cell can be edited and left again.
    m_host->realMessageBoxes = false;
    TcxGridDBBandedTableView *view = tableView();
    // The offscreen platform gives the activation back to no window when
    // the box closes; a window manager gives it to the window.
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QVERIFY(view->commitEditor());
    view->setFocus();
    view->setCurrentIndex(view->model()->index(m_driver->tables()->currentRow(), descriptionColumn));
    QTest::keyClick(view, Qt::Key_F2);
    QVERIFY(view->isEditing());
    // The semicolon, quote and brackets must reach the field unchanged.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("desc;'[x]"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(m_driver->tables()->FieldByName(QStringLiteral("description"))->AsString(), QStringLiteral("desc;'[x]"));
}

void CellEditMessagesTest::groupNumberMessageKeepsFieldEditorsUsable_data()
{
    QTest::addColumn<Leave>("leave");
    QTest::newRow("tab") << Leave::Tab;
    QTest::newRow("enter") << Leave::Enter;
    QTest::newRow("click") << Leave::Click;
}

void CellEditMessagesTest::groupNumberMessageKeepsFieldEditorsUsable()
{
    QFETCH(Leave, leave);
    m_driver->click("btnnew");
    auto *number = m_window->findChild<QLineEdit *>(QStringLiteral("cxDBTextEdit1"));
    auto *name = m_window->findChild<QLineEdit *>(QStringLiteral("cxDBTextEdit2"));
    QVERIFY(number && name);
    number->setFocus();
    // G02 comes from the seed, so this number is already taken and will be refused.
    QTest::keyClicks(number, QStringLiteral("G02"));
    m_host->messages.clear();
    m_host->realMessageBoxes = true;

    switch (leave) {
    case Leave::Tab:
        QTest::keyClick(number, Qt::Key_Tab);
        break;
    case Leave::Enter:
        QTest::keyClick(number, Qt::Key_Return);
        break;
    case Leave::Click:
        QTest::mouseClick(name, Qt::LeftButton);
        // Moves the focus explicitly, so that the number field is left whatever the click alone
        // did.
        name->setFocus(Qt::MouseFocusReason);
        break;
    }
    QTest::qWait(20);

    QVERIFY(m_window);
    QCOMPARE(m_host->messages, Messages{notice(QStringLiteral("组号已存在"))});
    // The refused number is cleared from the record, not kept for correction.
    QCOMPARE(m_driver->groups()->FieldByName(QStringLiteral("group_no"))->AsString(), QString());
    m_host->realMessageBoxes = false;
    QApplication::setActiveWindow(m_window);
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    number->setFocus();
    // Types an unused number into the same editor, which must accept it and store it when left
    // with Tab.
    QTest::keyClicks(number, QStringLiteral("G07"));
    QTest::keyClick(number, Qt::Key_Tab);
    QCOMPARE(m_driver->groups()->FieldByName(QStringLiteral("group_no"))->AsString(), QStringLiteral("G07"));
}

QTEST_MAIN(CellEditMessagesTest)
#include "tst_celleditmessages.moc"
