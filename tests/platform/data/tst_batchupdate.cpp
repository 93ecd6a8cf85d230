// Pending changes of batch-optimistic data sets and how they are applied.
#include "fixture.h"

#include "platform/data/tadotransaction.h"

// Each test builds its own Fixture, so no stored rows carry over. The usual path is to edit and
// Post, which only makes a change pending, then to call UpdateBatch, and to compare what rows
// reads from the server with what the data set still holds as pending.
class TestBatchUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appliesInOrder();
    void nothingWrittenBeforeApply();
    void failedApplyKeepsPending();
    void rolledBackTransactionRestoresPending();
    void committedTransactionKeepsApplied();
    void failureInsideTransactionUndoesOnlyItsOwnWrites();
    void cancelBatch();
    void reopenDropsPending();
    void rowInsertedHereIsWrittenAgain_data();
    void rowInsertedHereIsWrittenAgain();
    void rolledBackChangeOfInsertedRowIsAppliedAgain();
    void nestedScopeUndoesOnlyItsOwnApply_data();
    void nestedScopeUndoesOnlyItsOwnApply();
};

namespace {

// The data set must already be in insert or edit state, and the caller still has to Post.
void setGroup(TDataSet *q, const QString &no, const QString &name)
{
    q->FieldByName(QStringLiteral("group_no"))->SetAsString(no);
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(name);
}

// Sorted by key, so that the results can be compared as lists.
const QString allGroups = QStringLiteral("select group_no, group_name from pub_group order by group_no");

} // namespace

void TestBatchUpdate::appliesInOrder()
{
    // Each pending change only succeeds when the one before it has been
    // applied: the deleted G1 is inserted again, G2 is re-keyed to G4 and a
    // new G2 takes its old key.
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"),
                      TLockType::ltBatchOptimistic);
    q->Append();
    // Posted first although the stored G2 still holds this key. Applied in the order of posting,
    // this insert would fail as a duplicate.
    setGroup(q.get(), QStringLiteral("G2"), QStringLiteral("新二组"));
    q->Post();
    q->Append();
    setGroup(q.get(), QStringLiteral("G1"), QStringLiteral("新一组"));
    q->Post();
    // Two rows carry G2 now, the stored one and the appended one. The later G4|二组 shows that the
    // stored row is the one to be found and re-keyed.
    QVERIFY(q->Locate(QStringLiteral("group_no"), QStringLiteral("G2")));
    q->Edit();
    q->FieldByName(QStringLiteral("group_no"))->SetAsString(QStringLiteral("G4"));
    q->Post();
    QVERIFY(q->Locate(QStringLiteral("group_no"), QStringLiteral("G3")));
    q->Edit();
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("改三组"));
    q->Post();
    q->First(); // the stored G1
    q->Delete();

    // The delete of G1 and the re-keying of G2 have to reach the server before the inserts that
    // reuse their keys, although both were posted after them.
    q->UpdateBatch();
    QVERIFY(!q->HasPendingChanges());
    QCOMPARE(fx.rows(allGroups), QStringList({QStringLiteral("G1|新一组"), QStringLiteral("G2|新二组"),
                                              QStringLiteral("G3|改三组"), QStringLiteral("G4|二组")}));
    // Applied rows are plain rows now: a further change is located by the
    // values just written.
    QVERIFY(q->Locate(QStringLiteral("group_no"), QStringLiteral("G4")));
    q->Edit();
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("四组"));
    q->Post();
    // Had the data set kept the old key G2 for this row, the update would miss it or hit the new
    // G2.
    q->UpdateBatch();
    QCOMPARE(fx.rows(QStringLiteral("select group_name from pub_group where group_no='G4'")),
             QStringList{QStringLiteral("四组")});
}

void TestBatchUpdate::nothingWrittenBeforeApply()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"),
                      TLockType::ltBatchOptimistic);
    q->Edit();
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("x"));
    q->Post();
    q->Next();
    // The edit of G1 was posted and Next moved on, so this deletes G2. One update and one delete
    // are pending.
    q->Delete();
    QVERIFY(q->HasPendingChanges());
    // rows opens its own data set on the same connection and finds all three rows as the fixture
    // stored them.
    QCOMPARE(fx.rows(allGroups),
             QStringList({QStringLiteral("G1|一组"), QStringLiteral("G2|二组"), QStringLiteral("G3|三组")}));
}

void TestBatchUpdate::failedApplyKeepsPending()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"),
                      TLockType::ltBatchOptimistic);
    q->Edit();
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("改一组"));
    q->Post();
    q->Append();
    setGroup(q.get(), QStringLiteral("G3"), QStringLiteral("duplicate")); // the key exists
    q->Post();
    // The update of G1 is valid and the insert is not. Neither may be kept on the server, or a
    // second apply would start from a half-written state.
    QVERIFY(!errorOf([&] { q->UpdateBatch(); }).isEmpty());
    QVERIFY(q->HasPendingChanges());
    // Three stored rows and the refused insert, which stays in the data set so that it can be
    // corrected.
    QCOMPARE(q->RecordCount(), 4);
    QCOMPARE(fx.rows(allGroups),
             QStringList({QStringLiteral("G1|一组"), QStringLiteral("G2|二组"), QStringLiteral("G3|三组")}));
    // Fix the row and apply again: both changes arrive.
    q->Last();
    q->Edit();
    q->FieldByName(QStringLiteral("group_no"))->SetAsString(QStringLiteral("G5"));
    q->Post();
    q->UpdateBatch();
    QCOMPARE(fx.rows(allGroups), QStringList({QStringLiteral("G1|改一组"), QStringLiteral("G2|二组"),
                                              QStringLiteral("G3|三组"), QStringLiteral("G5|duplicate")}));
}

void TestBatchUpdate::rolledBackTransactionRestoresPending()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"),
                      TLockType::ltBatchOptimistic);
    q->Append();
    setGroup(q.get(), QStringLiteral("G4"), QStringLiteral("四组"));
    q->Post();
    q->First();
    q->Delete();
    fx.admin->BeginTrans();
    // Applied within a transaction, the changes no longer count as pending, but they have to be
    // remembered until the transaction ends.
    q->UpdateBatch();
    QVERIFY(!q->HasPendingChanges());
    fx.admin->RollbackTrans();
    // The rollback took the rows off the server, so the changes must be pending again or they
    // would be lost without notice.
    QVERIFY(q->HasPendingChanges());
    // Three rows plus the insert less the delete: the user's view of the data is unaffected by the
    // rollback.
    QCOMPARE(q->RecordCount(), 3);
    QCOMPARE(fx.rows(allGroups),
             QStringList({QStringLiteral("G1|一组"), QStringLiteral("G2|二组"), QStringLiteral("G3|三组")}));
    // This time without a transaction, so the restored changes are stored for good.
    q->UpdateBatch();
    QCOMPARE(fx.rows(allGroups),
             QStringList({QStringLiteral("G2|二组"), QStringLiteral("G3|三组"), QStringLiteral("G4|四组")}));
}

void TestBatchUpdate::committedTransactionKeepsApplied()
{
    Fixture fx;
    // The identity column is filled by the server, which makes the insert a case where a value has
    // to come back.
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from sub_bm"), TLockType::ltBatchOptimistic);
    q->Append();
    q->FieldByName(QStringLiteral("bm_code"))->SetAsString(QStringLiteral("S01"));
    q->Post();
    fx.admin->BeginTrans();
    q->UpdateBatch();
    // The commit settles the applied changes, so what was remembered for a rollback has to be
    // dropped here.
    fx.admin->CommitTrans();
    // A later transaction that rolls back does not bring old changes back.
    fx.admin->BeginTrans();
    fx.admin->RollbackTrans();
    QVERIFY(!q->HasPendingChanges());
    // The id was not set by the test; it is present because the data set took over the value the
    // server assigned.
    QVERIFY(!q->FieldByName(QStringLiteral("id"))->IsNull());
    QCOMPARE(fx.rows(QStringLiteral("select bm_code from sub_bm")), QStringList{QStringLiteral("S01")});
}

void TestBatchUpdate::failureInsideTransactionUndoesOnlyItsOwnWrites()
{
    // The save of a group: group applied first, then its tables, in one
    // connection transaction. The tables fail; the caller rolls back and
    // both lists get their pending changes back.
    Fixture fx;
    auto groups = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"),
                           TLockType::ltBatchOptimistic);
    // A second data set over the same table plays the part of the group's tables, with pending
    // changes of its own.
    auto sites = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"),
                          TLockType::ltBatchOptimistic);
    groups->Append();
    setGroup(groups.get(), QStringLiteral("G7"), QStringLiteral("七组"));
    groups->Post();
    sites->Edit();
    sites->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("改一组"));
    sites->Post();
    sites->Append();
    // The key G2 exists, so this insert fails after a valid update of G1 in the same batch.
    setGroup(sites.get(), QStringLiteral("G2"), QStringLiteral("duplicate"));
    sites->Post();

    fx.admin->BeginTrans();
    groups->UpdateBatch();
    // The error must undo the update of G1 as well, without ending the transaction, which the
    // caller still has to roll back.
    QVERIFY(!errorOf([&] { sites->UpdateBatch(); }).isEmpty());
    // Inside the transaction the failed apply left nothing: G1 unchanged,
    // the group's insert still there.
    QCOMPARE(fx.rows(QStringLiteral("select group_name from pub_group where group_no in ('G1','G7') order by group_no")),
             QStringList({QStringLiteral("一组"), QStringLiteral("七组")}));
    fx.admin->RollbackTrans();
    // This data set applied without an error, yet its insert went with the rollback and has to be
    // pending once more.
    QVERIFY(groups->HasPendingChanges());
    QVERIFY(sites->HasPendingChanges());
    QCOMPARE(fx.rows(allGroups),
             QStringList({QStringLiteral("G1|一组"), QStringLiteral("G2|二组"), QStringLiteral("G3|三组")}));
}

void TestBatchUpdate::cancelBatch()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"),
                      TLockType::ltBatchOptimistic);
    q->Edit();
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("x"));
    q->Post();
    // Together with the edit above and the insert below, this leaves one pending change of each
    // sort to cancel.
    q->Next();
    q->Delete();
    q->Append();
    setGroup(q.get(), QStringLiteral("G9"), QStringLiteral("九组"));
    q->Post();
    q->CancelBatch();
    QVERIFY(!q->HasPendingChanges());
    // Collected from the data set itself, not from the server: the edited name and the deleted row
    // must be back and the inserted row gone.
    QStringList seen;
    for (q->First(); !q->Eof(); q->Next())
        seen << q->FieldByName(QStringLiteral("group_no"))->AsString() + u'|'
                    + q->FieldByName(QStringLiteral("group_name"))->AsString();
    QCOMPARE(seen, QStringList({QStringLiteral("G1|一组"), QStringLiteral("G2|二组"), QStringLiteral("G3|三组")}));
    q->UpdateBatch(); // nothing left to apply
    QCOMPARE(fx.rows(allGroups), seen);
}

void TestBatchUpdate::reopenDropsPending()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group"), TLockType::ltBatchOptimistic);
    q->Append();
    setGroup(q.get(), QStringLiteral("G8"), QStringLiteral("八组"));
    q->Post();
    // Closing gives up the pending insert; the reopened set holds the three stored rows and not
    // four.
    q->Close();
    q->Open();
    QVERIFY(!q->HasPendingChanges());
    QCOMPARE(q->RecordCount(), 3);
}

void TestBatchUpdate::rowInsertedHereIsWrittenAgain_data()
{
    // Passed as an int and cast back in the test, so the enum needs no registration with Qt's type
    // system.
    QTest::addColumn<int>("lock");
    QTest::addColumn<bool>("deleteRow");
    QTest::newRow("batch update of a defaulted column") << int(TLockType::ltBatchOptimistic) << false;
    QTest::newRow("batch delete") << int(TLockType::ltBatchOptimistic) << true;
    QTest::newRow("optimistic update of a defaulted column") << int(TLockType::ltOptimistic) << false;
    QTest::newRow("optimistic delete") << int(TLockType::ltOptimistic) << true;
}

void TestBatchUpdate::rowInsertedHereIsWrittenAgain()
{
    // The insert leaves status and type to the server's defaults, which the
    // data set never read: they are no sign of another user's change when
    // the same row is written again.
    QFETCH(int, lock);
    QFETCH(bool, deleteRow);
    Fixture fx;
    // The defaults are status 1 and type 0. The insert below sets site_no alone, so both columns
    // get values that the data set did not supply.
    fx.admin->Execute(QStringLiteral("create table pub_site (site_no varchar(10) not null primary key, "
                                     "site_name varchar(40), status bit not null default 1, type int default 0)"));
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_site"), TLockType(lock));
    q->Append();
    q->FieldByName(QStringLiteral("site_no"))->SetAsString(QStringLiteral("S1"));
    q->Post();
    // Called for both lock types, so the steps are the same for the optimistic rows too.
    q->UpdateBatch();
    // Changes or deletes the current row and applies it; the result is the error text, empty when
    // all went well.
    const auto writeAgain = [&](bool status) {
        return errorOf([&] {
            if (deleteRow) {
                q->Delete();
            } else {
                q->Edit();
                q->FieldByName(QStringLiteral("status"))->SetAsBoolean(status);
                q->Post();
            }
            q->UpdateBatch();
        });
    };
    // The server holds status 1 while the data set has no value for it. Taking that difference for
    // a conflict would refuse a row that nobody else touched.
    QCOMPARE(writeAgain(false), QString());
    QCOMPARE(fx.rows(QStringLiteral("select site_no, status, type from pub_site")),
             deleteRow ? QStringList() : QStringList{QStringLiteral("S1|False|0")});
    if (deleteRow)
        return;
    // Once written, the value is known: a change of it by someone else counts again.
    auto other = fx.connect();
    other->Execute(QStringLiteral("update pub_site set status=1"));
    // The stored 1 no longer matches the known 0, so the write must be refused instead of
    // overwriting the other change.
    QCOMPARE(writeAgain(true), QStringLiteral("表[pub_site]的记录已被其他用户修改或删除"));
}

void TestBatchUpdate::rolledBackChangeOfInsertedRowIsAppliedAgain()
{
    // The rollback brings back the pending change, and with it the fact that
    // the defaulted status was never read.
    Fixture fx;
    fx.admin->Execute(QStringLiteral("create table pub_site (site_no varchar(10) not null primary key, "
                                     "status bit not null default 1)"));
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_site"), TLockType::ltBatchOptimistic);
    q->Append();
    q->FieldByName(QStringLiteral("site_no"))->SetAsString(QStringLiteral("S1"));
    q->Post();
    // The insert is applied outside any transaction, so the rollback below concerns the later
    // change of status alone.
    q->UpdateBatch();
    q->Edit();
    q->FieldByName(QStringLiteral("status"))->SetAsBoolean(false);
    q->Post();
    fx.admin->BeginTrans();
    // This apply succeeds and makes status a known value, a piece of knowledge the rollback has to
    // take back as well.
    q->UpdateBatch();
    fx.admin->RollbackTrans();
    QVERIFY(q->HasPendingChanges());
    // If status were still held as known after the rollback, the stored default 1 could look like
    // someone else's change and the apply would fail.
    QCOMPARE(errorOf([&] { q->UpdateBatch(); }), QString());
    QCOMPARE(fx.rows(QStringLiteral("select site_no, status from pub_site")), QStringList{QStringLiteral("S1|False")});
}

void TestBatchUpdate::nestedScopeUndoesOnlyItsOwnApply_data()
{
    QTest::addColumn<bool>("innerCommits");
    QTest::addColumn<bool>("outerCommits");
    // What the server holds after both scopes have ended, and whether the data set still has
    // something to apply then.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("pendingAfter");
    const QString g1 = QStringLiteral("G1|一组改");
    const QString g2 = QStringLiteral("G2|二组改");
    // The inner change of G2 is undone and stays pending, while G1 from the outer scope is stored.
    QTest::newRow("inner rolled back, outer committed") << false << true
                                                         << QStringList{g1, "G2|二组", "G3|三组"} << true;
    QTest::newRow("both committed") << true << true << QStringList{g1, g2, "G3|三组"} << false;
}

// A guard inside a running transaction is a savepoint: rolling it back
// undoes its own apply and gives that change back as pending, the outer
// transaction's apply stays; released, its apply belongs to the outer one.
void TestBatchUpdate::nestedScopeUndoesOnlyItsOwnApply()
{
    QFETCH(bool, innerCommits);
    QFETCH(bool, outerCommits);
    QFETCH(QStringList, stored);
    QFETCH(bool, pendingAfter);
    Fixture fx;
    auto q = fx.query(fx.admin.get(), allGroups, TLockType::ltBatchOptimistic);
    // Leaves the new name posted but not applied. A failed QVERIFY in here leaves the lambda, not
    // the test.
    const auto rename = [&](const char *no, const char *name) {
        QVERIFY(q->Locate(QStringLiteral("group_no"), QString::fromUtf8(no)));
        q->Edit();
        q->FieldByName(QStringLiteral("group_name"))->SetAsString(QString::fromUtf8(name));
        q->Post();
    };
    {
        // The guards work through scope: one that ends without Commit rolls back what was done
        // since it was opened.
        TADOTransaction outer(fx.admin.get());
        rename("G1", "一组改");
        q->UpdateBatch();
        {
            TADOTransaction inner(fx.admin.get());
            // The second guard raises the level to 2 on the same connection instead of opening an
            // independent transaction.
            QCOMPARE(fx.admin->TransactionLevel(), 2);
            rename("G2", "二组改");
            q->UpdateBatch();
            if (innerCommits)
                inner.Commit();
        }
        QCOMPARE(fx.admin->TransactionLevel(), 1);
        // G1 was applied in the outer scope and stays so; if anything is pending here it is G2,
        // given back by the inner rollback.
        QCOMPARE(q->HasPendingChanges(), !innerCommits);
        if (outerCommits)
            outer.Commit();
    }
    // Both scopes have ended, so no transaction is open and the rows read next are the stored
    // ones.
    QCOMPARE(fx.admin->TransactionLevel(), 0);
    QCOMPARE(fx.rows(allGroups), stored);
    QCOMPARE(q->HasPendingChanges(), pendingAfter);
    // What came back as pending applies again, nothing lost.
    q->UpdateBatch();
    // Both cases end alike: after the inner rollback this apply writes G2, and after two commits
    // there is nothing left to write.
    QCOMPARE(fx.rows(allGroups), (QStringList{"G1|一组改", "G2|二组改", "G3|三组"}));
}

// Data sets need no widgets, so the tests run on a core application and without a display.
QTEST_GUILESS_MAIN(TestBatchUpdate)
#include "tst_batchupdate.moc"
