/*
 * Checks how rows selected in a grid are copied to the clipboard table, directly through the
 * collect item and through the dialog that asks for a topic. A test opens a TFrmGrid, selects
 * rows, clicks a menu item or calls its handler, and compares the stored rows, status texts and
 * messages. Rows are numbered per topic: filtrate holds the topic and xh the number. init empties
 * the table and both lists before each test; cleanup demands that no transaction and no dialog is
 * left open.
 */
#include "gridwindow.h"
#include "tests/support/demohost.h"

#include "framework/ucopytoclip.h"

#include "db/demoserver.h"
#include "host/core/hostservices.h"
#include "host/core/tuser.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadotransaction.h"
#include "platform/server/session.h"
#include "platform/ui/grid/tcxgridoptionsselection.h"
#include "platform/ui/grid/tcxgridtablecontroller.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tcxcombobox.h"

#include <QDate>
#include <QItemSelectionModel>
#include <QPointer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>

namespace {

// The order by pos fixes the view rows that the tests select by index: row 0 is 100001, row 1 is
// 999999, row 2 is 100002 and row 3 is 100001 again.
const QString kItems = QStringLiteral("select self_code, sp_name from t_items order by pos");
// Topic of the collect item, with the demo user's name in brackets.
const QString kCollected = QStringLiteral("数据采集[管理员]");

// Selects exactly rows (none: the focused row is copied alone).
void selectRows(TFrmGrid &form, const QList<int> &rows)
{
    form.view->Controller()->ClearSelection();
    for (const int row : rows) {
        // Select adds to the selection, so rows are marked in the order of the list, which may
        // differ from the order in the view.
        form.view->selectionModel()->select(form.view->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// A recorded message; kind lets the tests tell an error from other messages.
struct Shown
{
    QString text;
    int kind;
};

} // namespace

class TestClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void collectNumbersRows_data();
    void collectNumbersRows();
    void collectWritesTheRow();
    void noProductCodeOrNoRowsCopiesNothing();
    void failedInsertLeavesNothing();
    void everyFailingStatementOfACopyLeavesNothing();
    void numbersStayUniqueAgainstAnotherUser();

    void dialogTopics_data();
    void dialogTopics();
    void dialogListsTopicsAndProposesOne();
    void dialogWithoutProductCodeStaysOpen();
    void escLeavesWithoutCopying();

private:
    std::unique_ptr<TFrmGrid> openWindow(const QString &sql = kItems);
    QStringList rows(const QString &topic) const;
    // Opens the topic dialog from the window's menu; inside its modal loop
    // runs step with the dialog, then closes it when step left it open.
    void withDialog(TFrmGrid &form, const std::function<void(TFrmcopytoclip &)> &step);

    QTemporaryDir m_dir;
    // Messages put to the user and texts sent to the main window are kept apart: a finished copy
    // adds to the second list, a failed one to the first.
    QList<Shown> m_messages;
    QStringList m_status;
};

void TestClipboard::initTestCase()
{
    QVERIFY(m_dir.isValid());
    startDemoHost(m_dir.path());
    setMessageRecorder([this](const QString &text, const QString &, int kind) {
        m_messages.append({text, kind});
        return 1;
    });
    setMainMessageHandler([this](const QString &text) { m_status.append(text); });
    GConnect_data->Execute(QStringLiteral(
        "create table t_items (pos int not null primary key, self_code varchar(20) null, sp_name varchar(40) null)"));
    // 999999 has no goods record and 100001 occurs twice; the numbering test needs the first, the
    // unique index test the second.
    GConnect_data->Execute(QStringLiteral(
        "insert into t_items values (1, '100001', 'a') insert into t_items values (2, '999999', 'b') "
        "insert into t_items values (3, '100002', 'c') insert into t_items values (4, '100001', 'd')"));
}

void TestClipboard::cleanupTestCase()
{
    // Both handlers capture this object, so they are removed before it goes away.
    setMainMessageHandler({});
    setMessageRecorder({});
    shutdownHostServices();
}

void TestClipboard::init()
{
    GConnect_data->Execute(QStringLiteral("delete from clipboard"));
    m_messages.clear();
    m_status.clear();
}

void TestClipboard::cleanup()
{
    // Also runs after a failed test, so a transaction or dialog left behind is reported with the
    // test that caused it.
    QVERIFY(!GConnect_data->InTransaction());
    QVERIFY(!Frmcopytoclip);
}

std::unique_ptr<TFrmGrid> TestClipboard::openWindow(const QString &sql)
{
    std::unique_ptr<TFrmGrid> form(TFrmMBase::Create<TFrmGrid>(Application));
    form->open(sql);
    form->view->OptionsSelection()->SetMultiSelect(true);
    // Runs the menu's popup handler first, as a right click would, so the items are in the state a
    // user would find them in.
    form->popup();
    return form;
}

QStringList TestClipboard::rows(const QString &topic) const
{
    TZNAdoQuery query;
    query.SetConnection(GConnect_data);
    // Returns "number|code" strings in number order, for example "6|100001". The topic is a
    // parameter, so topics with quotes can be looked up as they are.
    query.SQL().SetText(QStringLiteral("select xh, self_code from clipboard where filtrate=:topic order by xh, id"));
    query.Parameters().ParamByName(QStringLiteral("topic"))->SetValue(topic);
    query.Open();
    QStringList result;
    for (query.First(); !query.Eof(); query.Next())
        result.append(query.Fields(0)->AsString() + u'|' + query.Fields(1)->AsString());
    return result;
}

void TestClipboard::withDialog(TFrmGrid &form, const std::function<void(TFrmcopytoclip &)> &step)
{
    bool ran = false;
    // The click below blocks in the dialog's modal loop, so the step is queued first and runs
    // inside that loop.
    QTimer::singleShot(0, this, [&] {
        QVERIFY(Frmcopytoclip);
        // The step may close and free the dialog; the QPointer is then null and the second close
        // is skipped.
        QPointer<TFrmcopytoclip> dialog = Frmcopytoclip;
        ran = true;
        step(*dialog);
        if (dialog)
            dialog->Close();
    });
    form.item(QStringLiteral("选择行加入到数据粘贴板"))->Click();
    // A failing QVERIFY inside the lambda leaves just the lambda. This check makes the test notice
    // that the dialog never came up.
    QVERIFY(ran);
}

void TestClipboard::collectNumbersRows_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("largest");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("focused");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("new topic, the focused row alone") << kItems << 0 << QList<int>{} << 2 << QStringList{"1|100002"};
    // 999999 is no goods: it inserts nothing but takes its number.
    QTest::newRow("after the largest, selection in view order")
        << kItems << 5 << QList<int>{2, 0, 1} << 0 << QStringList{"6|100001", "8|100002"};
    QTest::newRow("through an equivalent column")
        << "select sp_name, self_code as goods_code from t_items order by pos" << 0 << QList<int>{0, 2} << 0
        << QStringList{"1|100001", "2|100002"};
}

void TestClipboard::collectNumbersRows()
{
    QFETCH(QString, sql);
    QFETCH(int, largest);
    QFETCH(QList<int>, selected);
    QFETCH(int, focused);
    QFETCH(QStringList, expected);
    // Puts one row with the given number into the topic, and one numbered 99 into another topic,
    // which must not affect the numbering.
    if (largest > 0) {
        GConnect_data->Execute(QStringLiteral("insert into clipboard (xh, filtrate) values (%1, '%2')")
                                   .arg(largest).arg(kCollected));
        GConnect_data->Execute(QStringLiteral("insert into clipboard (xh, filtrate) values (99, 'other')"));
    }
    auto form = openWindow(sql);
    form->focusRow(focused);
    selectRows(*form, selected);
    form->item(QStringLiteral("单品数据采集"))->Click();
    QStringList stored = rows(kCollected);
    // The prepared row has the lowest number of the topic, so it comes first and is dropped before
    // the comparison.
    if (largest > 0)
        stored.removeFirst();
    QCOMPARE(stored, expected);
    QCOMPARE(m_status, QStringList{"数据采集完成"});
    QVERIFY(m_messages.isEmpty());
}

void TestClipboard::collectWritesTheRow()
{
    auto form = openWindow();
    selectRows(*form, {0});
    form->item(QStringLiteral("单品数据采集"))->Click();
    TZNAdoQuery query;
    query.SetConnection(GConnect_data);
    // The grid delivers code and name only; the price, supplier code and long product code must
    // come from the goods data. The name shows this too: the grid row says 'a', the stored row has
    // the full name.
    query.SQL().SetText(QStringLiteral(
        "select sp_code, sp_name, sp_sa_pri, sp_qty, cbs_code, work_peo, work_date from clipboard"));
    query.Open();
    QCOMPARE(query.RecordCount(), 1);
    QStringList values;
    for (int i = 0; i < query.FieldCount(); ++i)
        values.append(query.Fields(i)->AsString());
    // The stored date is compared with the server's date, not with that of the machine running the
    // test.
    const QString today = curruser->GetServerDate().date().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(values, (QStringList{"6901234567890", "矿泉水550ml", "1.5", "1", "S001", "管理员", today}));
}

void TestClipboard::noProductCodeOrNoRowsCopiesNothing()
{
    // The items are hidden there; a click that still arrives does nothing.
    auto noGoods = openWindow(QStringLiteral("select sp_name from t_items"));
    // Calls the handler directly, since clicking a hidden item would not show what the handler
    // itself does. This view has rows but no product code; the next one has the column but no
    // rows.
    noGoods->CollectItemToClipboard(noGoods->item(QStringLiteral("单品数据采集")));
    auto empty = openWindow(QStringLiteral("select self_code from t_items where 1=0"));
    empty->CollectItemToClipboard(empty->item(QStringLiteral("单品数据采集")));
    empty->CopyRowsToClipboard(empty->item(QStringLiteral("选择行加入到数据粘贴板")));
    QVERIFY(!Frmcopytoclip);
    QCOMPARE(GetFieldValue(QStringLiteral("select count(*) from clipboard"), -1).toInt(), 0);
    QVERIFY(m_status.isEmpty());
    QVERIFY(m_messages.isEmpty());
}

void TestClipboard::failedInsertLeavesNothing()
{
    // The second row of the same goods breaks a unique index of the table:
    // the first row's insert must go with it.
    GConnect_data->Execute(QStringLiteral("create unique index ux_clipboard_goods on clipboard (filtrate, self_code)"));
    auto form = openWindow();
    // Rows 0 and 3 both hold 100001, so the second insert violates the index.
    selectRows(*form, {0, 3});
    form->item(QStringLiteral("单品数据采集"))->Click();
    // Dropped before the checks, since a failing check returns and would leave the index in place
    // for later tests.
    GConnect_data->Execute(QStringLiteral("drop index ux_clipboard_goods on clipboard"));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().kind, int(ZNMsgError));
    QVERIFY(rows(kCollected).isEmpty());
    QVERIFY(m_status.isEmpty());
}

// Fails the first, the second, … statement of a copy until the copy no
// longer reaches the fault: after each failed try the topic holds nothing,
// the user was told, and no completion was announced.
void TestClipboard::everyFailingStatementOfACopyLeavesNothing()
{
    int failed = 0;
    // The upper bound ends the loop even if every round should report a fault.
    for (int n = 1; n < 50; ++n) {
        auto form = openWindow();
        selectRows(*form, {0, 2, 3});
        m_messages.clear();
        m_status.clear();
        // Armed after the window is open and the rows are selected, so n counts from the first
        // statement of the copy.
        Server::Session::failStatement(n, QStringLiteral("injected fault %1").arg(n));
        form->item(QStringLiteral("单品数据采集"))->Click();
        // Disarmed before the test runs queries of its own, which could otherwise hit the fault.
        Server::Session::clearStatementFault();
        // No message means the copy needed fewer than n statements: it must then have stored its
        // three rows, and the search ends.
        if (m_messages.isEmpty()) {
            QCOMPARE(rows(kCollected).size(), 3);
            break;
        }
        ++failed;
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages.first().kind, int(ZNMsgError));
        QVERIFY(rows(kCollected).isEmpty());
        QVERIFY(m_status.isEmpty());
    }
    // Had the faults never struck, the first round would have succeeded and left this at 0. Three
    // is the least expected for a copy of three rows.
    QVERIFY(failed >= 3);
}

void TestClipboard::numbersStayUniqueAgainstAnotherUser()
{
    // Another host has numbered a row of the topic and not committed yet;
    // the copy must wait for it and number after it.
    QSemaphore holding;
    QSemaphore copying;
    std::thread other([&] {
        TADOConnection connection;
        connection.SetConnectionString(QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=zndata")
                                           .arg(m_dir.path()));
        TADOTransaction transaction(&connection, TTransactionLock::Write);
        connection.Execute(QStringLiteral("insert into clipboard (xh, filtrate, self_code) values (1, '%1', 'x')")
                               .arg(kCollected));
        holding.release();
        copying.acquire();
        // Give the copy the time to reach its read before this commit.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        transaction.Commit();
    });
    holding.acquire();
    auto form = openWindow();
    selectRows(*form, {0, 2});
    // Must come before the click: the click waits for the other transaction, which commits only
    // after this release.
    copying.release();
    form->item(QStringLiteral("单品数据采集"))->Click();
    // Nothing between starting the thread and this join may return early, so there are no checks
    // in between; destroying a thread that is not joined ends the program.
    other.join();
    // The other user holds 1, so the copy gets 2 and 3. Had it read the largest number before the
    // commit, it would have started at 1 again.
    QCOMPARE(rows(kCollected), (QStringList{"1|x", "2|100001", "3|100002"}));
    QVERIFY(m_messages.isEmpty());
}

void TestClipboard::dialogTopics_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("message");
    // Blanks and tabs at the ends are cut off, while the blank inside the topic stays.
    QTest::newRow("blanks around the topic") << "  夏季 促销\t " << "夏季 促销" << QString();
    // The whole text must be stored as one topic; none of it may act as SQL.
    QTest::newRow("quotes, brackets, semicolons") << "O'Brien'; drop table clipboard --[x]"
                                                  << "O'Brien'; drop table clipboard --[x]" << QString();
    QTest::newRow("blanks only") << "   " << QString() << "请输入主题";
}

void TestClipboard::dialogTopics()
{
    QFETCH(QString, typed);
    QFETCH(QString, topic);
    QFETCH(QString, message);
    auto form = openWindow();
    selectRows(*form, {2});
    bool closed = false;
    withDialog(*form, [&](TFrmcopytoclip &dialog) {
        QPointer<TFrmcopytoclip> alive = &dialog;
        dialog.cbclip->setFocus();
        dialog.cbclip->SetText(typed);
        QTest::keyClick(dialog.cbclip, Qt::Key_Return);
        // Enter may have freed the dialog or merely set its modal result, as it is still inside
        // its loop here; either counts as closed.
        closed = alive.isNull() || alive->ModalResult() != mrNone;
        if (alive)
            QCOMPARE(alive->cbclip->Text(), topic);
    });
    // The dialog closes exactly in the cases without a message; after blanks only it stays open
    // with an empty text.
    QCOMPARE(closed, message.isEmpty());
    if (message.isEmpty()) {
        QCOMPARE(rows(topic), QStringList{"1|100002"});
        QCOMPARE(m_status, QStringList{"数据粘贴完成"});
        QVERIFY(m_messages.isEmpty());
    } else {
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages.first().text, message);
        QCOMPARE(GetFieldValue(QStringLiteral("select count(*) from clipboard"), -1).toInt(), 0);
    }
}

void TestClipboard::dialogListsTopicsAndProposesOne()
{
    GConnect_data->Execute(QStringLiteral("insert into clipboard (xh, filtrate, work_peo) values (1, '春季', '张三')"));
    // The same topic a second time: the dialog must list it once.
    GConnect_data->Execute(QStringLiteral("insert into clipboard (xh, filtrate, work_peo) values (2, '春季', '张三')"));
    GConnect_data->Execute(QStringLiteral("insert into clipboard (xh, filtrate, work_peo) values (1, '[李四]x', '李四')"));
    auto form = openWindow();
    withDialog(*form, [&](TFrmcopytoclip &dialog) {
        QStringList listed;
        for (int i = 0; i < dialog.cbclip->count(); ++i)
            listed.append(dialog.cbclip->itemText(i));
        // Sorted so that the check does not depend on the order in which the dialog lists the
        // topics.
        listed.sort();
        QCOMPARE(listed, (QStringList{"[李四]x", "春季"}));
        const QString today = curruser->GetServerDate().date().toString(QStringLiteral("yyyy-MM-dd"));
        // The proposed topic is the user's name in brackets followed by the server's date.
        QCOMPARE(dialog.cbclip->Text(), QStringLiteral("[管理员]") + today);
        QCOMPARE(dialog.Caption(), QStringLiteral("粘贴板主题"));
    });
}

void TestClipboard::dialogWithoutProductCodeStaysOpen()
{
    auto form = openWindow();
    auto other = openWindow(QStringLiteral("select sp_name from t_items"));
    withDialog(*form, [&](TFrmcopytoclip &dialog) {
        // The dialog copies the view it was given; that one has no goods.
        dialog.PasteRows(other->view);
        QVERIFY(dialog.isVisible());
    });
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages.first().text, QStringLiteral("无样品资料可粘贴"));
    QCOMPARE(GetFieldValue(QStringLiteral("select count(*) from clipboard"), -1).toInt(), 0);
}

void TestClipboard::escLeavesWithoutCopying()
{
    auto form = openWindow();
    withDialog(*form, [&](TFrmcopytoclip &dialog) {
        dialog.cbclip->setFocus();
        // Esc may close the dialog by itself; withDialog copes with that and checks that the step
        // ran.
        QTest::keyClick(dialog.cbclip, Qt::Key_Escape);
    });
    QCOMPARE(GetFieldValue(QStringLiteral("select count(*) from clipboard"), -1).toInt(), 0);
    QVERIFY(m_status.isEmpty());
}

QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
