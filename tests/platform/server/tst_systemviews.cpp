// The SQL Server system tables each database offers: sysobjects, syscolumns,
// systypes, sysproperties, syscomments, OBJECT_ID and COLUMNPROPERTY.

#include "serverfixture.h"

#include "platform/core/exception.h"
#include "platform/server/session_p.h"

// Queries the system tables through T-SQL on a small schema that init builds anew for each data
// row. Most tests compare with fixed rows. Two work from lists of steps, in which a prefix sends a
// statement to a second connection or, in the trigger test, straight to SQLite; their reference is
// another reading of the same data: the session after it drops its copies, a new connection, or
// the stored rows themselves. Further sessions open on the directory of f, so they share its
// files.
class TstSystemViews : public QObject
{
    Q_OBJECT

private:
    // Holds the main session and the directory; sessions that a test opens beside it are locals
    // and close before cleanup removes the fixture.
    std::unique_ptr<ServerFixture> f;

    // The column query with which the copy window finds the key columns of a table.
    static QString columnQuery(const QString &names)
    {
        // names is spliced in as a finished list such as 'bill_no','shop_code', quotes included,
        // while the table name stays a parameter. The NOT LIKE drops sysname, which shares its
        // xtype with nvarchar and would otherwise double such columns. sysproperties and
        // syscomments give no output column, but a join that matched too much would repeat rows.
        return QStringLiteral(
                   " SELECT syscolumns.name, systypes.name AS fieldtype, syscolumns.length AS fieldlength \n"
                   " FROM sysobjects LEFT JOIN syscolumns ON sysobjects.id = syscolumns.id LEFT JOIN \n"
                   " sysproperties ON syscolumns.id = sysproperties.id AND syscolumns.colid = sysproperties.smallid LEFT OUTER JOIN \n"
                   " syscomments ON syscolumns.cdefault = syscomments.id LEFT JOIN systypes ON systypes.xtype=syscolumns.xtype \n"
                   " WHERE (sysobjects.name = ?) AND systypes.name NOT LIKE '%sys%' and COLUMNPROPERTY( syscolumns.id,syscolumns.name,'IsIdentity')<>1 \n"
                   " and syscolumns.name in (")
               + names + u')';
    }

private Q_SLOTS:
    void init()
    {
        // sale_order has a column for each type that columns() checks, a key of two columns and
        // one default; stock_detail has the identity column. GO splits the batches, since T-SQL
        // wants create view first in its batch.
        f = std::make_unique<ServerFixture>(QStringLiteral(
            "create table sale_order (bill_no int not null, bill_date datetime not null, shop_code varchar(10) not null, "
            "total money null default 0, note nvarchar(20) null, flag bit null, code char(4) null, amount decimal(12,3) null, "
            "big bigint null, memo text null, primary key (bill_no, shop_code))\n"
            "GO\n"
            "create table stock_detail (id int identity(1,1) primary key, bm_code varchar(20) not null)\n"
            "GO\n"
            "create view v_sale as select bill_no from sale_order"));
    }

    void cleanup() { f.reset(); }

    // The connection keeps its own copy of the schema table across its
    // creations and drops of triggers; whatever happens in between, it
    // answers as a connection that has just opened. Each step runs on the
    // session (or, marked "other:", on a second connection) and is
    // followed by the comparison, by name and in full.
    void objectsStayRightAcrossTriggerChanges_data()
    {
        // A template: %1 is the table, and the triggers appear in sysobjects as tr_ plus its name.
        // It names both key columns, which sale_order and stock_order share, so it fits both. The
        // doubled quotes are quotes within a T-SQL text.
        const QString create = QStringLiteral(
            "exec cp_create_trigger '%1','bill_no,shop_code',' a.bill_no=b.bill_no and a.shop_code=b.shop_code',"
            "' '' 1=1 and bill_no=''+convert(varchar(40),m.bill_no) '");
        QTest::addColumn<QStringList>("steps");
        // The second call meets the triggers of the first, so a copy that only adds would list
        // them twice.
        QTest::newRow("create, create again, drop")
            << QStringList{create.arg("sale_order"), create.arg("sale_order"), "drop trigger tr_sale_order"};
        // While the transaction is open only the session itself can serve as reference; the new
        // connection joins in after the commit.
        QTest::newRow("in a transaction, committed")
            << QStringList{"begin tran", create.arg("sale_order"), create.arg("stock_order"), "commit"};
        // The rollback has to bring back tr_sale_order and take away tr_stock_order, in the kept
        // copy as well as in the file.
        QTest::newRow("in a transaction, rolled back")
            << QStringList{create.arg("sale_order"), "begin tran", "drop trigger tr_sale_order", create.arg("stock_order"),
                           "rollback"};
        // Transaction and savepoint are opened through SQLite directly, so the copy has to follow
        // an undo that did not come as a T-SQL statement.
        QTest::newRow("undone to a savepoint")
            << QStringList{"native:BEGIN", "native:SAVEPOINT s", create.arg("sale_order"), "native:ROLLBACK TO s",
                           "native:RELEASE s", "native:COMMIT"};
        // A rollback brings back a schema cookie seen before: what was read
        // at it since must not pass for what another connection makes of it.
        QTest::newRow("undone to a savepoint, then another connection's change")
            << QStringList{"native:BEGIN", "native:SAVEPOINT s", create.arg("sale_order"), "native:ROLLBACK TO s",
                           "native:RELEASE s", "native:COMMIT", "other:" + create.arg("stock_order")};
        QTest::newRow("undone to a T-SQL savepoint, then another connection's change")
            << QStringList{"begin tran", "save tran s", create.arg("sale_order"), "rollback tran s", "commit",
                           "other:" + create.arg("stock_order")};
        // The table comes back under the same name with another shape, so a name alone does not
        // prove that a kept entry still holds.
        QTest::newRow("a table created natively inside a transaction")
            << QStringList{"begin tran", "native:CREATE TABLE t_new (k int)", "native:DROP TABLE t_new",
                           "native:CREATE TABLE t_new (k int, j int)", "commit"};
        // The native statement is expected to fail on a name already taken; the error is swallowed
        // below and the answers must be as before it.
        QTest::newRow("a trigger that fails to be created")
            << QStringList{create.arg("sale_order"),
                           "native:CREATE TRIGGER \"tr_sale_order$ins\" AFTER INSERT ON sale_order BEGIN SELECT 1; END"};
        // In the third step this session creates triggers, the other drops some, and this session
        // creates again, all without a comparison between. A comparison makes the session read
        // afresh and would hide a copy gone stale on the way. The replace calls fit the template
        // to t_new, whose key is the single column k.
        QTest::newRow("another connection between")
            << QStringList{create.arg("sale_order"), "other:" + create.arg("stock_order") + " && drop trigger tr_sale_order",
                           create.arg("sale_order") + " && other:drop trigger tr_stock_order && " + create.arg("sale_order"),
                           "other:create table t_new (k int not null primary key)", create.arg("t_new").replace(
                               "bill_no,shop_code", "k").replace("a.bill_no=b.bill_no and a.shop_code=b.shop_code", "a.k=b.k")
                               .replace("m.bill_no", "m.k")};
        // SQLite drops a table's triggers along with it, without a statement for them, so the copy
        // has to lose both at once.
        QTest::newRow("a table and its triggers dropped")
            << QStringList{create.arg("stock_order"), "drop table stock_order", create.arg("sale_order")};
        // A temporary trigger lives in SQLite's temp schema and is seen by its own connection
        // only. If sysobjects listed it, the new connection would answer otherwise.
        QTest::newRow("plain SQLite triggers, one of them temporary")
            << QStringList{"native:CREATE TRIGGER audit AFTER INSERT ON sale_order BEGIN SELECT 1; END",
                           "native:DROP TRIGGER audit", "native:CREATE TEMP TRIGGER t_audit AFTER INSERT ON sale_order "
                                                        "BEGIN SELECT 1; END"};
    }

    void objectsStayRightAcrossTriggerChanges()
    {
        QFETCH(QStringList, steps);
        // Created before the second connection opens and before the first comparison, so both
        // start from the same schema.
        f->session->execute(QStringLiteral("create table stock_order (bill_no int not null, shop_code varchar(10) not null, "
                                           "primary key (bill_no, shop_code))"));
        // Stays open through all steps, so its changes reach the file while the main session holds
        // its copy.
        Server::Session other(f->dir.path(), QStringLiteral("zndata"));
        // Ordered by name and id, because the lists are compared line by line.
        const QString all = QStringLiteral("select name, id, xtype, parent_obj from sysobjects order by name, id");
        // The objects the steps may create or drop. Asking for one that does not exist matters
        // too: a kept "not found" must give way once it is created.
        const QStringList names{"sale_order", "tr_sale_order", "stock_order", "tr_stock_order", "t_new", "tr_t_new", "audit"};
        const QString byName = QStringLiteral("select name, id, xtype, parent_obj from sysobjects where name = ?");
        // Asks for the full list and then for each name, so that a fault in either kind of lookup
        // shows. The "name:" line separates the answers, so a row under the wrong name can not
        // pass for a right one.
        auto answers = [&](Server::Session &session) {
            QStringList out = ServerFixture::rowsOf(session, all);
            for (const QString &name : names)
                out << name + u':' << ServerFixture::rowsOf(session, byName, {name});
            return out;
        };
        // Against the same connection reading its schema table afresh (it
        // sees its own transaction), and, outside one, a new connection.
        auto compare = [&](const QString &step) {
            // Has to be read before invalidate, or there would be no kept answer left to check.
            const QStringList kept = answers(*f->session);
            // Forgets every answer and copy it keeps.
            f->session->internals().schema().invalidate();
            // This second reading also fills the copy again, so the next step starts with
            // something that could go stale.
            if (kept != answers(*f->session))
                QFAIL(qPrintable(QStringLiteral("after '%1': the kept copy answers otherwise").arg(step)));
            // Inside a transaction a new connection can not see the uncommitted changes and would
            // rightly differ.
            if (!f->session->inTransaction()) {
                Server::Session fresh(f->dir.path(), QStringLiteral("zndata"));
                if (kept != answers(fresh))
                    QFAIL(qPrintable(QStringLiteral("after '%1': a new connection answers otherwise").arg(step)));
            }
        };
        // Checks the untouched schema and fills the copy before the first step.
        compare(QStringLiteral("the start"));
        for (const QString &step : std::as_const(steps)) {
            // Parts joined by " && " run without a comparison between them.
            for (const QString &part : step.split(QStringLiteral(" && "))) {
                // Caught part by part, so the parts after a failing one still run.
                try {
                    if (part.startsWith(QLatin1String("other:")))
                        other.execute(part.mid(6));
                    else if (part.startsWith(QLatin1String("native:")))
                        f->session->executeNative(part.mid(7));
                    else
                        f->session->execute(part);
                } catch (const EDatabaseError &) {
                    // A part that fails changes nothing: the comparison says so.
                }
            }
            compare(step);
            // QFAIL inside compare returns from the lambda only. Without this test the loop would
            // go on and report later steps on top of the first failure.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // tr_sale_order is not part of init's schema; the test creates it before it asks.
    // cp_create_trigger is the server's own procedure, so sysobjects must list it without anyone
    // creating it.
    void objectTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("user table") << "sale_order" << "U";
        QTest::newRow("view") << "v_sale" << "V";
        QTest::newRow("procedure") << "cp_create_trigger" << "P";
        QTest::newRow("trigger") << "tr_sale_order" << "TR";
        QTest::newRow("name ignores case and trailing blanks") << "SALE_ORDER  " << "U";
    }

    void objectTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        f->session->execute(QStringLiteral("exec cp_create_trigger 'sale_order', 'bill_no', ' a.bill_no=b.bill_no', "
                                           "' '' 1=1 ''+'' and ''+ ''bill_no=''+convert(varchar(40),m.bill_no) '"));
        // A single row is expected, so an object listed twice fails just as a wrong type does.
        QCOMPARE(f->rows(QStringLiteral("select type from sysobjects where name = ?"), {name}), QStringList{type});
        const QVariant id = f->scalar(QStringLiteral("select id from sysobjects where name = ?"), {name});
        // OBJECT_ID must find the same id as sysobjects, also with the dbo. prefix and with the
        // spelling of the last case, 'dbo.SALE_ORDER  '.
        QCOMPARE(f->scalar(QStringLiteral("select object_id(?)"), {QString(QStringLiteral("dbo.") + name)}), id);
    }

    void objectIdAcrossDatabases()
    {
        const QVariant id = f->scalar(QStringLiteral("select object_id('sale_order')"));
        // Two nulls would compare equal below, so the id has to be shown to exist first.
        QVERIFY(!id.isNull());
        // A session in another database: the three-part name leads back to zndata, while
        // dbo.sale_order is looked up in znsys and gives null.
        Server::Session sys(f->dir.path(), QStringLiteral("znsys"));
        QCOMPARE(sys.execute(QStringLiteral("select object_id('zndata.dbo.sale_order')")).resultSets.first().value(0, 0), id);
        QVERIFY(sys.execute(QStringLiteral("select object_id('dbo.sale_order')")).resultSets.first().value(0, 0).isNull());
        QVERIFY(f->scalar(QStringLiteral("select object_id('dbo.tr_nothing')")).isNull());
        // ids are stable from one connection to the next
        Server::Session again(f->dir.path(), QStringLiteral("zndata"));
        QCOMPARE(again.execute(QStringLiteral("select object_id('sale_order')")).resultSets.first().value(0, 0), id);
    }

    void columns_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("nullable");
        // Lengths are in bytes: varchar(10) takes 10, but nvarchar(20) takes 40 at two bytes a
        // character.
        QTest::newRow("int key") << "bill_no" << "int" << 4 << 0;
        QTest::newRow("datetime") << "bill_date" << "datetime" << 8 << 0;
        QTest::newRow("varchar") << "shop_code" << "varchar" << 10 << 0;
        QTest::newRow("money") << "total" << "money" << 8 << 1;
        QTest::newRow("nvarchar") << "note" << "nvarchar" << 40 << 1;
        QTest::newRow("bit") << "flag" << "bit" << 1 << 1;
        QTest::newRow("char") << "code" << "char" << 4 << 1;
        // The length follows from the precision, not from the digits in the file: SQL Server keeps
        // 10 to 19 digits in 9 bytes, and amount has 12.
        QTest::newRow("decimal") << "amount" << "decimal" << 9 << 1;
        QTest::newRow("bigint") << "big" << "bigint" << 8 << 1;
        // 16 is the size of the pointer SQL Server keeps in the row for a text column, whatever
        // the text's length.
        QTest::newRow("text") << "memo" << "text" << 16 << 1;
    }

    void columns()
    {
        QFETCH(QString, column);
        QFETCH(QString, typeName);
        QFETCH(int, length);
        QFETCH(int, nullable);
        // Joining on xtype alone would give note two rows, nvarchar and sysname; the NOT LIKE
        // leaves one, and the comparison expects exactly one.
        const QStringList rows = f->rows(QStringLiteral(
            "select t.name, c.length, c.isnullable from syscolumns c join sysobjects o on o.id = c.id "
            "join systypes t on t.xtype = c.xtype where o.name = 'sale_order' and c.name = ? and t.name not like '%sys%'"),
            {column});
        QCOMPARE(rows, QStringList{QStringLiteral("%1|%2|%3").arg(typeName).arg(length).arg(nullable)});
    }

    // A system view's column names the view as its base table, never the
    // server's own table behind it (which a driver would look for in vain).
    void baseTableIsTheView_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("column");
        QTest::newRow("sysobjects") << "sysobjects" << "name";
        QTest::newRow("syscolumns") << "syscolumns" << "colid";
        QTest::newRow("syscomments") << "syscomments" << "text";
        QTest::newRow("systypes") << "systypes" << "xtype";
        QTest::newRow("a table of the user's") << "sale_order" << "bill_no";
    }

    void baseTableIsTheView()
    {
        QFETCH(QString, view);
        QFETCH(QString, column);
        // The table name reaches a client in two ways, with the result of a query and from
        // describe without running it; both must give the view.
        const BatchResult r = f->session->execute(QStringLiteral("select %1 from %2").arg(column, view));
        QCOMPARE(r.resultSets.first().columns.first().table, view);
        QCOMPARE(f->session->describe(QStringLiteral("select %1 from %2").arg(column, view)).first().table, view);
    }

    void systypesHasSysname()
    {
        // nvarchar shares its xtype with sysname: the column query filters it out by name.
        QCOMPARE(f->rows(QStringLiteral("select name from systypes where xtype = 231 order by name")),
                 (QStringList{"nvarchar", "sysname"}));
    }

    // Type names compare as SQL Server's default collation does: without
    // letter case and trailing blanks.
    void systypesNamesIgnoreCase()
    {
        // The blank after VarChar and the mixed case must not matter. 231 comes once, since
        // sysname is asked for and nvarchar is not.
        QCOMPARE(f->rows(QStringLiteral("select xtype from systypes where name in ('INT', 'VarChar ', 'sysNAME') "
                                        "order by xtype")),
                 (QStringList{"56", "167", "231"}));
    }

    void columnProperty()
    {
        // An existing column gives 1 or 0, never null: columnQuery tests <>1, and a null there
        // would drop the column from its result.
        QCOMPARE(f->rows(QStringLiteral("select c.name, COLUMNPROPERTY(c.id, c.name, 'IsIdentity') from syscolumns c "
                                        "where c.id = object_id('stock_detail') order by c.colid")),
                 (QStringList{"id|1", "bm_code|0"}));
        // An unknown column gives null and not 0, so it can be told from one that merely is no
        // identity.
        QVERIFY(f->scalar(QStringLiteral("select COLUMNPROPERTY(object_id('stock_detail'), 'none', 'IsIdentity')")).isNull());
    }

    void columnQuery_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("names");
        QTest::addColumn<QStringList>("rows");
        // The column query has no ORDER BY, so the expected rows also pin down the order in which
        // columns come out, here that of the table.
        QTest::newRow("worked example") << "sale_order" << "'bill_no','bill_date','shop_code'"
                                        << QStringList{"bill_no|int|4", "bill_date|datetime|8", "shop_code|varchar|10"};
        // total has a default, so the join to syscomments finds a row for it; note is an nvarchar,
        // the type that sysname would double. Each must come out once.
        QTest::newRow("default and nvarchar once") << "sale_order" << "'total','note'"
                                                   << QStringList{"total|money|8", "note|nvarchar|40"};
        // id is asked for by name but is an identity column, so the COLUMNPROPERTY condition
        // removes it.
        QTest::newRow("identity left out") << "stock_detail" << "'id','bm_code'" << QStringList{"bm_code|varchar|20"};
        QTest::newRow("no such column") << "sale_order" << "'nothing'" << QStringList{};
    }

    void columnQuery()
    {
        QFETCH(QString, table);
        QFETCH(QString, names);
        QFETCH(QStringList, rows);
        QCOMPARE(f->rows(columnQuery(names), {table}), rows);
    }

    // A query reads sysproperties as stored, whoever wrote it and when, in
    // this database or another; statements that write it reach the table.
    void propertiesReadAsStored_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("stored"); // the same rows straight from SQLite
        // Filled by four arg calls in a row: id, smallid, name, value.
        const QString insert = QStringLiteral("insert into sysproperties (id, smallid, name, value) values (%1, %2, '%3', '%4')");
        const QString one = QStringLiteral("select smallid, name, value from sysproperties where id = 7 and smallid = 1 order by name");
        const QString oneStored = QStringLiteral("SELECT smallid, name, value FROM main.sysproperties WHERE id = 7 AND smallid = 1 "
                                                 "ORDER BY name");
        // The row with smallid 2 lies outside the query, so only a with x may come back.
        QTest::newRow("written by the session")
            << QStringList{insert.arg(7).arg(1).arg("a", "x"), insert.arg(7).arg(2).arg("b", "y")} << one << oneStored;
        // The transaction is still open when the query runs, so it has to see its own changes: a
        // now holds z, and c with w is new. The delete finds no row with smallid 2.
        QTest::newRow("written, then changed and deleted in a transaction")
            << QStringList{insert.arg(7).arg(1).arg("a", "x"), "begin tran", "update sysproperties set value = 'z' where id = 7",
                           "delete from sysproperties where smallid = 2", insert.arg(7).arg(1).arg("c", "w")}
            << one << oneStored;
        // The first step runs the query itself while the table is still empty. If that answer were
        // kept, the rows the other connection then writes would be missing.
        QTest::newRow("written by another connection")
            << QStringList{one, "other:" + insert.arg(7).arg(1).arg("a", "x"), "other:" + insert.arg(7).arg(1).arg("b", "y")}
            << one << oneStored;
        // Row 7 finds row 8 through p.id + 1, while row 8 finds nothing and gets a null, so the
        // left join has to hold on both sides of the same table.
        QTest::newRow("every row, joined")
            << QStringList{insert.arg(7).arg(1).arg("a", "x"), insert.arg(8).arg(1).arg("b", "")}
            << "select p.id, p.name, q.name from sysproperties p left join sysproperties q on q.id = p.id + 1 order by 1, 2, 3"
            << "SELECT p.id, p.name, q.name FROM main.sysproperties p LEFT JOIN main.sysproperties q ON q.id = p.id + 1 "
               "ORDER BY 1, 2, 3";
        // The text '7' has to match the integer 7, as it does when SQLite compares it with the
        // column itself.
        QTest::newRow("an id given as a text")
            << QStringList{insert.arg(7).arg(1).arg("a", "x")} << "select name from sysproperties where id = '7'"
            << "SELECT name FROM main.sysproperties WHERE id = '7'";
        QTest::newRow("another database")
            << QStringList{"insert into znsys.dbo.sysproperties (id, smallid, name, value) values (7, 1, 'z', 'q')"}
            << "select name, value from znsys.dbo.sysproperties where id = 7" << "SELECT name, value FROM znsys.sysproperties WHERE id = 7";
        // The view gives the same rows under other names: major_id is id and minor_id is smallid.
        QTest::newRow("as extended properties")
            << QStringList{insert.arg(7).arg(1).arg("a", "x")} << "select major_id, minor_id, name, value from sys.extended_properties"
            << "SELECT id, smallid, name, value FROM main.sysproperties";
    }

    void propertiesReadAsStored()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, query);
        QFETCH(QString, stored);
        // Opened before the steps, so its writes come from a connection that was there all along.
        Server::Session other(f->dir.path(), QStringLiteral("zndata"));
        for (const QString &step : std::as_const(steps)) {
            if (step.startsWith(QLatin1String("other:")))
                other.execute(step.mid(6));
            else
                f->session->execute(step);
        }
        // The reference is read on the same session, so it includes rows not yet committed.
        // cellsOf puts it in the form that rows returns.
        QCOMPARE(f->rows(query), ServerFixture::cellsOf(f->session->executeNative(stored).resultSets.value(0)));
        // One case leaves its transaction open; it ends here, before the fixture goes away.
        if (f->session->inTransaction())
            f->session->rollback();
    }

    // What a query of sysproperties describes is the table: a data set
    // opened on it writes there.
    void propertiesDescribeTheTable()
    {
        QStringList described;
        // Builds one line per column, such as "id zndata.sysproperties int key". A data set needs
        // the key mark to address a row, and here four columns together form the key; value is not
        // part of it.
        for (const ResultColumn &c : f->session->describe(QStringLiteral("select * from sysproperties")))
            described << QStringLiteral("%1 %2.%3 %4%5").arg(c.name, c.database, c.table, c.typeName, c.primaryKey ? " key" : "");
        QCOMPARE(described, (QStringList{"id zndata.sysproperties int key", "smallid zndata.sysproperties int key",
                                         "type zndata.sysproperties int key", "name zndata.sysproperties varchar key",
                                         "value zndata.sysproperties text"}));
    }

    void commentsHoldDefaultsAndViews()
    {
        // The default is written as 0 in init and read back as (0), in the brackets SQL Server
        // puts around it. total is the only column with a default, so the inner join leaves one
        // row.
        QCOMPARE(f->rows(QStringLiteral("select m.text from syscolumns c join syscomments m on m.id = c.cdefault "
                                        "where c.id = object_id('sale_order')")),
                 QStringList{"(0)"});
        // A view's text is filed under the id of the view itself, while a default is reached
        // through the column's cdefault. Only a fragment is checked, so the exact wording of the
        // stored definition stays open.
        QVERIFY(f->scalar(QStringLiteral("select text from syscomments where id = object_id('v_sale')")).toString().contains("bill_no"));
    }
};

// Starts the tests with a QCoreApplication and without a display. The .moc include belongs in this
// source file because the Q_OBJECT class is declared here.
QTEST_GUILESS_MAIN(TstSystemViews)
#include "tst_systemviews.moc"
