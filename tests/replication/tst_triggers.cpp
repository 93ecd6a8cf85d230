/*
 * Checks the text of the generated triggers and what they record once installed. The first tests
 * compare the key condition at the end of the statement with literals for various key lists,
 * including names that are no column, identity columns and a column returned twice. The others
 * install triggers, through a save or directly, insert rows and read the captured condition from
 * sys_change. That condition must be valid SQL that finds the inserted row again.
 */
#include "hostfixture.h"
#include "windowdriver.h"

#include "platform/core/exception.h"
#include "replication/Uhq_copy.h"

#include <QPointer>
#include <QTest>

#include <memory>

// The trigger statements as the server's column query shapes them, and
// what the installed triggers capture.
class TriggersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void conditionFollowsColumnQuery_data();
    void conditionFollowsColumnQuery();
    void blankKeyListFailsColumnQuery();
    void workedExampleIsCapturedBySave();
    void keyValuesReadBackExactly_data();
    void keyValuesReadBackExactly();
    void dropStatementRunsTwice();

private:
    std::unique_ptr<HostFixture> m_host;
    QPointer<TFrmhq_copy> m_window;
    std::unique_ptr<WindowDriver> m_driver;
};

void TriggersTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    m_window = m_host->openMainWindow();
    m_driver = std::make_unique<WindowDriver>(m_window);
}

void TriggersTest::cleanup()
{
    m_driver.reset();
    delete m_window;
    m_host.reset();
}

void TriggersTest::conditionFollowsColumnQuery_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("condition");
    // The condition is itself text inside an SQL literal, so its quotes are doubled. Undoubled
    // once, this opens with ' 1=1 ', to which each key part is appended; that is why a captured
    // condition starts with " 1=1 ".
    const QString start = "' '' 1=1 ''";
    const QString billNo = "+'' and ''+ ''bill_no=''+convert(varchar(40),m.bill_no)";
    // With the quotes undoubled once, this reads
    // 'shop_code='''+replace(m.shop_code,'''','''''')+''''. The value O'Neil so becomes
    // shop_code='O''Neil'. A number such as bill_no needs no quotes and is only converted.
    const QString shopCode = "+'' and ''+ ''shop_code=''''''+replace(m.shop_code,'''''''','''''''''''')+''''''''";
    QTest::newRow("two keys") << "t_sale" << "bill_no,shop_code" << "" << start + billNo + shopCode + " '";
    QTest::newRow("column order, not key order") << "t_sale" << "shop_code,bill_no" << ""
                                                 << start + billNo + shopCode + " '";
    QTest::newRow("a key that is no column adds nothing") << "t_sale" << "bill_no,nope" << ""
                                                          << start + billNo + " '";
    QTest::newRow("identity column adds nothing")
        << "t_price" << "id,goods_code" << ""
        << start + "+'' and ''+ ''goods_code=''''''+replace(m.goods_code,'''''''','''''''''''')+''''''''" + " '";
    // With no matching column only the opening part is left, so the condition is just 1=1.
    QTest::newRow("no rows") << "t_sale" << "nope" << "" << start + " '";
    // Two property rows on the same column make the query return bill_no twice, and the condition
    // repeats the part once for each row returned.
    QTest::newRow("column returned twice")
        << "t_sale" << "bill_no" <<
        "insert into sysproperties (id, smallid, name, value) select OBJECT_ID('dbo.t_sale'), 1, 'a', 'x'; "
        "insert into sysproperties (id, smallid, name, value) select OBJECT_ID('dbo.t_sale'), 1, 'b', 'y'"
        << start + billNo + billNo + " '";
    // The name is matched whatever its case, but the condition uses the spelling of the column,
    // bill_no.
    QTest::newRow("case of the key name") << "t_sale" << "BILL_NO" << "" << start + billNo + " '";
}

void TriggersTest::conditionFollowsColumnQuery()
{
    QFETCH(QString, table);
    QFETCH(QString, keys);
    QFETCH(QString, setup);
    QFETCH(QString, condition);
    if (!setup.isEmpty())
        m_host->exec(setup);
    const QString statement = m_window->createTriggerStatement(table, keys);
    // The condition is the last argument of the statement. The leading comma makes the match cover
    // the whole argument, so extra text before it fails the test.
    QVERIFY2(statement.endsWith(u',' + condition), qPrintable(statement));
}

void TriggersTest::blankKeyListFailsColumnQuery()
{
    // Three blanks hold no field name. This must raise an error and not install a trigger whose
    // condition is just 1=1.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_window->CreateTableTrigger("t_sale", "   "));
}

void TriggersTest::workedExampleIsCapturedBySave()
{
    // A table that is already published would be refused on entry, so any stored row for it is
    // removed first.
    m_host->exec("delete from pub_table where tablename='sale_order'");
    m_driver->click("btnEdit");
    m_driver->addTable("sale_order", "bill_no,bill_date,shop_code");
    m_host->messages.clear();
    m_driver->click("btnSave");
    QCOMPARE(m_host->messages.value(0).text, QStringLiteral("保存成功"));
    m_host->exec("delete from sys_change");
    m_host->exec("insert into sale_order (bill_no, bill_date, shop_code) values (1001, '2009-05-01 08:30', 'S01')");
    m_host->exec("insert into sale_order (bill_no, bill_date, shop_code) values (1002, '2009-05-01 08:30', 'O''Neil')");
    QCOMPARE(m_host->scalar("select keywhere from sys_change where tablename='sale_order' and operation='I'").toString(),
             QStringLiteral(" 1=1  and bill_no=1001 and bill_date='2009-05-01T08:30:00' and shop_code='S01'"));
    // Both inserts were captured; the bill number in the condition picks out the second.
    QCOMPARE(m_host->scalar("select keywhere from sys_change where keywhere like '%1002%'").toString(),
             QStringLiteral(" 1=1  and bill_no=1002 and bill_date='2009-05-01T08:30:00' and shop_code='O''Neil'"));
}

// Date-time and money keys are written so that any connection reads them
// back as the same value, whatever its DATEFORMAT or language: ISO 8601 with
// the T, and money with all four decimals.
void TriggersTest::keyValuesReadBackExactly_data()
{
    QTest::addColumn<QString>("billDate");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("keywhere");
    // A zero fraction of a second is left out, while the .997 in the next row is kept. The amount
    // is always written with four decimals: 16.5 becomes 16.5000.
    QTest::newRow("whole seconds, two decimals")
        << "2009-05-01 08:30" << "16.5" << " 1=1  and bill_date='2009-05-01T08:30:00' and amount=16.5000";
    QTest::newRow("milliseconds, four decimals")
        << "2009-12-31 23:59:59.997" << "12.3456" << " 1=1  and bill_date='2009-12-31T23:59:59.997' and amount=12.3456";
    QTest::newRow("whole amount") << "2009-05-01" << "3" << " 1=1  and bill_date='2009-05-01T00:00:00' and amount=3.0000";
}

void TriggersTest::keyValuesReadBackExactly()
{
    QFETCH(QString, billDate);
    QFETCH(QString, amount);
    QFETCH(QString, keywhere);
    // Installs a trigger keyed on bill_date and amount directly, with no save. The insert below
    // also fills bill_no and shop_code, which must not turn up in the condition.
    m_window->CreateTableTrigger("t_sale", "bill_date,amount");
    m_host->exec("delete from sys_change");
    m_host->exec("insert into t_sale (bill_no, shop_code, bill_date, amount) values (1, 'S01', '" + billDate + "', "
                 + amount + ")");
    QCOMPARE(m_host->scalar("select keywhere from sys_change").toString(), keywhere);
}

void TriggersTest::dropStatementRunsTwice()
{
    QVERIFY(m_host->triggerExists("t_sale"));
    m_window->DropTableTrigger("t_sale");
    QVERIFY(!m_host->triggerExists("t_sale"));
    // The trigger is already gone, so the drop statement must do nothing and raise no error.
    m_window->DropTableTrigger("t_sale");
    // The text must be taken as one odd table name. If its second half ran as a statement, the
    // count below would find no pub_group table.
    m_window->DropTableTrigger("no such table; drop table pub_group");
    QCOMPARE(m_host->count("select count(*) from pub_group"), 2);
}

QTEST_MAIN(TriggersTest)
#include "tst_triggers.moc"
