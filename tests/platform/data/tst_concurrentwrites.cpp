// Two administrators on one server: each reads the sites into a data set of
// its own connection, the other one changes a row meanwhile, then "mine"
// writes. A change of the other user is never overwritten without a word.
#include "fixture.h"

#include <QDateTime>

// Checks what happens when a row changes on the server between my read and my write. The scenario
// table is run in batch and in optimistic mode. Each run builds fresh tables, reads them over a
// second connection, lets the other user's statement run, and only then makes my change. A refusal
// must come with the conflict text, leave the server as the other user left it, and keep my edits
// in the data set; an accepted write must leave nothing pending.
class TestConcurrentWrites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeAfterOtherUser_data();
    void writeAfterOtherUser();
};

namespace {

// Compared as a whole, table name included, so an error with any other cause fails the test.
const QString conflict = QStringLiteral("表[hq_site]的记录已被其他用户修改或删除");
// The column order here fixes the order of the parts in each expected row, such as
// 他改|NULL|0.1|2024-03-05 08:30:15|True|3.
const QString siteRow = QStringLiteral("select site_name, remark, price, opened, active, grade from hq_site "
                                       "where site_no='S1'");

// S1 carries the values that are awkward to compare: a NULL, a real of 0.1 and a time with a
// fraction of a second. S2 is never touched by the other user.
void createSites(TADOConnection *admin)
{
    admin->Execute(QStringLiteral("create table hq_site (site_no varchar(10) not null primary key, "
                                  "site_name varchar(40), remark varchar(40), price real, opened datetime, "
                                  "active bit, grade int)"));
    // The date-time is stored in a form other than the one the data layer
    // writes: comparisons must still see the value that was read.
    admin->Execute(QStringLiteral("insert into hq_site values ('S1', '一店', NULL, 0.1, '2024-03-05T08:30:15.25', 1, 3)"));
    admin->Execute(QStringLiteral("insert into hq_site values ('S2', '二店', NULL, 2.5, '2024-01-01', 0, 1)"));
}

// Deletes S1 when `column` is empty, else sets that column; a batch data set
// also renames S2, which only the apply shows.
void change(TADOQuery *q, bool batch, const QString &column, const QVariant &value)
{
    // This write has no conflict of its own, so when S1 is refused it shows whether the whole
    // batch was held back.
    if (batch) {
        QVERIFY(q->Locate(QStringLiteral("site_no"), QStringLiteral("S2")));
        q->Edit();
        q->FieldByName(QStringLiteral("site_name"))->SetAsString(QStringLiteral("我的二店"));
        q->Post();
    }
    QVERIFY(q->Locate(QStringLiteral("site_no"), QStringLiteral("S1")));
    if (column.isEmpty()) {
        q->Delete();
    } else {
        q->Edit();
        q->FieldByName(column)->SetValue(value);
        q->Post();
    }
    // Optimistic mode has already written in Post or Delete, so a conflict surfaces there; in
    // batch mode it surfaces only here.
    if (batch)
        q->UpdateBatch();
}

// After a refused write the data set still holds what the user typed.
void verifyNothingLost(TADOQuery *q, bool batch, const QString &column, const QVariant &value)
{
    // A batch delete stays pending and S1 stays hidden, leaving one record. A refused optimistic
    // delete puts S1 back, so both records are there and S1 can be located.
    if (column.isEmpty()) {
        QCOMPARE(q->RecordCount(), batch ? 1 : 2);
        QCOMPARE(q->Locate(QStringLiteral("site_no"), QStringLiteral("S1")), !batch);
    } else {
        // In batch mode Post had succeeded locally before the apply failed, hence browse. In
        // optimistic mode Post itself failed, so the row is still being edited and is already the
        // current one.
        QCOMPARE(q->State(), batch ? TDataSetState::dsBrowse : TDataSetState::dsEdit);
        if (batch)
            QVERIFY(q->Locate(QStringLiteral("site_no"), QStringLiteral("S1")));
        // The field may hold the value in its own form, so the raw test value is normalized before
        // the comparison.
        QCOMPARE(q->FieldByName(column)->Value(), q->FieldByName(column)->normalized(value));
    }
    if (batch) {
        QVERIFY(q->HasPendingChanges());
        QVERIFY(q->Locate(QStringLiteral("site_no"), QStringLiteral("S2")));
        QCOMPARE(q->FieldByName(QStringLiteral("site_name"))->AsString(), QStringLiteral("我的二店"));
    }
}

} // namespace

// Builds 15 cases for each of the two modes, 30 rows in all.
void TestConcurrentWrites::writeAfterOtherUser_data()
{
    QTest::addColumn<bool>("batch");
    QTest::addColumn<QString>("other");     // what the other user runs after the read
    QTest::addColumn<QString>("column");    // what I change in S1; empty: I delete S1
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("stored");    // S1 afterwards; empty: gone
    QTest::addColumn<bool>("refused");

    const QString renamed = QStringLiteral("update hq_site set site_name='他改' where site_no='S1'");
    const QString remarked = QStringLiteral("update hq_site set remark='他备注' where site_no='S1'");
    const QString deleted = QStringLiteral("delete from hq_site where site_no='S1'");
    // Assigns each column to itself: the row is rewritten but its values stay equal, which must
    // not count as a change.
    const QString touched = QStringLiteral("update hq_site set site_name=site_name, remark=remark, price=price, "
                                           "opened=opened, active=active, grade=grade where site_no='S1'");
    const QString name = QStringLiteral("site_name");
    const QString mine = QStringLiteral("我改");
    // The 120 milliseconds do not show in the expected text, which ends at 09:15:42.
    const QDateTime later(QDate(2024, 6, 1), QTime(9, 15, 42, 120));
    struct Case
    {
        const char *tag;
        QString other;
        QString column;
        QVariant value;
        QString stored;
        bool refused;
    };
    const QList<Case> cases = {
        {"same column changed by other", renamed, name, mine, QStringLiteral("他改|NULL|0.1|2024-03-05 08:30:15|True|3"), true},
        {"other changed a different column", remarked, name, mine,
         QStringLiteral("我改|他备注|0.1|2024-03-05 08:30:15|True|3"), false},
        {"delete of a row changed by other", remarked, QString(), {},
         QStringLiteral("一店|他备注|0.1|2024-03-05 08:30:15|True|3"), true},
        {"update of a row deleted by other", deleted, name, mine, QString(), true},
        {"delete of a row deleted by other", deleted, QString(), {}, QString(), true},
        {"null original still null", renamed, QStringLiteral("remark"), QStringLiteral("我备注"),
         QStringLiteral("他改|我备注|0.1|2024-03-05 08:30:15|True|3"), false},
        {"null original set by other", remarked, QStringLiteral("remark"), QStringLiteral("我备注"),
         QStringLiteral("一店|他备注|0.1|2024-03-05 08:30:15|True|3"), true},
        {"delete locating a null original", QString(), QString(), {}, QString(), false},
        {"datetime rewritten unchanged", touched, QStringLiteral("opened"), later,
         QStringLiteral("一店|NULL|0.1|2024-06-01 09:15:42|True|3"), false},
        {"datetime changed by other",
         QStringLiteral("update hq_site set opened='2024-03-05 08:30:16' where site_no='S1'"),
         QStringLiteral("opened"), later, QStringLiteral("一店|NULL|0.1|2024-03-05 08:30:16|True|3"), true},
        {"real rewritten unchanged", touched, QStringLiteral("price"), 7.3,
         QStringLiteral("一店|NULL|7.3|2024-03-05 08:30:15|True|3"), false},
        {"real changed by other", QStringLiteral("update hq_site set price=0.2 where site_no='S1'"),
         QStringLiteral("price"), 7.3, QStringLiteral("一店|NULL|0.2|2024-03-05 08:30:15|True|3"), true},
        {"boolean rewritten unchanged", touched, QStringLiteral("active"), false,
         QStringLiteral("一店|NULL|0.1|2024-03-05 08:30:15|False|3"), false},
        {"integer rewritten unchanged", touched, QStringLiteral("grade"), 4,
         QStringLiteral("一店|NULL|0.1|2024-03-05 08:30:15|True|4"), false},
        {"delete of a row rewritten unchanged", touched, QString(), {}, QString(), false},
    };
    for (bool batch : {true, false}) {
        for (const Case &c : cases) {
            QTest::addRow("%s, %s", batch ? "batch" : "optimistic", c.tag)
                << batch << c.other << c.column << c.value << c.stored << c.refused;
        }
    }
}

// Plays one case; the expected result on the server is the same for both modes.
void TestConcurrentWrites::writeAfterOtherUser()
{
    QFETCH(bool, batch);
    QFETCH(QString, other);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    Fixture fx;
    createSites(fx.admin.get());
    auto connection = fx.connect();
    // The read has to come before the other user's statement, or the data set would start from the
    // new values and see no conflict.
    auto q = fx.query(connection.get(), QStringLiteral("select * from hq_site order by site_no"),
                      batch ? TLockType::ltBatchOptimistic : TLockType::ltOptimistic);
    // Empty in the one case where nobody interferes: there the delete must find S1 although its
    // remark is NULL.
    if (!other.isEmpty())
        fx.admin->Execute(other);

    const QString error = errorOf([&] { change(q.get(), batch, column, value); });
    QCOMPARE(error, refused ? conflict : QString());
    QCOMPARE(fx.rows(siteRow), stored.isEmpty() ? QStringList() : QStringList{stored});
    // A refused batch writes nothing at all.
    const bool mineApplied = !batch || !refused;
    // The new name is expected only for an accepted batch; optimistic mode never renames S2.
    QCOMPARE(fx.rows(QStringLiteral("select site_name from hq_site where site_no='S2'")),
             QStringList{batch && mineApplied ? QStringLiteral("我的二店") : QStringLiteral("二店")});
    if (refused)
        verifyNothingLost(q.get(), batch, column, value);
    else
        QVERIFY(!q->HasPendingChanges());
}

// Runs without a GUI application. The moc include below is needed because the Q_OBJECT class is
// declared in a source file.
QTEST_GUILESS_MAIN(TestConcurrentWrites)
#include "tst_concurrentwrites.moc"
