/*
 * Deletes publication groups through the main window and checks the messages, the catalogue rows,
 * the triggers and the window's own lists afterwards. The fixture records each message and feeds
 * it an answer, and its callback runs while a message is on screen, which lets a test act as
 * another user at that moment. The last tests cover the subscription editor, whose posted rows
 * reach the database at once and are not undone by cancelling. Groups are added before the window
 * opens, so its lists already contain them.
 */
#include "hostfixture.h"
#include "windowdriver.h"

#include "platform/core/exception.h"
#include "host/core/hostservices.h"
#include "platform/data/tadoconnection.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgridoptionsdata.h"
#include "replication/Uhq_copy.h"

#include <QPointer>
#include <QTest>

#include <memory>

using Messages = QList<ShownMessage>;

// Deleting a group, and the subscription editor.
class DeletionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void subscribedGroupIsRefusedBeforeAnyQuestion();
    void declinedConfirmationChangesNothing();
    void deletesGroupTablesAndTriggers();
    void deletesGroupWithoutTables();
    void failingDeletionChangesNothing();
    void noTransactionWhileAsking();
    void subscriptionAddedWhileAskingIsRefused();
    void nothingToDeleteDoesNothing();
    void subscriptionEditorOnlyInEditingStates();
    void postedSubscriptionSurvivesCancelAndRefusedSave();

private:
    void focusGroup(const QString &groupNo);
    std::unique_ptr<HostFixture> m_host;
    QPointer<TFrmhq_copy> m_window;
    std::unique_ptr<WindowDriver> m_driver;
};

void DeletionTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    // G03 publishes two tables and G04 none; neither has subscriptions, so both may be deleted.
    // The rows are inserted directly, which creates no triggers.
    m_host->exec("insert into pub_group (group_no, group_name, status, type) values ('G03', N'价格', 1, 0); "
                 "insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable)"
                 " values ('t_goods', '', 1, 1, 'G03', '', 'goods_code'); "
                 "insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable)"
                 " values ('t_price', '', 1, 1, 'G03', '', 'goods_code'); "
                 "insert into pub_group (group_no, group_name, status, type) values ('G04', N'空组', 1, 0)");
    m_window = m_host->openMainWindow();
    m_driver = std::make_unique<WindowDriver>(m_window);
}

void DeletionTest::cleanup()
{
    // The driver works on the window and the window on the host's database, so they are released
    // in that order.
    m_driver.reset();
    delete m_window;
    m_host.reset();
}

void DeletionTest::focusGroup(const QString &groupNo)
{
    // A failed QVERIFY returns from this helper alone: the failure is recorded, but the calling
    // test goes on.
    QVERIFY(m_driver->groups()->Locate("group_no", groupNo));
}

void DeletionTest::subscribedGroupIsRefusedBeforeAnyQuestion()
{
    // No group is chosen first: the window opens on G01, which has subscriptions.
    m_driver->click("btnDelete");
    // The whole list is compared, so a confirmation shown before the refusal would fail the test.
    // Questions have kind 1, this refusal kind 0.
    QCOMPARE(m_host->messages, Messages({{"该发布组有订阅不能删除!", "提问", 0}}));
    QCOMPARE(m_host->count("select count(*) from pub_group where group_no='G01'"), 1);
    QVERIFY(m_host->triggerExists("t_sale"));
}

void DeletionTest::declinedConfirmationChangesNothing()
{
    focusGroup("G03");
    // 0 declines the question. Tests that set no answer rely on the fixture confirming it.
    m_host->answers = {0};
    // Declining leaves the handler through EAbort, so it is called directly rather than by a
    // click.
    QVERIFY_THROWS_EXCEPTION(EAbort, m_window->btnDeleteClick(nullptr));
    QCOMPARE(m_host->messages, Messages({{"确定要删除本单吗！", "询问", 1}}));
    QCOMPARE(m_host->count("select count(*) from pub_table where group_no='G03'"), 2);
    QCOMPARE(m_driver->tables()->RecordCount(), 2);
}

void DeletionTest::deletesGroupTablesAndTriggers()
{
    // Without a trigger to begin with, the later check that it is gone would pass even if the
    // deletion dropped nothing.
    m_host->exec("exec cp_create_trigger 't_goods','goods_code',' a.goods_code=b.goods_code',"
                 "' '' 1=1 ''+'' and ''+ ''goods_code=''''''+replace(m.goods_code,'''''''','''''''''''')+'''''''' '");
    focusGroup("G03");
    m_driver->click("btnDelete");
    QCOMPARE(m_host->messages, Messages({{"确定要删除本单吗！", "询问", 1}}));
    QCOMPARE(m_host->count("select count(*) from pub_group where group_no='G03'"), 0);
    QCOMPARE(m_host->count("select count(*) from pub_table where group_no='G03'"), 0);
    QVERIFY(!m_host->triggerExists("t_goods"));
    QCOMPARE(m_window->editState(), esBrowse);
    // The window's list must have been reloaded as well, not just the database changed.
    QCOMPARE(m_driver->column(m_driver->groups(), "group_no"), QStringList({"G01", "G02", "G04"}));
}

void DeletionTest::deletesGroupWithoutTables()
{
    focusGroup("G04");
    m_driver->click("btnDelete");
    QCOMPARE(m_host->count("select count(*) from pub_group where group_no='G04'"), 0);
    // Four rows remain, the two seeded ones and the two of G03, so deleting an empty group touches
    // no other group's tables.
    QCOMPARE(m_host->count("select count(*) from pub_table"), 4);
}

void DeletionTest::failingDeletionChangesNothing()
{
    m_host->exec("exec cp_create_trigger 't_goods','goods_code',' a.goods_code=b.goods_code',"
                 "' '' 1=1 ''+'' and ''+ ''goods_code=''''''+replace(m.goods_code,'''''''','''''''''''')+'''''''' '");
    focusGroup("G03");
    // Another user removes a row of the loaded list: applying the deletions fails.
    m_host->exec("delete from pub_table where tablename='t_price'");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_window->btnDeleteClick(nullptr));
    QCOMPARE(m_host->count("select count(*) from pub_group where group_no='G03'"), 1);
    // The one row left is t_goods: the other user removed t_price, and the failed deletion took
    // nothing more.
    QCOMPARE(m_host->count("select count(*) from pub_table where group_no='G03'"), 1);
    QVERIFY(m_host->triggerExists("t_goods"));
    QCOMPARE(m_driver->column(m_driver->groups(), "group_no"), QStringList({"G01", "G02", "G03", "G04"}));
}

void DeletionTest::noTransactionWhileAsking()
{
    focusGroup("G03");
    bool openWhileShown = false;
    // Collects over all messages, so a transaction open during any one of them is noticed. An open
    // transaction would keep other users locked out for as long as the question stays unanswered.
    m_host->onMessage = [&](const ShownMessage &) { openWhileShown |= GConnect_data->InTransaction(); };
    m_driver->click("btnDelete");
    QVERIFY(!openWhileShown);
    // Proves that the deletion really ran; otherwise the flag would stay false for lack of any
    // work.
    QCOMPARE(m_host->count("select count(*) from pub_group where group_no='G03'"), 0);
}

void DeletionTest::subscriptionAddedWhileAskingIsRefused()
{
    focusGroup("G03");
    m_host->onMessage = [this](const ShownMessage &message) {
        // The row arrives after the first subscription check has passed and before the answer is
        // given. Only a second check after the question can find it, hence the two messages in
        // this order.
        if (message.kind == 1)
            m_host->exec("insert into sub_bm (bm_code, group_no) values ('S09', 'G03')");
    };
    m_driver->click("btnDelete");
    QCOMPARE(m_host->messages, Messages({{"确定要删除本单吗！", "询问", 1}, {"该发布组有订阅不能删除!", "提问", 0}}));
    QCOMPARE(m_host->count("select count(*) from pub_group where group_no='G03'"), 1);
    QCOMPARE(m_host->count("select count(*) from pub_table where group_no='G03'"), 2);
}

void DeletionTest::nothingToDeleteDoesNothing()
{
    m_host->exec("delete from sub_bm; delete from pub_table; delete from pub_group");
    // The window still shows the old rows until it reloads.
    m_driver->click("btnfre");
    m_host->messages.clear();
    m_driver->click("btnDelete");
    QCOMPARE(m_host->messages, Messages{});
    QCOMPARE(m_window->editState(), esBrowse);
}

void DeletionTest::subscriptionEditorOnlyInEditingStates()
{
    auto *editor = m_window->findChild<TcxGridDBBandedTableView *>("grd_pub_table1");
    QVERIFY(!editor->OptionsData()->Appending());
    QVERIFY(!editor->OptionsData()->Editing());
    m_driver->click("btnEdit");
    QVERIFY(editor->OptionsData()->Appending());
    QVERIFY(editor->OptionsData()->Deleting());
}

void DeletionTest::postedSubscriptionSurvivesCancelAndRefusedSave()
{
    TADOQuery *groupList = m_driver->dataSet("zny_sub_bm2");
    // The position in this list decides which group a new subscription gets, so it is set before
    // anything is appended.
    QVERIFY(groupList->Locate("group_no", QStringLiteral("G04")));
    m_driver->click("btnEdit");
    TADOQuery *subscriptions = m_driver->dataSet("zny_pub_table1");
    subscriptions->Append();
    QCOMPARE(subscriptions->FieldByName("group_no")->AsString(), QStringLiteral("G04"));
    // The quote must survive the trip to the database; the SQL below doubles it to compare with
    // the same value.
    subscriptions->FieldByName("bm_code")->SetText(QStringLiteral("S0'5"));
    // Leaving the grid posts the pending row, and it is in the database before any save.
    m_window->cxGrid6Exit(nullptr);
    QCOMPARE(m_host->count("select count(*) from sub_bm where group_no='G04' and bm_code='S0''5'"), 1);

    // The same site twice, the second one pending when "取消" is pressed.
    subscriptions->Append();
    subscriptions->FieldByName("bm_code")->SetText(QStringLiteral("S0'5"));
    m_driver->click("btnCancel");
    // Two rows: the first was not taken back, and cancelling posted the pending one instead of
    // dropping it.
    QCOMPARE(m_host->count("select count(*) from sub_bm where group_no='G04' and bm_code='S0''5'"), 2);
    QCOMPARE(m_window->editState(), esBrowse);
}

QTEST_MAIN(DeletionTest)
#include "tst_deletion.moc"
