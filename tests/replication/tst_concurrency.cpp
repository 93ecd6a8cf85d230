/*
 * Lets two copy windows on one seeded database collide, then makes single statements fail inside a
 * save or a deletion. The checks rest on databaseState, a text snapshot taken before the tested
 * action and compared after it, together with the messages the host records and the window's edit
 * state. init builds a fresh host with both windows and cleanup takes it down; the two fault loops
 * call this pair themselves for each statement number. An armed fault belongs to Server::Session
 * and not to a window, so it has to be cleared once the tested call is over.
 */
#include "hostfixture.h"
#include "windowdriver.h"

#include "host/core/hostservices.h"
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/server/session.h"
#include "replication/Uhq_copy.h"

#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QThread>

#include <memory>

using Messages = QList<ShownMessage>;

namespace {

ShownMessage notice(const QString &text)
{
    return {text, QStringLiteral("提示"), 0};
}

// The text names the table whose row no longer matched, so the expected message also tells which
// of the two checks stopped the save.
const QString changedGroup = QStringLiteral("保存失败\n表[pub_group]的记录已被其他用户修改或删除");
const QString changedTable = QStringLiteral("保存失败\n表[pub_table]的记录已被其他用户修改或删除");

// Everything a save or a deletion may change, as text: the catalogue, the
// triggers and the change table.
QString databaseState(const HostFixture &host)
{
    QStringList lines;
    // Each row becomes one line with its values joined by a bar: bm_code 01 with group_no G02
    // gives "01|G02". The queries that return several rows are sorted, as two snapshots are
    // compared as plain text and a different row order would look like a change.
    const auto rows = [&](const QString &sql) {
        TADOQuery query;
        query.SetConnection(GConnect_data);
        query.SQL().Add(sql);
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) {
            QStringList values;
            for (int i = 0; i < query.FieldCount(); ++i)
                values << query.Fields(i)->AsString();
            lines << values.join(u'|');
        }
    };
    rows(QStringLiteral("select group_no, group_name, status, type from pub_group order by group_no"));
    rows(QStringLiteral("select tablename, group_no, enabled, isnullable from pub_table order by tablename"));
    rows(QStringLiteral("select bm_code, group_no from sub_bm order by bm_code, group_no"));
    rows(QStringLiteral("select name from sysobjects where type='TR' order by name"));
    // Only the number of change rows enters the snapshot. A captured change that outlived a
    // rollback would raise it.
    rows(QStringLiteral("select count(*) from sys_change"));
    // The queries go through the global GConnect_data, not through this parameter, so the
    // fixture's connection must be open when this is called.
    Q_UNUSED(host);
    return lines.join(u'\n');
}

// Another connection that holds the write lock for a while.
class LockHolder final : public QThread
{
public:
    LockHolder(QString folder, int milliseconds)
        : m_folder(std::move(folder))
        , m_milliseconds(milliseconds)
    {
    }

    // Released once the insert has run inside the open transaction. The test acquires it before
    // saving; otherwise the save could get in first and have nothing to wait for.
    QSemaphore locked;

protected:
    void run() override
    {
        // Created inside run, so the connection lives on this thread and is a second writer beside
        // the window's.
        TADOConnection connection;
        connection.SetConnectionString(HostFixture::dataConnectionString(m_folder));
        connection.Open();
        connection.BeginTrans();
        connection.Execute(QStringLiteral("insert into t_stock (goods_code, qty) values ('held', 1)"));
        locked.release();
        QThread::msleep(ulong(m_milliseconds));
        connection.CommitTrans();
    }

private:
    QString m_folder;
    int m_milliseconds;
};

} // namespace

// Two administrators at once, and a save or deletion that fails at any of
// its statements.
class ConcurrencyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void twoEditorsKeepEachOthersTriggers();
    void saveOfGroupChangedMeanwhileFails_data();
    void saveOfGroupChangedMeanwhileFails();
    void saveWaitsForAnotherWriter();
    void everyFailingStatementOfASaveLeavesAllAsItWas();
    void everyFailingStatementOfADeletionLeavesAllAsItWas();

private:
    TFrmhq_copy *openSecondWindow();

    std::unique_ptr<HostFixture> m_host;
    // QPointers turn null when their window is deleted, so the repeated cleanup in the fault loops
    // cannot delete one twice.
    QPointer<TFrmhq_copy> m_a;
    QPointer<TFrmhq_copy> m_b;
};

void ConcurrencyTest::init()
{
    m_host = std::make_unique<HostFixture>();
    m_host->seedCatalogue();
    // Both windows open before either edits, so they start from the same reading of the catalogue.
    m_a = m_host->openMainWindow();
    m_b = m_host->openMainWindow();
    // The windows' trigger checks run on connections of their own; they
    // are done before a test counts statements to fail one of them.
    QThreadPool::globalInstance()->waitForDone();
    // Delivers what the finished checks have posted to the windows, so that it does not arrive in
    // the middle of a test.
    QCoreApplication::processEvents();
}

void ConcurrencyTest::cleanup()
{
    // The fault is static state: left armed, it would strike during the teardown or in the next
    // test.
    Server::Session::clearStatementFault();
    delete m_a;
    delete m_b;
    m_host.reset();
}

void ConcurrencyTest::twoEditorsKeepEachOthersTriggers()
{
    WindowDriver a(m_a);
    WindowDriver b(m_b);
    // Both are in edit mode before A saves; this is what makes B's list out of date.
    a.click("btnEdit");
    b.click("btnEdit");
    a.addTable("t_goods", "goods_code");
    a.click("btnSave");
    QCOMPARE(m_host->messages.last(), notice("保存成功"));
    QVERIFY(m_host->triggerExists("t_goods"));

    // B's list was read before A's save: it knows nothing of t_goods, and
    // its save must not take t_goods's trigger away.
    b.addTable("t_price", "goods_code");
    b.click("btnSave");
    // Saved, and told that goods_code is no unique key of t_price.
    QCOMPARE(m_host->messages.at(m_host->messages.size() - 2), notice("保存成功"));
    QVERIFY(m_host->messages.last().text.startsWith(QStringLiteral("表名[t_price]的主键列[goods_code]")));
    QVERIFY(m_host->triggerExists("t_goods"));
    QVERIFY(m_host->triggerExists("t_price"));
    QVERIFY(m_host->triggerExists("t_sale"));
    // The three are t_sale from the seed, t_goods from A and t_price from B. A save that rewrote
    // the group from B's list alone would leave two.
    QCOMPARE(m_host->count("select count(*) from pub_table where group_no='G01'"), 3);
}

enum class OtherChange { GroupName, GroupDisabled, TableKeys, TableRemoved };
Q_DECLARE_METATYPE(OtherChange)

void ConcurrencyTest::saveOfGroupChangedMeanwhileFails_data()
{
    QTest::addColumn<OtherChange>("change");
    QTest::addColumn<QString>("message");
    // The first two changes touch the row of pub_group and the last two a row of pub_table, and
    // the expected message follows that split.
    QTest::newRow("group renamed") << OtherChange::GroupName << changedGroup;
    QTest::newRow("group disabled") << OtherChange::GroupDisabled << changedGroup;
    QTest::newRow("keys of a table changed") << OtherChange::TableKeys << changedTable;
    QTest::newRow("table removed") << OtherChange::TableRemoved << changedTable;
}

void ConcurrencyTest::saveOfGroupChangedMeanwhileFails()
{
    QFETCH(OtherChange, change);
    QFETCH(QString, message);
    WindowDriver a(m_a);
    WindowDriver b(m_b);
    b.click("btnEdit");
    // B types a group name in each case, even where A changes the status or a table. The save must
    // fail although the two users touched different fields.
    b.type(b.groups(), "group_name", QStringLiteral("B的组名"));

    a.click("btnEdit");
    switch (change) {
    case OtherChange::GroupName:
        a.type(a.groups(), "group_name", QStringLiteral("A的组名"));
        break;
    case OtherChange::GroupDisabled:
        a.groups()->FieldByName("status")->SetAsBoolean(false);
        break;
    case OtherChange::TableKeys:
        a.tables()->FieldByName("isnullable")->SetAsString("shop_code,bill_no");
        break;
    case OtherChange::TableRemoved:
        // t_sale is the group's one table, so t_goods is added to keep A's list from being empty
        // at its save.
        a.tables()->Delete();
        a.addTable("t_goods", "goods_code");
        break;
    }
    a.click("btnSave");
    QCOMPARE(m_host->messages.last(), notice("保存成功"));
    // Taken after A's save, because B's failed save has to leave A's result standing, not the
    // state before both.
    const QString afterA = databaseState(*m_host);

    m_host->messages.clear();
    b.click("btnSave");
    QCOMPARE(m_host->messages, Messages({{message, QStringLiteral("提示"), 4}}));
    QCOMPARE(databaseState(*m_host), afterA);
    // B keeps what it typed, to compare or to save again after a refresh.
    QCOMPARE(m_b->editState(), esEdit);
    QCOMPARE(b.groups()->FieldByName("group_name")->AsString(), QStringLiteral("B的组名"));
}

void ConcurrencyTest::saveWaitsForAnotherWriter()
{
    WindowDriver a(m_a);
    a.click("btnEdit");
    a.addTable("t_goods", "goods_code");
    // The 1500 ms must stay below the time a save is willing to wait for the lock, or the save
    // would fail instead of succeeding late.
    LockHolder other(m_host->folder(), 1500);
    other.start();
    other.locked.acquire();
    a.click("btnSave");
    // The thread must have ended before its object goes out of scope, and its commit must be done
    // before the row is counted below.
    other.wait();
    QCOMPARE(m_host->messages.last(), notice("保存成功"));
    QVERIFY(m_host->triggerExists("t_goods"));
    QCOMPARE(m_host->count("select count(*) from t_stock where goods_code='held'"), 1);
}

// Fails the first, the second, … statement of a save until the save no
// longer reaches the fault; after each failed try nothing has changed and
// the user was told.
void ConcurrencyTest::everyFailingStatementOfASaveLeavesAllAsItWas()
{
    int tried = 0;
    // The bound only stops a runaway loop; the normal end is the break below. With n = 1 the first
    // statement fails, with n = 2 one passes and the second fails.
    for (int n = 1; n < 400; ++n) {
        cleanup();
        init();
        WindowDriver a(m_a);
        a.click("btnEdit");
        // A new group number, a removed table and two added ones make the save run statements of
        // several kinds, each of which gets its turn to fail.
        a.type(a.groups(), "group_no", "G05");
        a.tables()->Delete();
        a.addTable("t_goods", "goods_code");
        a.addTable("t_price", "goods_code", false);
        // Read before the fault is armed, since these queries would otherwise be counted as
        // statements too.
        const QString before = databaseState(*m_host);
        m_host->messages.clear();
        Server::Session::failStatement(n, QStringLiteral("injected fault %1").arg(n));
        bool raised = false;
        try {
            // The handler is called directly, so that an exception from the reload reaches the
            // catch here and does not have to pass through a button's signal.
            m_a->btnSaveClick(nullptr);
        } catch (const EDatabaseError &) {
            raised = true;   // the reload after the commit failed
        }
        Server::Session::clearStatementFault();
        QVERIFY2(!m_host->messages.isEmpty(), qPrintable(QStringLiteral("statement %1: no message").arg(n)));
        const ShownMessage last = m_host->messages.last();
        // Success as the last message has two meanings. With an exception, the fault hit the
        // reload after the commit, so G05 must be stored and the loop goes on; without one,
        // statement n was not reached and the loop ends.
        if (last == notice("保存成功")) {
            if (!raised)
                break;   // no statement of the save was failed any more
            QCOMPARE(m_host->count("select count(*) from pub_group where group_no='G05'"), 1);
            continue;
        }
        ++tried;
        QCOMPARE(last.kind, 4);
        QVERIFY2(last.text.startsWith(QStringLiteral("保存失败")), qPrintable(last.text));
        QCOMPARE(databaseState(*m_host), before);
        QCOMPARE(m_a->editState(), esEdit);
    }
    // Guards against a loop that ends at once and proves nothing: at least six statements must
    // have failed and been rolled back.
    QVERIFY(tried > 5);
}

void ConcurrencyTest::everyFailingStatementOfADeletionLeavesAllAsItWas()
{
    int tried = 0;
    for (int n = 1; n < 200; ++n) {
        cleanup();
        init();
        m_host->exec("delete from sub_bm where group_no='G02'");
        WindowDriver a(m_a);
        // The window was opened before the row of sub_bm was deleted, so it reads its lists again
        // first.
        a.click("btnfre");
        QVERIFY(a.groups()->Locate("group_no", QStringLiteral("G02")));
        const QString before = databaseState(*m_host);
        m_host->messages.clear();
        Server::Session::failStatement(n, QStringLiteral("injected fault %1").arg(n));
        QString error;
        try {
            m_a->btnDeleteClick(nullptr);
        } catch (const EDatabaseError &e) {
            // Unlike a failed save, which ends in a message, a failed deletion leaves the handler
            // as an exception.
            error = e.Message();
        }
        Server::Session::clearStatementFault();
        if (error.isEmpty())
            break;
        ++tried;
        // Such a try still counts in tried, but the snapshot cannot be compared because G02 is
        // rightly gone.
        if (m_host->count("select count(*) from pub_group where group_no='G02'") == 0)
            continue;   // deleted; only the reload afterwards failed
        // The number in the text shows that the first error came through and was not replaced by a
        // later one from undoing the work.
        QCOMPARE(error, QStringLiteral("injected fault %1").arg(n));
        QCOMPARE(databaseState(*m_host), before);
    }
    QVERIFY(tried > 3);
}

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(ConcurrencyTest)
#include "tst_concurrency.moc"
