/*
 * Drives the main window's save against a seeded database and checks three things after it: the
 * messages shown, the window's edit state, and what the database then holds in rows and triggers.
 * Refusals and failures must leave the database as it was, while successful saves must create or
 * drop triggers to match the enabled tables and move a renamed group's rows along. Some tests look
 * at the entry checks that run while a field is typed, before any save. Many tests empty the
 * fixture's message list just before the action, so that only its own messages are compared. Each
 * test function and data row gets a fresh fixture, window and driver.
 */
#include "hostfixture.h"
#include "windowdriver.h"

#include "platform/core/exception.h"
#include "host/core/hostservices.h"
#include "platform/data/tadoconnection.h"
#include "platform/server/session.h"
#include "replication/Uhq_copy.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using Messages = QList<ShownMessage>;
// Lets a message be a column of a test data table, alone or in a list.
Q_DECLARE_METATYPE(ShownMessage)

namespace {

// A plain notice carries 0 as its last value; the messages that begin with "保存失败" are written out
// below with 4 instead.
ShownMessage notice(const QString &text)
{
    return {text, QStringLiteral("提示"), 0};
}

} // namespace

// Saving a group with its tables and triggers, the refusals and the entry checks.
class SaveTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void refusesAndLeavesDatabaseUnchanged_data();
    void refusesAndLeavesDatabaseUnchanged();
    void failureSaysWhatToMend_data();
    void failureSaysWhatToMend();
    void savesNewGroupAndCapturesChanges();
    void disablingTableOrGroupDropsTriggers_data();
    void disablingTableOrGroupDropsTriggers();
    void removedAndRenamedTablesLoseTriggers();
    void groupNumberCheck_data();
    void groupNumberCheck();
    void tableNameCheck_data();
    void tableNameCheck();
    void keyCheckRefusesPostSilently();
    void ownNumberKeptAfterRefusedRename();
    void failedReloadAfterCommitIsNoFailedSave();
    void otherUsersWriteWhileRefusalIsShown();
    void refusedRenameKeepsStoredTablesOfGroup();
    void renamedGroupKeepsItsSubscriptions();
    void keyListThatIsNoUniqueKeyWarns_data();
    void keyListThatIsNoUniqueKeyWarns();

private:
    // Leaves the window in a new group whose table list is still empty; the callers add the
    // tables.
    void startNewGroup(const QString &groupNo);
    std::unique_ptr<HostFixture> m_host;
    // Becomes null if the window is destroyed early, which makes the delete in cleanup harmless.
    QPointer<TFrmhq_copy> m_window;
    std::unique_ptr<WindowDriver> m_driver;
};

void SaveTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    m_window = m_host->openMainWindow();
    m_driver = std::make_unique<WindowDriver>(m_window);
}

void SaveTest::cleanup()
{
    // The driver goes first because it works on the window, and the fixture last because it owns
    // what the window was opened on.
    m_driver.reset();
    delete m_window;
    m_host.reset();
}

void SaveTest::startNewGroup(const QString &groupNo)
{
    m_driver->click("btnnew");
    m_driver->type(m_driver->groups(), "group_no", groupNo);
    m_driver->type(m_driver->groups(), "group_name", QStringLiteral("新组"));
}

// The ways to bring a group into a state that the save must refuse. Some rows are typed, some
// written straight to the database and some set on the fields past the entry check.
enum class Setup { EmptyList, MissingTable, StoredRowWithoutKeys, TableOfOtherGroup, BlankKeys, DisabledRowWithoutKeys,
                   ChangeTable, CatalogueTableInCapitals, SameTableTwice };
Q_DECLARE_METATYPE(Setup)

void SaveTest::refusesAndLeavesDatabaseUnchanged_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Messages>("expected");
    QTest::addColumn<EditState>("stateAfter");
    QTest::newRow("empty table list") << Setup::EmptyList
                                      << Messages{notice("发布表明细不能为空！")} << esNew;
    QTest::newRow("table not in database")
        << Setup::MissingTable
        << Messages{notice("表名[no_table]在数据库中不存在")} << esNew;
    // The two rows with an empty key list belong to the stored group G01, so the window stays in
    // esEdit; the new group G09 stays in esNew.
    QTest::newRow("stored enabled row without keys")
        << Setup::StoredRowWithoutKeys << Messages{notice("表名[t_goods]主键不能为空")} << esEdit;
    // This is the save's own wording; the entry check says "在组号G02中已存在", so the text shows which
    // of the two refused.
    QTest::newRow("table stored under another group")
        << Setup::TableOfOtherGroup << Messages{notice("表名[t_stock]在组号G02已存在")} << esNew;
    // A failure says why after "保存失败".
    QTest::newRow("key list of blanks fails the trigger statement")
        << Setup::BlankKeys
        << Messages{{"保存失败\n主键列表中没有字段名", "提示", 4}} << esNew;
    // Every row needs its keys, enabled or not: named before anything runs.
    QTest::newRow("disabled row without keys")
        << Setup::DisabledRowWithoutKeys << Messages{notice("表名[t_goods]主键不能为空")} << esEdit;
    QTest::newRow("the change table")
        << Setup::ChangeTable << Messages{notice("表名[sys_change]是复制系统表，不能发布")} << esNew;
    // The match ignores case and the trailing blank, while the message repeats the name just as it
    // stands in the row.
    QTest::newRow("a catalogue table in capitals")
        << Setup::CatalogueTableInCapitals << Messages{notice("表名[PUB_TABLE ]是复制系统表，不能发布")} << esNew;
    // t_goods and T_goods count as one table, and the message names the second spelling.
    QTest::newRow("the same table twice")
        << Setup::SameTableTwice << Messages{notice("表名[T_goods]在发布表明细中重复")} << esNew;
}

void SaveTest::refusesAndLeavesDatabaseUnchanged()
{
    QFETCH(Setup, setup);
    QFETCH(Messages, expected);
    QFETCH(EditState, stateAfter);

    switch (setup) {
    case Setup::EmptyList:
        startNewGroup("G09");
        break;
    case Setup::MissingTable:
        startNewGroup("G09");
        m_driver->addTable("no_table", "k");
        break;
    case Setup::StoredRowWithoutKeys:
    case Setup::DisabledRowWithoutKeys:
        // An entry without keys cannot be posted in the window, so the row is put straight into
        // the database, enabled or not as the setup asks.
        m_host->exec(QStringLiteral("insert into pub_table (tablename, description, enabled, allfield, group_no, wheres, isnullable)"
                                    " values ('t_goods', '', %1, 1, 'G01', '', '')")
                         .arg(setup == Setup::StoredRowWithoutKeys ? 1 : 0));
        // The row was stored after the window had opened, so the window is refreshed before
        // editing starts.
        m_driver->click("btnfre");
        m_driver->click("btnEdit");
        break;
    case Setup::TableOfOtherGroup:
        startNewGroup("G09");
        m_driver->tables()->Append();
        // Not typed: the way the picker fills a row, past the entry check.
        m_driver->tables()->FieldByName("tablename")->SetAsString("t_stock");
        m_driver->tables()->FieldByName("isnullable")->SetAsString("goods_code");
        break;
    case Setup::BlankKeys:
        startNewGroup("G09");
        // Three blanks are not an empty text, so they get past the entry check, and the list is
        // found to have no column name only when the trigger is made.
        m_driver->addTable("t_goods", "   ");
        break;
    case Setup::ChangeTable:
    case Setup::CatalogueTableInCapitals:
    case Setup::SameTableTwice: {
        startNewGroup("G09");
        // As the table picker fills rows: past the entry check.
        const QStringList names = setup == Setup::ChangeTable ? QStringList{"t_goods", "sys_change"}
                                  : setup == Setup::SameTableTwice ? QStringList{"t_goods", "T_goods"}
                                                                    : QStringList{"PUB_TABLE "};
        for (const QString &name : names) {
            // No Post follows, so the last row is still pending when the save is clicked.
            m_driver->tables()->Append();
            m_driver->tables()->FieldByName("tablename")->SetAsString(name);
            m_driver->tables()->FieldByName("isnullable")->SetAsString("id");
        }
        break;
    }
    }
    // Counted after the setup, because two of the setups insert a row themselves.
    const int groupsBefore = m_host->count("select count(*) from pub_group");
    const int tablesBefore = m_host->count("select count(*) from pub_table");
    m_host->messages.clear();
    // Nobody reads a message while the save's transaction holds its locks.
    bool openWhileShown = false;
    // The flag collects over all messages, so a single one shown inside a transaction is enough to
    // fail the test.
    m_host->onMessage = [&](const ShownMessage &) { openWhileShown |= GConnect_data->InTransaction(); };

    m_driver->click("btnSave");

    QVERIFY(!openWhileShown);
    QCOMPARE(m_host->messages, expected);
    QCOMPARE(m_window->editState(), stateAfter);
    // The user must be able to mend the entry and save again.
    QVERIFY(m_driver->button("btnSave")->Enabled());
    QCOMPARE(m_host->count("select count(*) from pub_group"), groupsBefore);
    QCOMPARE(m_host->count("select count(*) from pub_table"), tablesBefore);
    QCOMPARE(m_host->count("select count(*) from pub_group where group_no='G09'"), 0);
    // The trigger statements ran inside the rolled-back transaction.
    QVERIFY(!m_host->triggerExists("t_stock"));
    QVERIFY(!m_host->triggerExists("t_goods"));
    // The trigger of the seeded table t_sale must have survived the refused save.
    QVERIFY(m_host->triggerExists("t_sale"));
    // Refused before the transaction, the list keeps its rows to be mended;
    // refused in it, the list shows what is stored.
    const bool beforeTransaction = setup == Setup::ChangeTable || setup == Setup::CatalogueTableInCapitals
                                   || setup == Setup::SameTableTwice;
    // A new group has nothing stored, so a refusal inside the transaction leaves its list empty.
    // The esEdit cases are not checked here, as G01 has stored rows to show.
    if (beforeTransaction)
        QVERIFY(!m_driver->tables()->IsEmpty());
    else if (stateAfter == esNew)
        QVERIFY(m_driver->tables()->IsEmpty());
}

// The ways a save of the stored group G01 is made to fail, with one exception:
// KeyNotAColumnInCapitals must succeed.
enum class Failure {
    KeyNotAColumn,
    KeyNotAColumnInCapitals,
    CatalogueTableGone,
    LockedByOtherUser,
    GoneInGerman,
    LockedInGerman,
    Unexpected
};
Q_DECLARE_METATYPE(Failure)

void SaveTest::failureSaysWhatToMend_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<ShownMessage>("message");
    // A plain notice without "保存失败": the window names the table and the column by itself.
    QTest::newRow("a key that is no column of the table")
        << Failure::KeyNotAColumn << notice("表名[t_sale]的主键列[zzz]不是该表的列");
    // The server compares column names as its collation does.
    QTest::newRow("keys in capitals are the table's columns")
        << Failure::KeyNotAColumnInCapitals << notice("保存成功");
    QTest::newRow("a catalogue table dropped meanwhile")
        << Failure::CatalogueTableGone
        << ShownMessage{"保存失败\n表[sub_bm]在数据库中不存在，可能已被删除；请刷新后再保存", "提示", 4};
    QTest::newRow("another user holds the lock")
        << Failure::LockedByOtherUser
        << ShownMessage{"保存失败\n数据库正被其他用户锁定（他的保存或修改尚未结束），请稍后再保存", "提示", 4};
    // A server that speaks another language is understood by its numbers.
    QTest::newRow("a table gone, told in German (208)")
        << Failure::GoneInGerman
        << ShownMessage{"保存失败\n表[sub_bm]在数据库中不存在，可能已被删除；请刷新后再保存", "提示", 4};
    QTest::newRow("a lock timeout, told in German (1222)")
        << Failure::LockedInGerman
        << ShownMessage{"保存失败\n数据库正被其他用户锁定（他的保存或修改尚未结束），请稍后再保存", "提示", 4};
    // Only a failure the window cannot name shows the server's text.
    QTest::newRow("an unexpected failure")
        << Failure::Unexpected << ShownMessage{"保存失败\nDisk I/O error.", "提示", 4};
}

// A failure the user can mend is told in the window's words, naming the
// table and column; nothing of it is stored.
void SaveTest::failureSaysWhatToMend()
{
    QFETCH(Failure, failure);
    QFETCH(ShownMessage, message);
    // Declared outside the switch so that the second connection, and with it the lock, lasts until
    // the save has been tried.
    std::unique_ptr<TADOConnection> other;
    m_driver->click("btnEdit");
    switch (failure) {
    case Failure::KeyNotAColumn:
        m_driver->type(m_driver->tables(), "isnullable", "bill_no,zzz");
        break;
    case Failure::KeyNotAColumnInCapitals:
        m_driver->type(m_driver->tables(), "isnullable", "BILL_NO,Shop_Code");
        break;
    case Failure::CatalogueTableGone:
        // Renamed, the group takes its subscriptions along.
        m_driver->type(m_driver->groups(), "group_no", "G07");
        m_host->exec("drop table sub_bm");
        break;
    case Failure::LockedByOtherUser:
        other = std::make_unique<TADOConnection>();
        other->SetConnectionString(HostFixture::dataConnectionString(m_host->folder()));
        other->Open();
        // The transaction is left open on purpose: its lock is what the save runs into.
        other->BeginTrans(TTransactionLock::Write);
        break;
    case Failure::GoneInGerman:
    case Failure::LockedInGerman:
        if (m_host->overNetwork())
            QSKIP("the server fault is armed in this process, and hqserver serves the data from its own");
        // The fault hits the statement that matches cp_create_trigger and passes the German text
        // with its number, 208 or 1222. The window has to go by the number, since the text is in
        // another language.
        if (failure == Failure::GoneInGerman)
            Server::Session::failStatementMatching(QRegularExpression(QStringLiteral("cp_create_trigger")),
                                                   QStringLiteral("Ungültiger Objektname 'dbo.sub_bm'."), 208);
        else
            Server::Session::failStatementMatching(QRegularExpression(QStringLiteral("cp_create_trigger")),
                                                   QStringLiteral("Das Timeout für Sperranforderungen wurde überschritten."), 1222);
        break;
    case Failure::Unexpected:
        if (m_host->overNetwork())
            QSKIP("the server fault is armed in this process, and hqserver serves the data from its own");
        // No error number is given here, so the window has nothing to recognise and shows the
        // server's text.
        Server::Session::failStatementMatching(QRegularExpression(QStringLiteral("cp_create_trigger")),
                                               QStringLiteral("Disk I/O error."));
        break;
    }
    // Read before the save, to be compared with what is stored after the failure.
    const QString before = m_host->scalar("select isnullable from pub_table where tablename='t_sale'").toString();
    m_host->messages.clear();

    m_driver->click("btnSave");

    // The fault is held outside the test object, so it is cleared before the first check that
    // could leave the function; otherwise it could reach later tests.
    Server::Session::clearStatementFault();
    if (other)
        other->RollbackTrans();
    QCOMPARE(m_host->messages, Messages{message});
    // Only the row with the keys in capitals gets here with success; the checks below are for
    // failed saves.
    if (message.text == QStringLiteral("保存成功"))
        return;
    QCOMPARE(m_window->editState(), esEdit);
    QCOMPARE(m_host->scalar("select isnullable from pub_table where tablename='t_sale'").toString(), before);
    // In the case with the rename this shows that the new number G07 was not stored.
    QCOMPARE(m_host->count("select count(*) from pub_group where group_no='G01'"), 1);
}

void SaveTest::savesNewGroupAndCapturesChanges()
{
    // The quote, the semicolon and the Chinese character would break a statement that pasted the
    // number in unescaped. In the queries below the quote is doubled: 'G''9;组'.
    startNewGroup(QStringLiteral("G'9;组"));
    m_driver->type(m_driver->groups(), "type", "1");
    m_driver->addTable("t_goods", "goods_code");
    m_driver->addTable("t_price", "id,goods_code");
    m_host->messages.clear();

    m_driver->click("btnSave");

    // t_price has the primary key id, so the list id,goods_code is saved but followed by a
    // warning; t_goods gives none.
    QCOMPARE(m_host->messages, (Messages{notice("保存成功"),
                                         notice("表名[t_price]的主键列[id,goods_code]不是表的主键[id]或唯一索引，"
                                                "分发可能因此失败")}));
    QCOMPARE(m_window->editState(), esBrowse);
    QCOMPARE(m_host->count("select count(*) from pub_table where group_no='G''9;组'"), 2);
    QCOMPARE(m_host->scalar("select group_name from pub_group where group_no='G''9;组'").toString(),
             QStringLiteral("新组"));
    QVERIFY(m_host->triggerExists("t_goods"));

    // Emptied first, so that the rows read below can only come from the two inserts.
    m_host->exec("delete from sys_change");
    m_host->exec("insert into t_goods (goods_code, goods_name) values ('O''Neil', N'商品')");
    m_host->exec("insert into t_price (goods_code, price) values ('A1', 2.5)");
    // The name O'Neil is kept with its quote doubled, so that the stored text can serve as a
    // condition in another statement.
    QCOMPARE(m_host->scalar("select keywhere from sys_change where tablename='t_goods'").toString(),
             QStringLiteral(" 1=1  and goods_code='O''Neil'"));
    // The identity column is no key part: only goods_code is.
    QCOMPARE(m_host->scalar("select keywhere from sys_change where tablename='t_price'").toString(),
             QStringLiteral(" 1=1  and goods_code='A1'"));
}

void SaveTest::disablingTableOrGroupDropsTriggers_data()
{
    QTest::addColumn<bool>("disableGroup");
    QTest::newRow("table disabled") << false;
    QTest::newRow("group disabled") << true;
}

void SaveTest::disablingTableOrGroupDropsTriggers()
{
    QFETCH(bool, disableGroup);
    // Makes sure the trigger is there beforehand; otherwise its absence after the save would prove
    // nothing.
    QVERIFY(m_host->triggerExists("t_sale"));
    m_driver->click("btnEdit");
    if (disableGroup)
        m_driver->groups()->FieldByName("status")->SetAsBoolean(false);
    else
        m_driver->tables()->FieldByName("enabled")->SetAsBoolean(false);
    m_host->messages.clear();
    m_driver->click("btnSave");
    QCOMPARE(m_host->messages, Messages{notice("保存成功")});
    QVERIFY(!m_host->triggerExists("t_sale"));
    // Starts from an empty change table: an insert into t_sale that adds no row to it shows that
    // no capture is left.
    m_host->exec("delete from sys_change");
    m_host->exec("insert into t_sale (bill_no, shop_code) values (1, 'S01')");
    QCOMPARE(m_host->count("select count(*) from sys_change"), 0);
}

void SaveTest::removedAndRenamedTablesLoseTriggers()
{
    m_driver->click("btnEdit");
    // The current row of G01 is t_sale, the group's only table, so the save has to drop that
    // trigger and create the one for t_goods.
    m_driver->tables()->Delete();
    m_driver->addTable("t_goods", "goods_code");
    m_host->messages.clear();
    m_driver->click("btnSave");
    QCOMPARE(m_host->messages, Messages{notice("保存成功")});
    QVERIFY(!m_host->triggerExists("t_sale"));
    QVERIFY(m_host->triggerExists("t_goods"));
    // One row is left, that of t_goods: the removed row is gone from the catalogue too.
    QCOMPARE(m_host->count("select count(*) from pub_table where group_no='G01'"), 1);
}

void SaveTest::groupNumberCheck_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Messages>("expected");
    QTest::newRow("new number") << false << "G10" << "G10" << Messages{};
    // A refused number leaves the field empty, not with the text typed.
    QTest::newRow("stored number") << false << "G02" << "" << Messages{notice("组号已存在")};
    // "g02 " is found to be the stored G02: neither the case nor the trailing blank makes it a new
    // number.
    QTest::newRow("stored number, other case and blanks") << false << "g02 " << "" << Messages{notice("组号已存在")};
    // The group's own row must not count as a duplicate of itself, while the number of another
    // group is still refused.
    QTest::newRow("own number while editing") << true << "G01" << "G01" << Messages{};
    QTest::newRow("other stored number while editing") << true << "G02" << "" << Messages{notice("组号已存在")};
    QTest::newRow("quotes and Chinese") << false << "组'1]" << "组'1]" << Messages{};
}

void SaveTest::groupNumberCheck()
{
    QFETCH(bool, editing);
    QFETCH(QString, typed);
    QFETCH(QString, value);
    QFETCH(Messages, expected);
    m_driver->click(editing ? "btnEdit" : "btnnew");
    // Cleared after the click, so that only what typing the number shows is compared.
    m_host->messages.clear();
    m_driver->type(m_driver->groups(), "group_no", typed);
    QCOMPARE(m_host->messages, expected);
    QCOMPARE(m_driver->groups()->FieldByName("group_no")->AsString(), value);
}

void SaveTest::tableNameCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Messages>("expected");
    QTest::newRow("free table") << "t_goods" << "t_goods" << Messages{};
    // The name stays in the field, as the table may still be created; it is the save that refuses
    // it.
    QTest::newRow("missing table is only a warning") << "nope" << "nope"
                                                     << Messages{notice("表名[nope]在数据库中不存在")};
    QTest::newRow("published in another group") << "t_stock" << ""
                                                 << Messages{notice("表名[t_stock]在组号G02中已存在")};
    // Found in spite of the capitals, and shown as typed. Unlike a group's own number, a table
    // already listed in the group is refused.
    QTest::newRow("published in this group") << "T_SALE" << ""
                                             << Messages{notice("表名[T_SALE]在组号G01中已存在")};
}

void SaveTest::tableNameCheck()
{
    QFETCH(QString, typed);
    QFETCH(QString, value);
    QFETCH(Messages, expected);
    m_driver->click("btnEdit");
    m_driver->tables()->Append();
    m_host->messages.clear();
    // The text is set on the field directly, because a refusal ends in EAbort, which the test has
    // to catch.
    try {
        m_driver->tables()->FieldByName("tablename")->SetText(typed);
    } catch (const EAbort &) {
        // Only rows that expect an empty field may abort. An abort for an accepted name fails
        // here.
        QVERIFY(value.isEmpty());
    }
    QCOMPARE(m_host->messages, expected);
    QCOMPARE(m_driver->tables()->FieldByName("tablename")->AsString(), value);
}

void SaveTest::keyCheckRefusesPostSilently()
{
    m_driver->click("btnEdit");
    // The row is left unposted, with an empty key list, for the Post below.
    m_driver->addTable("t_goods", "");
    m_host->messages.clear();
    // EAbort is the exception that is not reported to the user, so the check's own notice is the
    // only message.
    QVERIFY_THROWS_EXCEPTION(EAbort, m_driver->tables()->Post());
    QCOMPARE(m_host->messages, Messages{notice("主键不能为空")});
    // The row is still being inserted, so the user can add the keys and post again.
    QCOMPARE(m_driver->tables()->State(), TDataSetState::dsInsert);
}

void SaveTest::ownNumberKeptAfterRefusedRename()
{
    // The refused save leaves the renamed group row pending: its stored
    // number is still G01, and typing it back keeps it.
    m_driver->click("btnEdit");
    m_driver->type(m_driver->groups(), "group_no", "G01x");
    m_driver->addTable("no_table", "id");
    m_host->messages.clear();
    m_driver->click("btnSave");
    QCOMPARE(m_host->messages, Messages{notice("表名[no_table]在数据库中不存在")});
    m_host->messages.clear();
    m_driver->type(m_driver->groups(), "group_no", "G01");
    // No "组号已存在": the check compares with the stored number G01, not with the pending G01x.
    QCOMPARE(m_host->messages, Messages{});
    QCOMPARE(m_driver->groups()->FieldByName("group_no")->AsString(), QStringLiteral("G01"));
}

void SaveTest::failedReloadAfterCommitIsNoFailedSave()
{
    startNewGroup(QStringLiteral("G09"));
    m_driver->addTable("t_goods", "goods_code");
    // The save never reads the site list; the reload after the commit does.
    m_host->exec("drop table sub_bm");
    m_host->messages.clear();
    // The slot is called directly, so the error from the reload arrives here; the save itself has
    // been committed by then.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_window->btnSaveClick(nullptr));
    QCOMPARE(m_host->messages, Messages{notice("保存成功")});
    QCOMPARE(m_host->count("select count(*) from pub_table where group_no='G09'"), 1);
    QVERIFY(m_host->triggerExists("t_goods"));
    // The group is stored, so the window must leave the new state even though the reload failed;
    // staying in it would invite a second save.
    QCOMPARE(m_window->editState(), esBrowse);
}

void SaveTest::otherUsersWriteWhileRefusalIsShown()
{
    startNewGroup("G09");
    m_driver->addTable("t_goods", "goods_code");
    m_driver->addTable("no_table", "id");
    // A connection of its own stands for another user, who would be held up by locks the save
    // still has.
    TADOConnection other;
    other.SetConnectionString(HostFixture::dataConnectionString(m_host->folder()));
    other.Open();
    // This start value makes the test fail if no message is ever shown and the insert is never
    // tried.
    QString otherError = QStringLiteral("not tried");
    // Runs while the message is on show, which is the moment when a transaction left open would
    // block the insert.
    m_host->onMessage = [&](const ShownMessage &) {
        try {
            other.Execute(QStringLiteral("insert into t_stock (goods_code, qty) values ('A1', 1)"));
            otherError.clear();
        } catch (const EDatabaseError &error) {
            otherError = error.Message();
        }
    };
    m_driver->click("btnSave");
    // Only the last message is looked at, because typing no_table already gave a warning that was
    // not cleared.
    QCOMPARE(m_host->messages.last(), notice("表名[no_table]在数据库中不存在"));
    QCOMPARE(otherError, QString());
}

void SaveTest::refusedRenameKeepsStoredTablesOfGroup()
{
    m_driver->click("btnEdit");
    m_driver->type(m_driver->groups(), "group_no", "G05");
    m_driver->addTable("no_table", "id");
    m_driver->click("btnSave");
    QCOMPARE(m_host->messages.last(), notice("表名[no_table]在数据库中不存在"));
    // The list is what G01 stores, not what the unsaved number G05 has.
    QCOMPARE(m_driver->column(m_driver->tables(), "tablename"), QStringList({"t_sale"}));

    // The second try shows that the refused save did no harm: the group moves to G05 with both
    // t_sale and t_goods.
    m_driver->addTable("t_goods", "goods_code");
    m_host->messages.clear();
    m_driver->click("btnSave");
    QCOMPARE(m_host->messages, Messages{notice("保存成功")});
    QCOMPARE(m_host->count("select count(*) from pub_table where group_no='G01'"), 0);
    QCOMPARE(m_host->count("select count(*) from pub_table where group_no='G05'"), 2);
    // Exactly one of the two numbers exists, so the group was renamed and not copied.
    QCOMPARE(m_host->count("select count(*) from pub_group where group_no in ('G01', 'G05')"), 1);
    QVERIFY(m_host->triggerExists("t_sale"));
    QVERIFY(m_host->triggerExists("t_goods"));
}

void SaveTest::renamedGroupKeepsItsSubscriptions()
{
    m_driver->click("btnEdit");
    m_driver->type(m_driver->groups(), "group_no", "G05");
    m_driver->click("btnSave");
    QCOMPARE(m_host->messages.last(), notice("保存成功"));
    QCOMPARE(m_host->count("select count(*) from sub_bm where group_no='G01'"), 0);
    // Both subscriptions of G01 have moved, while the one of G02 stays where it was.
    QCOMPARE(m_host->count("select count(*) from sub_bm where group_no='G05'"), 2);
    QCOMPARE(m_host->count("select count(*) from sub_bm where group_no='G02'"), 1);
    // Still subscribed: the group cannot be deleted.
    QVERIFY(m_driver->groups()->Locate("group_no", QStringLiteral("G05")));
    m_host->messages.clear();
    m_driver->click("btnDelete");
    // The refusal to delete relies on the moved subscriptions; had they stayed under G01, the
    // group G05 would look free to delete.
    QCOMPARE(m_host->messages, Messages({{"该发布组有订阅不能删除!", "提问", 0}}));
}

// Delivery finds rows by the key list: a list that is not a unique key of
// the table is saved, and the user is told after the save, with both named.
void SaveTest::keyListThatIsNoUniqueKeyWarns_data()
{
    QTest::addColumn<QString>("keys"); // of t_sale, whose primary key is (bill_no, shop_code)
    QTest::addColumn<Messages>("expected");
    const ShownMessage saved = notice("保存成功");
    QTest::newRow("the primary key") << "bill_no,shop_code" << Messages{saved};
    // The columns are compared as a set, without regard to order or case.
    QTest::newRow("the primary key in another order and case") << "SHOP_CODE,bill_no" << Messages{saved};
    // The unique index on amount is created by the test itself before the edit.
    QTest::newRow("a unique index") << "amount" << Messages{saved};
    // Adding bill_date to the whole primary key still gets the warning: the list has to match a
    // key exactly, not merely contain one.
    QTest::newRow("more than the primary key")
        << "bill_no,bill_date,shop_code"
        << Messages{saved, notice("表名[t_sale]的主键列[bill_no,bill_date,shop_code]不是表的主键[bill_no,shop_code]"
                                  "或唯一索引，分发可能因此失败")};
    QTest::newRow("part of the primary key")
        << "bill_no" << Messages{saved, notice("表名[t_sale]的主键列[bill_no]不是表的主键[bill_no,shop_code]"
                                               "或唯一索引，分发可能因此失败")};
}

void SaveTest::keyListThatIsNoUniqueKeyWarns()
{
    QFETCH(QString, keys);
    QFETCH(Messages, expected);
    // Made for all data rows, so the two warning rows also show that an unrelated unique index
    // does not satisfy the check.
    m_host->exec(QStringLiteral("create unique index ux_t_sale_amount on t_sale (amount)"));
    m_driver->click("btnEdit");
    m_driver->tables()->Edit();
    // Set on the field and posted, not typed through the driver.
    m_driver->tables()->FieldByName("isnullable")->SetAsString(keys);
    m_driver->tables()->Post();
    m_host->messages.clear();
    bool openWhileShown = false;
    m_host->onMessage = [&](const ShownMessage &) { openWhileShown |= GConnect_data->InTransaction(); };
    m_driver->click("btnSave");
    // The warning too is shown only after the transaction has ended.
    QVERIFY(!openWhileShown);
    QCOMPARE(m_host->messages, expected);
    QCOMPARE(m_window->editState(), esBrowse);
    // The key list is stored just as entered, with its order and case, even when the warning was
    // shown.
    QCOMPARE(m_host->scalar("select isnullable from pub_table where tablename='t_sale'").toString(), keys);
}

QTEST_MAIN(SaveTest)
#include "tst_save.moc"
