// States, events, cursor and optimistic writes of TADOQuery.
#include "fixture.h"

#include "platform/data/tdatasource.h"

#include <QSignalSpy>

// Exercises a data set against the tables of a fixture that each test builds for itself, so the
// tests share no rows and can run in any order. Most of them move or edit through the data set,
// then compare its state and cursor with what a separate query finds on the server. Optimistic
// mode writes on Post and Delete, whereas batch mode holds changes until UpdateBatch. Tests with a
// _data partner run once for each row it adds.
class TestDataSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newRecordThenUnmodified();
    void beforePostAbortKeepsState();
    void editOnEmptyAppends();
    void checkBrowseMode_data();
    void checkBrowseMode();
    void setValueInBrowseRefused();
    void cursorFlags();
    void bookmarksAndLocate();
    void disableControlsSuppressesSignals();
    void afterScrollSuspensionNests();
    void optimisticWritesAtOnce();
    void optimisticKeyChange();
    void identityComesBack();
    void conflict_data();
    void conflict();
    void noKeyTableLocatesByValues();
};

// Defaults filled in by OnNewRecord must not count as the user's input, or leaving an untouched
// new row would post it.
void TestDataSet::newRecordThenUnmodified()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group where 1=2"));
    QStringList events;
    // The handler can set fields without calling Edit, because the row is already in insert state
    // when it runs.
    q->OnNewRecord = [&](TDataSet *ds) {
        events << QStringLiteral("new");
        ds->FieldByName(QStringLiteral("status"))->SetAsBoolean(true);
        ds->FieldByName(QStringLiteral("type"))->SetAsInteger(0);
    };
    q->AfterScroll = [&](TDataSet *ds) { events << QStringLiteral("scroll:%1").arg(ds->RecNo()); };
    q->Append();
    // The defaults are in place before AfterScroll runs, and by then the new row is the current
    // one, number 1.
    QCOMPARE(events, QStringList({QStringLiteral("new"), QStringLiteral("scroll:1")}));
    QCOMPARE(q->State(), TDataSetState::dsInsert);
    QVERIFY(!q->Modified());
    QCOMPARE(q->FieldByName(QStringLiteral("status"))->AsBoolean(), true);
    // Unmodified: leaving the row drops it.
    q->CheckBrowseMode();
    QCOMPARE(q->RecordCount(), 0);
    QCOMPARE(q->State(), TDataSetState::dsBrowse);
}

// A handler that aborts the post must leave the row in insert state with its values, so that the
// user can complete it and post again.
void TestDataSet::beforePostAbortKeepsState()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group"));
    q->BeforePost = [](TDataSet *ds) {
        // G9 has no name at first, so the post is refused until one is set.
        if (ds->FieldByName(QStringLiteral("group_name"))->AsString().isEmpty())
            Abort();
    };
    int afterPost = 0;
    q->AfterPost = [&](TDataSet *) { ++afterPost; };
    q->Append();
    q->FieldByName(QStringLiteral("group_no"))->SetAsString(QStringLiteral("G9"));
    // errorOf reports an Abort as this marker instead of a message text.
    QCOMPARE(errorOf([&] { q->Post(); }), QStringLiteral("<abort>"));
    QCOMPARE(q->State(), TDataSetState::dsInsert);
    QCOMPARE(q->FieldByName(QStringLiteral("group_no"))->AsString(), QStringLiteral("G9"));
    QCOMPARE(afterPost, 0);
    // Still the three rows of the fixture: the refused post did not reach the server.
    QCOMPARE(fx.rows(QStringLiteral("select count(*) from pub_group")), QStringList{QStringLiteral("3")});
    // Moving away posts first, so the refusal stops the move too.
    QCOMPARE(errorOf([&] { q->First(); }), QStringLiteral("<abort>"));
    QCOMPARE(q->State(), TDataSetState::dsInsert);
    // Only the missing name is added; the number typed before the refusal is still in the row and
    // is posted with it.
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("九组"));
    q->Post();
    // Counts the successful post alone, not the two refused attempts.
    QCOMPARE(afterPost, 1);
    QCOMPARE(fx.rows(QStringLiteral("select group_name from pub_group where group_no='G9'")),
             QStringList{QStringLiteral("九组")});
}

// With no row to edit, Edit starts a new one, and OnNewRecord runs once as it does for Append.
void TestDataSet::editOnEmptyAppends()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group where 1=2"));
    int newRecords = 0;
    q->OnNewRecord = [&](TDataSet *) { ++newRecords; };
    q->Edit();
    QCOMPARE(q->State(), TDataSetState::dsInsert);
    QCOMPARE(q->RecordCount(), 1);
    QCOMPARE(newRecords, 1);
}

// The outcome depends on whether something was modified, not on insert or edit. Only the modified
// insert raises the count from 3 to 4, and only the modified edit changes the name of G1.
void TestDataSet::checkBrowseMode_data()
{
    QTest::addColumn<bool>("insert");
    QTest::addColumn<bool>("modify");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("g1Name");
    QTest::newRow("unmodified insert is cancelled") << true << false << 3 << QStringLiteral("一组");
    QTest::newRow("modified insert is posted") << true << true << 4 << QStringLiteral("一组");
    QTest::newRow("unmodified edit is cancelled") << false << false << 3 << QStringLiteral("一组");
    QTest::newRow("modified edit is posted") << false << true << 3 << QStringLiteral("changed");
}

// CheckBrowseMode has to end the insert or edit by itself; the test calls neither Post nor Cancel.
void TestDataSet::checkBrowseMode()
{
    QFETCH(bool, insert);
    QFETCH(bool, modify);
    QFETCH(int, records);
    QFETCH(QString, g1Name);
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"));
    if (insert) {
        q->Append();
        if (modify)
            q->FieldByName(QStringLiteral("group_no"))->SetAsString(QStringLiteral("G4"));
    } else {
        // The sort order makes G1 the current row after opening, which is the row g1Name is
        // checked against.
        q->Edit();
        if (modify)
            q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("changed"));
    }
    q->CheckBrowseMode();
    QCOMPARE(q->State(), TDataSetState::dsBrowse);
    QCOMPARE(q->RecordCount(), records);
    // The data set and the server must agree on the count, so a row that was only added locally
    // would be noticed.
    QCOMPARE(fx.rows(QStringLiteral("select count(*) from pub_group")), QStringList{QString::number(records)});
    QCOMPARE(fx.rows(QStringLiteral("select group_name from pub_group where group_no='G1'")), QStringList{g1Name});
}

// A value can be set only after Edit or Append. For an unknown name FieldByName raises an error,
// while FindField returns null and leaves the decision to the caller.
void TestDataSet::setValueInBrowseRefused()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group"));
    QCOMPARE(errorOf([&] { q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("x")); }),
             QStringLiteral("Dataset not in edit or insert mode"));
    QVERIFY(errorOf([&] { q->FieldByName(QStringLiteral("nosuch")); }).contains(QStringLiteral("'nosuch' not found")));
    QCOMPARE(q->FindField(QStringLiteral("nosuch")), nullptr);
}

// Bof and Eof tell that a move ran into the end, not merely that the cursor stands on the first or
// last row.
void TestDataSet::cursorFlags()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"));
    QVERIFY(q->Bof());
    QVERIFY(!q->Eof());
    QStringList seen;
    // Next from G1 and G2 moves on. Next from G3 cannot move and sets Eof, so G3 is still visited
    // and RecNo stays 3.
    while (!q->Eof()) {
        seen << q->FieldByName(QStringLiteral("group_no"))->AsString();
        q->Next();
    }
    QCOMPARE(seen, QStringList({QStringLiteral("G1"), QStringLiteral("G2"), QStringLiteral("G3")}));
    QCOMPARE(q->RecNo(), 3);
    // The cursor never left row 3, so a single step back gives row 2 and clears Eof.
    q->Prior();
    QVERIFY(!q->Eof());
    QCOMPARE(q->RecNo(), 2);
    q->SetRecNo(1);
    // From row 1 there is nowhere to go back to: Bof is set and the row number stays 1.
    q->Prior();
    QVERIFY(q->Bof());
    QCOMPARE(q->RecNo(), 1);

    auto empty = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group where 1=2"));
    // With no rows both flags hold at once and the row number is 0. Fields still exist and read as
    // null, so code may ask for them without checking for rows first.
    QVERIFY(empty->Eof() && empty->Bof() && empty->IsEmpty());
    QCOMPARE(empty->RecNo(), 0);
    QVERIFY(empty->FieldByName(QStringLiteral("group_no"))->IsNull());
}

// Suspensions are counted by scope: AfterScroll may run again only when the outermost one has
// ended.
void TestDataSet::afterScrollSuspensionNests()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"),
                      TLockType::ltBatchOptimistic);
    int scrolled = 0;
    q->AfterScroll = [&](TDataSet *) { ++scrolled; };
    {
        const TAfterScrollSuspension outer{q.get()};
        {
            const TAfterScrollSuspension inner{q.get()};
            // Moves to row 2 under both suspensions.
            q->Next();
        }
        // The inner suspension is gone, but the outer one must still keep this move to row 3
        // silent.
        q->Next();
        QCOMPARE(scrolled, 0);
    }
    // Resuming runs nothing; the next move does.
    QCOMPARE(scrolled, 0);
    // A real move from row 3 to row 1, so exactly one event is due; the two suppressed ones are
    // not made up for.
    q->First();
    QCOMPARE(scrolled, 1);
    // The user's handler is still assigned after the suspensions.
    QVERIFY(q->AfterScroll);
}

// Batch mode keeps the delete below local, so this is about the cursor and the bookmarks alone.
void TestDataSet::bookmarksAndLocate()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group order by group_no"),
                      TLockType::ltBatchOptimistic);
    // Field names are separated by semicolons and the values follow in the same order; all of them
    // must match the same row.
    QVERIFY(q->Locate(QStringLiteral("group_no;group_name"), {QStringLiteral("G3"), QStringLiteral("三组")}));
    QCOMPARE(q->RecNo(), 3);
    // No row has G3 together with 一组, and a failed search leaves the cursor where it was.
    QVERIFY(!q->Locate(QStringLiteral("group_no;group_name"), {QStringLiteral("G3"), QStringLiteral("一组")}));
    QCOMPARE(q->RecNo(), 3);
    // Letter case counts unless the caller says otherwise.
    q->First();
    QVERIFY(!q->Locate(QStringLiteral("group_no"), QStringLiteral("g3")));
    QCOMPARE(q->RecNo(), 1);
    QVERIFY(q->Locate(QStringLiteral("group_no"), QStringLiteral("g3"), TLocateOption::loCaseInsensitive));
    QCOMPARE(q->RecNo(), 3);
    // Taken while G3 is row 3; it has to follow the row, not the number.
    const QByteArray g3 = q->Bookmark();
    q->First();
    const QByteArray g1 = q->Bookmark();
    q->Delete(); // G1 goes; G3's bookmark stays good
    QVERIFY(!q->BookmarkValid(g1));
    QVERIFY(q->BookmarkValid(g3));
    q->GotoBookmark(g3);
    QCOMPARE(q->FieldByName(QStringLiteral("group_no"))->AsString(), QStringLiteral("G3"));
    // With G1 deleted, G3 has moved up from row 3 to row 2.
    QCOMPARE(q->RecNo(), 2);
    // Going to the bookmark of a deleted row raises an error instead of landing on a neighbour.
    QVERIFY(!errorOf([&] { q->GotoBookmark(g1); }).isEmpty());
}

// DisableControls silences what a data source passes on to its controls, but not the events of the
// data set itself.
void TestDataSet::disableControlsSuppressesSignals()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from pub_group"));
    TDataSource source;
    source.SetDataSet(q.get());
    int stateChanges = 0;
    int dataChanges = 0;
    source.OnStateChange = [&](QObject *) { ++stateChanges; };
    source.OnDataChange = [&](QObject *, TField *) { ++dataChanges; };
    // Counts the resets, the signal that replaces the single notifications missed meanwhile.
    QSignalSpy resets(&source, &TDataSource::dataSetChanged);
    int scrolls = 0;
    q->AfterScroll = [&](TDataSet *) { ++scrolls; };

    q->DisableControls();
    q->Next();
    q->Edit();
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("x"));
    q->Post();
    // A move, a change of state, an edit and a post have happened by now, and none of them got
    // through.
    QCOMPARE(stateChanges, 0);
    QCOMPARE(dataChanges, 0);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(scrolls, 1); // events of the window still run
    // One reset is enough for everything that was held back, however many changes there were.
    q->EnableControls();
    QCOMPARE(resets.count(), 1);

    // Notifications are live again, so this one change of state is reported at once.
    q->Edit();
    QCOMPARE(stateChanges, 1);
    QCOMPARE(source.State(), TDataSetState::dsEdit);
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("y"));
    // Only some notification is required here; the exact number is left open.
    QVERIFY(dataChanges > 0);
}

// Each Post and Delete reaches the server without UpdateBatch. The quote, semicolon and dashes in
// the name must arrive as plain text and not act as part of the statement.
void TestDataSet::optimisticWritesAtOnce()
{
    Fixture fx;
    auto other = fx.connect();
    auto q = fx.query(other.get(), QStringLiteral("select * from pub_group order by group_no"));
    q->Edit();
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("O'Neil;--"));
    q->Post();
    // Moves from G1 to G2, which is then deleted; G1 and G3 remain.
    q->Next();
    q->Delete();
    QCOMPARE(fx.rows(QStringLiteral("select group_no, group_name from pub_group order by group_no")),
             QStringList({QStringLiteral("G1|O'Neil;--"), QStringLiteral("G3|三组")}));
    QVERIFY(!q->HasPendingChanges());
}

// The first post has to find the row by its old key G1 while storing G0. After that the data set
// must remember G0, or the second post would look for G1 and find no row.
void TestDataSet::optimisticKeyChange()
{
    Fixture fx;
    auto q = fx.query(fx.admin.get(), QStringLiteral("select group_no, group_name from pub_group order by group_no"));
    q->Edit();
    q->FieldByName(QStringLiteral("group_no"))->SetAsString(QStringLiteral("G0"));
    q->Post();
    q->Edit();
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("零组"));
    q->Post(); // located by the new key now
    QCOMPARE(fx.rows(QStringLiteral("select group_no, group_name from pub_group order by group_no")),
             QStringList({QStringLiteral("G0|零组"), QStringLiteral("G2|二组"), QStringLiteral("G3|三组")}));
}

// The server assigns id, so the data set has to fetch it after the insert. Both rows get the same
// bm_code, which leaves id as the only way to tell them apart.
void TestDataSet::identityComesBack()
{
    Fixture fx;
    for (TLockType lock : {TLockType::ltOptimistic, TLockType::ltBatchOptimistic}) {
        auto q = fx.query(fx.admin.get(), QStringLiteral("select * from sub_bm"), lock);
        q->Append();
        q->FieldByName(QStringLiteral("bm_code"))->SetAsString(QStringLiteral("S01"));
        q->Post();
        q->Append();
        q->FieldByName(QStringLiteral("bm_code"))->SetAsString(QStringLiteral("S01"));
        q->Post();
        if (lock == TLockType::ltBatchOptimistic) {
            // Nothing has been sent to the server yet, so there is no id to show.
            QVERIFY(q->FieldByName(QStringLiteral("id"))->IsNull());
            q->UpdateBatch();
        }
        q->First();
        const int first = q->FieldByName(QStringLiteral("id"))->AsInteger();
        q->Last();
        const int last = q->FieldByName(QStringLiteral("id"))->AsInteger();
        QVERIFY(first > 0);
        // The two inserts follow each other directly, so their ids are consecutive. The test does
        // not depend on the first number, which may be higher in the second round.
        QCOMPARE(last, first + 1);
        // The identity locates the row for a later change.
        q->Edit();
        q->FieldByName(QStringLiteral("bm_code"))->SetAsString(QStringLiteral("S02"));
        q->Post();
        if (lock == TLockType::ltBatchOptimistic)
            q->UpdateBatch();
        // Asks for the second row by its id, to see that the change went to the row the cursor was
        // on.
        QCOMPARE(fx.rows(QStringLiteral("select bm_code from sub_bm where id=%1").arg(last)),
                 QStringList{QStringLiteral("S02")});
        // Empties the table for the next lock type, whose data set must contain only its own two
        // rows.
        fx.admin->Execute(QStringLiteral("delete from sub_bm"));
    }
}

// Giving G1 the key GX has the same effect on my write as deleting it: no row with the key G1 is
// left to hit.
void TestDataSet::conflict_data()
{
    QTest::addColumn<int>("lock");
    QTest::addColumn<QString>("otherChange");
    QTest::addColumn<bool>("deleteRow");
    const QString update = QStringLiteral("update pub_group set group_no='GX' where group_no='G1'");
    const QString remove = QStringLiteral("delete from pub_group where group_no='G1'");
    QTest::newRow("optimistic edit of a re-keyed row") << int(TLockType::ltOptimistic) << update << false;
    QTest::newRow("optimistic delete of a deleted row") << int(TLockType::ltOptimistic) << remove << true;
    QTest::newRow("batch edit of a deleted row") << int(TLockType::ltBatchOptimistic) << remove << false;
    QTest::newRow("batch delete of a re-keyed row") << int(TLockType::ltBatchOptimistic) << update << true;
}

// A write that finds no row must be reported as a conflict, and the local change must survive it
// in either mode.
void TestDataSet::conflict()
{
    QFETCH(int, lock);
    QFETCH(QString, otherChange);
    QFETCH(bool, deleteRow);
    Fixture fx;
    auto mine = fx.connect();
    const bool batch = TLockType(lock) == TLockType::ltBatchOptimistic;
    // Opened before the other user's statement, so the data set still shows G1 as the current row.
    auto q = fx.query(mine.get(), QStringLiteral("select * from pub_group order by group_no"), TLockType(lock));
    fx.admin->Execute(otherChange);

    // Wraps the whole sequence, because the error comes from Post or Delete in optimistic mode and
    // from UpdateBatch in batch mode.
    auto act = [&] {
        if (deleteRow) {
            q->Delete();
        } else {
            q->Edit();
            q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("mine"));
            q->Post();
        }
        if (batch)
            q->UpdateBatch();
    };
    const QString error = errorOf(act);
    QCOMPARE(error, QStringLiteral("表[pub_group]的记录已被其他用户修改或删除"));
    // Nothing lost: the row is still ours to fix or to drop.
    if (batch) {
        QVERIFY(q->HasPendingChanges());
        // A pending delete stays hidden, leaving 2 of the 3 rows; a pending edit keeps all 3.
        QCOMPARE(q->RecordCount(), deleteRow ? 2 : 3);
    } else if (deleteRow) {
        // The refused delete brings the row back and makes it the current one again.
        QCOMPARE(q->RecordCount(), 3);
        QCOMPARE(q->FieldByName(QStringLiteral("group_no"))->AsString(), QStringLiteral("G1"));
    } else {
        // Post failed, so the row stays in edit with the typed name and can be corrected or
        // cancelled.
        QCOMPARE(q->State(), TDataSetState::dsEdit);
        QCOMPARE(q->FieldByName(QStringLiteral("group_name"))->AsString(), QStringLiteral("mine"));
    }
    // Neither the edit nor a row inserted in its place may have reached the server.
    QCOMPARE(fx.rows(QStringLiteral("select count(*) from pub_group where group_name='mine'")),
             QStringList{QStringLiteral("0")});
}

// Without a key a row can be found only by the values that were read, so a write is accepted only
// if they match exactly one row.
void TestDataSet::noKeyTableLocatesByValues()
{
    Fixture fx;
    fx.admin->Execute(QStringLiteral("insert into loose (a, b) values ('x', 1)"));
    // Two equal rows, with a null that the search must match as well.
    fx.admin->Execute(QStringLiteral("insert into loose (a, b) values ('y', null)"));
    fx.admin->Execute(QStringLiteral("insert into loose (a, b) values ('y', null)"));
    auto q = fx.query(fx.admin.get(), QStringLiteral("select * from loose order by a"));
    q->Edit();
    q->FieldByName(QStringLiteral("b"))->SetAsInteger(2);
    q->Post();
    // The values x and 1 occur once, so this write is unambiguous.
    QCOMPARE(fx.rows(QStringLiteral("select a, b from loose where a='x'")), QStringList{QStringLiteral("x|2")});
    // Two identical rows: the write cannot tell them apart and changes neither.
    q->Next();
    q->Edit();
    q->FieldByName(QStringLiteral("b"))->SetAsInteger(3);
    const QString error = errorOf([&] { q->Post(); });
    // The message gives the number of rows that matched, here both y rows.
    QVERIFY2(error.contains(QStringLiteral("2 rows")), qPrintable(error));
    // Both nulls are still there, so the refused write left no trace in either row.
    QCOMPARE(fx.rows(QStringLiteral("select count(*) from loose where b is null")), QStringList{QStringLiteral("2")});
}

QTEST_GUILESS_MAIN(TestDataSet)
#include "tst_dataset.moc"
