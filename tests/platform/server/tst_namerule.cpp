// The name rule: a bare table name resolves in the current database only,
// as on SQL Server, decided from the names a statement gives.

#include "serverfixture.h"

#include "platform/core/exception.h"

// Runs SQL statements against a folder holding two databases and checks whether a bare table name
// is refused or found. The fixture's session stands for the current database, which holds
// pub_table but no shortcut. A second session on znsys creates a shortcut and its own pub_table
// there, so a wrong fall-through to the other database would succeed instead of raising the error.
// A data row pairs a statement with the exact error text expected, where an empty text means the
// statement must run.
class TstNameRule : public QObject
{
    Q_OBJECT

private:
    // Built anew by init() and dropped by cleanup() around each data row, so that the inserts,
    // updates and deletes of one row cannot reach the next.
    std::unique_ptr<ServerFixture> f;

private Q_SLOTS:
    void init()
    {
        // The current database gets pub_table alone. The missing shortcut is what the rows rely
        // on: a bare use of it has nothing to find here.
        f = std::make_unique<ServerFixture>(QStringLiteral(
            "create table pub_table (tablename varchar(30) not null primary key, enabled bit not null default 1, "
            "wheres varchar(2000) null, made datetime null)"));
    }

    void cleanup() { f.reset(); }

    void namesResolveInTheCurrentDatabaseOnly_data()
    {
        QTest::addColumn<QString>("sql");
        // Compared as a whole, not as a fragment. QString() in a row means no error.
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Invalid object name 'shortcut'.");
        QTest::newRow("select") << "select * from shortcut" << invalid;
        QTest::newRow("dbo. alone") << "select * from dbo.shortcut" << invalid;
        QTest::newRow("in a join") << "select * from pub_table p join shortcut s on s.funcid = p.tablename" << invalid;
        QTest::newRow("in a subquery") << "select * from pub_table where tablename in (select funcid from shortcut)"
                                       << invalid;
        // With no column of shortcut read, the refusal has to come from the table name itself; a
        // check made while resolving columns would let these statements pass.
        QTest::newRow("count, no column read") << "select count(*) from shortcut" << invalid;
        QTest::newRow("constant, no column read") << "select 1 from shortcut" << invalid;
        QTest::newRow("in EXISTS, no column read")
            << "select count(*) from pub_table where exists (select 1 from shortcut)" << invalid;
        // The opposite case: sysobjects is not created by the test, yet its bare name must resolve
        // even when no column is read.
        QTest::newRow("system view, no column read") << "select count(*) from sysobjects" << QString();
        QTest::newRow("insert") << "insert into shortcut (funcid, hotkey) values ('a', 'b')" << invalid;
        QTest::newRow("update") << "update shortcut set hotkey = 'x'" << invalid;
        QTest::newRow("delete") << "delete from shortcut" << invalid;
        QTest::newRow("three-part name") << "select count(*) from znsys.dbo.shortcut" << QString();
        QTest::newRow("two dots") << "select count(*) from znsys..shortcut" << QString();
        QTest::newRow("own table beside a named one")
            << "select count(*) from pub_table p, znsys.dbo.shortcut s" << QString();
        QTest::newRow("system view") << "select count(*) from sysobjects where name = 'pub_table'" << QString();
        // Decided from the names the statement gives, never from its text.
        QTest::newRow("WITH in a literal") << "select count(*) from shortcut where 'with' = 'with'" << invalid;
        // The literal holds the text znsys.shortcut, which must not count as naming the database.
        QTest::newRow("the database named in a literal")
            << "select funcid from shortcut where funcid <> 'znsys.shortcut'" << invalid;
        // The brackets make one identifier with a dot inside it, not a database and a table. The
        // error expected is still the one about the table, not one about an unknown column.
        QTest::newRow("the database named in a name")
            << "select funcid, [znsys.shortcut] from shortcut" << invalid;
        QTest::newRow("a common table expression of that name")
            << "with shortcut as (select 'a' as funcid) select count(*) from shortcut" << QString();
        // A WITH clause excuses the names it defines and no others: s resolves, shortcut does not.
        QTest::newRow("a common table expression of another name")
            << "with s as (select 1 as a) select count(*) from shortcut, s" << invalid;
        // SQLite's own SQL, as the translator writes it.
        QTest::newRow("native: a common table expression of that name")
            << "native:WITH shortcut AS (SELECT 'a' AS funcid) SELECT count(*) FROM shortcut" << QString();
        // Two expressions, one with a column list, must both be recognised as defined names while
        // shortcut stays unresolved.
        QTest::newRow("native: a common table expression of another name")
            << "native:WITH s(a) AS (SELECT 1), t AS (SELECT 2) SELECT count(*) FROM shortcut, s, t" << invalid;
        QTest::newRow("native: the database named")
            << "native:SELECT count(*) FROM \"znsys\".shortcut" << QString();
        QTest::newRow("native: the database named in a comment")
            << "native:SELECT funcid FROM shortcut /* \"znsys\".shortcut */" << invalid;
        // Here znsys is an alias, so znsys.funcid is a column of the bare table and does not place
        // the table in the znsys database.
        QTest::newRow("an alias named like the database") << "select znsys.funcid from shortcut znsys" << invalid;
        // The same table named with its database elsewhere in the statement
        // does not make the bare name find it.
        QTest::newRow("bare beside named, joined")
            << "select count(*) from znsys..shortcut z join shortcut s on s.funcid = z.funcid" << invalid;
        QTest::newRow("bare beside named, listed") << "select count(*) from znsys..shortcut z, shortcut s" << invalid;
        QTest::newRow("bare beside named, in EXISTS")
            << "select count(*) from shortcut where exists (select 1 from znsys..shortcut)" << invalid;
        // The target of the delete and the table in its subquery are resolved separately, so the
        // named one inside does not cover the bare one outside.
        QTest::newRow("delete bare, named in its subquery")
            << "delete from shortcut where funcid in (select funcid from znsys..shortcut)" << invalid;
        QTest::newRow("update bare, named in its subquery")
            << "update shortcut set hotkey = 'x' where exists (select 1 from znsys.dbo.shortcut)" << invalid;
        QTest::newRow("insert bare from named") << "insert into shortcut select * from znsys..shortcut" << invalid;
        QTest::newRow("named, with a column of the table's name")
            << "select count(*) from znsys..shortcut where funcid <> 'shortcut' and hotkey is not null" << QString();
        // After FROM the second shortcut is an alias of the named table, so shortcut.funcid refers
        // to that alias and is no bare table name.
        QTest::newRow("named, with an alias of the table's name")
            << "select shortcut.funcid from znsys..shortcut shortcut" << QString();
        // Both databases hold a pub_table. They share the column tablename, on which the join is
        // made.
        QTest::newRow("own table beside one of the same name named")
            << "select count(*) from pub_table p join znsys..pub_table z on z.tablename = p.tablename" << QString();
    }

    // As on SQL Server: a table of another database of the folder is found
    // by its three-part name only, never by falling through from the
    // current one.
    void namesResolveInTheCurrentDatabaseOnly()
    {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        // Opened on the same folder as the fixture, so both sessions see the same databases. It
        // has to create its tables before the statement under test runs, or the rows that name
        // znsys would fail.
        Server::Session sys(f->dir.path(), QStringLiteral("znsys"));
        sys.execute(QStringLiteral("create table shortcut (funcid varchar(40), hotkey varchar(40)); "
                                   "create table pub_table (tablename varchar(30))"));
        QString raised;
        try {
            // The prefix is seven characters long and mid(7) removes it: "native:SELECT 1" would
            // reach executeNative as "SELECT 1". Other rows go through the ordinary execute.
            if (sql.startsWith(QLatin1String("native:")))
                f->session->executeNative(sql.mid(7));
            else
                f->session->execute(sql);
        } catch (const EDatabaseError &e) {
            raised = e.Message();
        }
        // With no exception raised is still null, which compares equal to the empty text of the
        // rows that must succeed.
        QCOMPARE(raised, error);
        // From its own database the same name is found.
        QCOMPARE(sys.execute(QStringLiteral("select count(*) from shortcut")).resultSets.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstNameRule)
#include "tst_namerule.moc"
