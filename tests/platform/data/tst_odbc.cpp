// The ODBC provider against a real ODBC driver: SQLite's, registered with the
// driver manager as "SQLite3". The statements are plain SQL that both
// SQLite and SQL Server accept; the test is skipped where the driver is not
// installed.

#include "fixture.h"

#include "platform/data/provider.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>

// Runs TADOConnection and TADOQuery through the ODBC provider on a SQLite file. init gives each
// test, and each data row, a new file with two groups and an open m_admin; cleanup closes it.
// connect opens a further connection to the same file, which plays the second user, and open
// returns a query that is already open. rows reads through a new query on m_admin, so the tests
// compare what the database holds and not the buffer of the query under test. The timeout tests at
// the end mostly work on connection strings alone.
class TestOdbc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void readsValuesAndNulls();
    void parametersAreValuesNeverSql_data();
    void parametersAreValuesNeverSql();
    void editPostsTheOneRow();
    void changedRowIsAConflict();
    void writeAfterOtherUser_data();
    void writeAfterOtherUser();
    void batchAppliesInsertsUpdatesDeletes();
    void rollbackUndoesWrites();
    void badConnectionStringIsAClearError();
    void connectTimeoutIsTheLoginTimeout_data();
    void connectTimeoutIsTheLoginTimeout();
    void connectionWithLoginTimeoutOpens();

private:
    std::unique_ptr<TADOConnection> connect() const;
    // With the default lock type Post writes the row at once. With ltBatchOptimistic the changes
    // wait for UpdateBatch.
    std::unique_ptr<TADOQuery> open(TADOConnection *c, const QString &sql,
                                    TLockType lock = TLockType::ltOptimistic) const;
    QStringList rows(const QString &sql) const;

    // Members are destroyed in reverse order, so m_admin goes before the folder that holds its
    // database file.
    QTemporaryDir m_dir;
    QString m_file;
    // Counts up over the whole run, giving test1.db, test2.db and so on, so no test meets rows
    // left by an earlier one.
    int m_files = 0;
    std::unique_ptr<TADOConnection> m_admin;
};

void TestOdbc::initTestCase()
{
    QProcess odbcinst;
    odbcinst.start(QStringLiteral("odbcinst"), {QStringLiteral("-q"), QStringLiteral("-d")});
    // waitForFinished also returns false when odbcinst cannot be started, so a machine without it
    // skips the tests instead of failing them. A skip in initTestCase covers every test of the
    // class. The brackets make the match the full section name.
    if (!odbcinst.waitForFinished(10000) || !odbcinst.readAllStandardOutput().contains("[SQLite3]"))
        QSKIP("The SQLite3 ODBC driver (package libsqliteodbc) is not installed");
}

void TestOdbc::init()
{
    // Must come before connect, which builds its connection string from m_file.
    m_file = m_dir.filePath(QStringLiteral("test%1.db").arg(++m_files));
    m_admin = connect();
    m_admin->Execute(QStringLiteral("create table pub_group (group_no varchar(30) not null primary key, "
                                    "group_name varchar(80), type int)"));
    m_admin->Execute(QStringLiteral("insert into pub_group (group_no, group_name, type) values ('G1', '一组', 0)"));
    // The null name is needed by the tests that read a null and that delete a row whose original
    // value is null.
    m_admin->Execute(QStringLiteral("insert into pub_group (group_no, group_name, type) values ('G2', NULL, 1)"));
}

void TestOdbc::cleanup()
{
    m_admin.reset();
}

// Each call gives a separate connection owned by the caller, and Open has already succeeded when
// it returns.
std::unique_ptr<TADOConnection> TestOdbc::connect() const
{
    auto connection = std::make_unique<TADOConnection>();
    connection->SetConnectionString(QStringLiteral("Provider=ODBC;Driver=SQLite3;Database=%1").arg(m_file));
    connection->Open();
    return connection;
}

std::unique_ptr<TADOQuery> TestOdbc::open(TADOConnection *c, const QString &sql, TLockType lock) const
{
    auto q = std::make_unique<TADOQuery>();
    q->SetConnection(c);
    q->SetLockType(lock);
    q->SQL().Add(sql);
    q->Open();
    return q;
}

QStringList TestOdbc::rows(const QString &sql) const
{
    auto q = open(m_admin.get(), sql);
    QStringList out;
    for (q->First(); !q->Eof(); q->Next()) {
        QStringList cells;
        for (int f = 0; f < q->FieldCount(); ++f)
            cells << (q->Fields(f)->IsNull() ? QStringLiteral("NULL") : q->Fields(f)->AsString());
        out << cells.join(u'|');
    }
    return out;
}

void TestOdbc::readsValuesAndNulls()
{
    QCOMPARE(rows(QStringLiteral("select group_no, group_name, type from pub_group order by group_no")),
             QStringList({QStringLiteral("G1|一组|0"), QStringLiteral("G2|NULL|1")}));
}

void TestOdbc::parametersAreValuesNeverSql_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("quote") << QStringLiteral("O'Neil");
    // Pasted between quotes, this value would close the literal and the value list, drop the table
    // and comment out the rest.
    QTest::newRow("statement") << QStringLiteral("x'); drop table pub_group; --");
    QTest::newRow("brackets and Chinese") << QStringLiteral("[总部]\"分店\"");
}

void TestOdbc::parametersAreValuesNeverSql()
{
    QFETCH(QString, name);
    auto q = std::make_unique<TADOQuery>();
    q->SetConnection(m_admin.get());
    q->SQL().Add(QStringLiteral("insert into pub_group (group_no, group_name, type) values ('G9', :name, 2)"));
    q->Parameters().ParamByName(QStringLiteral("name"))->SetValue(name);
    q->ExecSQL();
    QCOMPARE(rows(QStringLiteral("select group_name from pub_group where group_no='G9'")), QStringList{name});
    // The two rows from init plus G9, so the table is still there and exactly one row was added.
    QCOMPARE(rows(QStringLiteral("select count(*) from pub_group")), QStringList{QStringLiteral("3")});
}

void TestOdbc::editPostsTheOneRow()
{
    auto q = open(m_admin.get(), QStringLiteral("select * from pub_group order by group_no"));
    q->Edit();
    // The quote checks that values written by Post are passed as safely as parameters are. The
    // cursor stands on G1 after Open, so G2 must stay as it was.
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("改名'组"));
    q->Post();
    QCOMPARE(rows(QStringLiteral("select group_no, group_name from pub_group order by group_no")),
             QStringList({QStringLiteral("G1|改名'组"), QStringLiteral("G2|NULL")}));
}

// The row is deleted by another connection between reading and posting. The update then finds no
// row, which must be reported as an error and not pass as success, and the row must not come back
// as an insert.
void TestOdbc::changedRowIsAConflict()
{
    auto q = open(m_admin.get(), QStringLiteral("select * from pub_group order by group_no"));
    auto other = connect();
    other->Execute(QStringLiteral("delete from pub_group where group_no='G1'"));
    q->Edit();
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("x"));
    QVERIFY(!errorOf([&] { q->Post(); }).isEmpty());
    // The dataset stays in edit state after the refusal, so the user's input is not thrown away.
    QCOMPARE(q->State(), TDataSetState::dsEdit);
    QCOMPARE(rows(QStringLiteral("select group_no from pub_group")), QStringList{QStringLiteral("G2")});
}

void TestOdbc::writeAfterOtherUser_data()
{
    QTest::addColumn<QString>("other");   // run through a second connection after the read
    QTest::addColumn<QString>("column");  // what I change in G1; empty: I delete G2
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("refused");
    const QString renamed = QStringLiteral("update pub_group set group_name='他改' where group_no='G1'");
    const QString retyped = QStringLiteral("update pub_group set type=5");
    // Assigns both columns to themselves: the row is written but its values stay the same, so this
    // must not count as a conflict.
    const QString touched = QStringLiteral("update pub_group set opened=opened, rate=rate");
    const QStringList untouched = {QStringLiteral("G1|一组|0"), QStringLiteral("G2|NULL|1")};
    // Both users changed group_name, so the second write is refused and the first one's value
    // stays.
    QTest::newRow("same column changed by other")
        << renamed << QStringLiteral("group_name") << QVariant(QStringLiteral("我改"))
        << QStringList({QStringLiteral("G1|他改|0"), QStringLiteral("G2|NULL|1")}) << true;
    // An update checks and writes only what it changed: the new name is stored and the other
    // user's type 5 survives. Comparing or writing all columns would refuse the edit or set type
    // back to 0.
    QTest::newRow("other changed a different column")
        << retyped << QStringLiteral("group_name") << QVariant(QStringLiteral("我改"))
        << QStringList({QStringLiteral("G1|我改|5"), QStringLiteral("G2|NULL|5")}) << false;
    // A delete is stricter than an update. The other user changed only the type of G2, yet the
    // delete is refused, since it would discard that change.
    QTest::newRow("delete of a row changed by other")
        << retyped << QString() << QVariant() << QStringList({QStringLiteral("G1|一组|5"), QStringLiteral("G2|NULL|5")})
        << true;
    // G2 has null in group_name. In SQL `= NULL` matches nothing, so the lookup has to test such a
    // column for null or the delete would be refused wrongly.
    QTest::newRow("delete locating a null original") << touched << QString() << QVariant()
                                                     << QStringList{QStringLiteral("G1|一组|0")} << false;
    // The original value, 08:30:15.250, must compare equal to what the driver stored. Losing its
    // milliseconds on the way would look like a change by someone else.
    QTest::newRow("datetime rewritten unchanged")
        << touched << QStringLiteral("opened") << QVariant(QDateTime(QDate(2024, 6, 1), QTime(9, 15, 42)))
        << untouched << false;
    // 0.1 has no exact binary form, so the original must come back with enough digits to match the
    // stored number.
    QTest::newRow("real rewritten unchanged") << touched << QStringLiteral("rate") << QVariant(7.3) << untouched
                                              << false;
}

void TestOdbc::writeAfterOtherUser()
{
    QFETCH(QString, other);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(QStringList, stored);
    QFETCH(bool, refused);
    // Added here and not in init, so the other tests keep their table of three columns.
    m_admin->Execute(QStringLiteral("alter table pub_group add opened datetime"));
    m_admin->Execute(QStringLiteral("alter table pub_group add rate real"));
    // Set through the driver: SQLite keeps date-times as the text its ODBC
    // driver writes, where SQL Server keeps a value.
    m_admin->Execute(QStringLiteral("update pub_group set opened=?, rate=?"),
                     {QDateTime(QDate(2024, 3, 5), QTime(8, 30, 15, 250)), 0.1});
    auto q = open(m_admin.get(), QStringLiteral("select * from pub_group order by group_no"),
                  TLockType::ltBatchOptimistic);
    // The temporary connection is closed at the end of this statement, before q writes, so it
    // holds no lock on the file.
    connect()->Execute(other);
    const QString error = errorOf([&] {
        if (column.isEmpty()) {
            // The query is ordered by group_no, so the last row is G2.
            q->Last();
            q->Delete();
        } else {
            q->Edit();
            q->FieldByName(column)->SetValue(value);
            q->Post();
        }
        q->UpdateBatch();
    });
    QCOMPARE(error, refused ? QStringLiteral("表[pub_group]的记录已被其他用户修改或删除") : QString());
    // A refused change stays pending in the query, while a successful batch leaves nothing behind.
    QCOMPARE(q->HasPendingChanges(), refused);
    QCOMPARE(rows(QStringLiteral("select group_no, group_name, type from pub_group order by group_no")), stored);
}

void TestOdbc::batchAppliesInsertsUpdatesDeletes()
{
    auto q = std::make_unique<TADOQuery>();
    q->SetConnection(m_admin.get());
    q->SetLockType(TLockType::ltBatchOptimistic);
    q->SQL().Add(QStringLiteral("select * from pub_group order by group_no"));
    q->Open();
    q->Edit();
    // Changes the primary key itself. The update has to look for the original G1, since no stored
    // row is called G0 yet.
    q->FieldByName(QStringLiteral("group_no"))->SetAsString(QStringLiteral("G0"));
    q->Post();
    q->Next();
    q->Delete();
    q->Append();
    q->FieldByName(QStringLiteral("group_no"))->SetAsString(QStringLiteral("G3"));
    q->FieldByName(QStringLiteral("group_name"))->SetAsString(QStringLiteral("三组"));
    q->Post();
    QCOMPARE(rows(QStringLiteral("select count(*) from pub_group")), QStringList{QStringLiteral("2")});
    // Sends the three waiting changes: G1 becomes G0, G2 is deleted and G3 is inserted.
    q->UpdateBatch();
    QVERIFY(!q->HasPendingChanges());
    QCOMPARE(rows(QStringLiteral("select group_no, group_name from pub_group order by group_no")),
             QStringList({QStringLiteral("G0|一组"), QStringLiteral("G3|三组")}));
}

void TestOdbc::rollbackUndoesWrites()
{
    m_admin->BeginTrans();
    m_admin->Execute(QStringLiteral("delete from pub_group"));
    m_admin->RollbackTrans();
    QCOMPARE(rows(QStringLiteral("select count(*) from pub_group")), QStringList{QStringLiteral("2")});
}

void TestOdbc::badConnectionStringIsAClearError()
{
    TADOConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=ODBC;Driver=NoSuchDriver;Database=x"));
    // Checks only that there is some message, since its wording depends on the driver manager.
    QVERIFY(!errorOf([&] { connection.Open(); }).isEmpty());
    QVERIFY(!connection.Connected());
}

// ADO's Connect Timeout goes to the login timeout, not to the driver, and
// nothing else of the string changes.
void TestOdbc::connectTimeoutIsTheLoginTimeout_data()
{
    // `passed` is the string that remains for the driver, and -1 seconds stands for no timeout
    // given.
    QTest::addColumn<QString>("odbc");
    QTest::addColumn<QString>("passed");
    QTest::addColumn<int>("seconds");
    QTest::newRow("none") << "Driver={SQL Server};Server=s" << "Driver={SQL Server};Server=s" << -1;
    // Only the item itself is cut out; the semicolon before it belongs to the previous item and
    // stays.
    QTest::newRow("last item") << "Driver={SQL Server};Server=s;Connect Timeout=5" << "Driver={SQL Server};Server=s;" << 5;
    // Blanks around the name and the number are ignored, and the item's own semicolon goes with
    // it. The `${P}` text passes through untouched.
    QTest::newRow("first item, other spelling") << "Connection Timeout = 7 ;UID=u;PWD=${P}" << "UID=u;PWD=${P}" << 7;
    // Braces quote a value in an ODBC string, so a semicolon inside them separates nothing and the
    // text there is part of the password.
    QTest::newRow("inside a braced value it is a value")
        << "PWD={a;Connect Timeout=9};Server=s" << "PWD={a;Connect Timeout=9};Server=s" << -1;
    // Both spellings are removed, whatever their case, and the later value 4 replaces 3.
    QTest::newRow("twice: the last counts") << "Connect Timeout=3;Server=s;connect timeout=4" << "Server=s;" << 4;
    // Zero is a real setting, unlike -1, so hasLoginTimeout must return true for it.
    QTest::newRow("zero waits as long as the server") << "Server=s;Connect Timeout=0" << "Server=s;" << 0;
}

void TestOdbc::connectTimeoutIsTheLoginTimeout()
{
    QFETCH(QString, odbc);
    QFETCH(QString, passed);
    QFETCH(int, seconds);
    QCOMPARE(Data::hasLoginTimeout(odbc), seconds >= 0);
    // takeLoginTimeout cuts the item out of the string it is given, so it works on a copy.
    QString text = odbc;
    QCOMPARE(Data::takeLoginTimeout(text), seconds);
    QCOMPARE(text, passed);
    QString notANumber = QStringLiteral("Server=s;Connect Timeout=5s");
    // `5s` must raise an error instead of being read as 5 or ignored.
    QVERIFY(errorOf([&] { Data::takeLoginTimeout(notANumber); }).contains(QLatin1String("whole number of seconds")));
}

// Runs the whole path with a real driver: the timeout is taken out of the string and the
// connection still opens the file made by init.
void TestOdbc::connectionWithLoginTimeoutOpens()
{
    TADOConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=ODBC;Driver=SQLite3;Database=%1;Connect Timeout=3").arg(m_file));
    connection.Open();
    QVERIFY(connection.Connected());
}

QTEST_GUILESS_MAIN(TestOdbc)
#include "tst_odbc.moc"
