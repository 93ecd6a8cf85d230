// The T-SQL the family writes, run on the embedded server: each statement
// form, literals and names that hold the translator's keywords, batch
// splitting, and the refusals that name what cannot be translated.

#include "serverfixture.h"

#include "platform/core/exception.h"

#include <QDateTime>

// Runs T-SQL batches through a server session and compares what comes back, or the error raised,
// with an expected text. Qt Test calls init() before every test function and again before every
// data row, so a row starts from the same two databases and may write to them freely. The *_data()
// slots fill a table of rows, and the slot of the same name without the suffix fetches one row and
// checks it. Many expected counts rest on the two pub_group rows that init() inserts, so a change
// to that data shifts results throughout the class.
class TstTranslator : public QObject
{
    Q_OBJECT

private:
    // Lives from init() to cleanup(); a test may change tables, the current database or open
    // transactions without restoring them for the next one.
    std::unique_ptr<ServerFixture> f;

private Q_SLOTS:
    void init()
    {
        // G01 takes the defaults, status 1 and type 0; G02 sets type 1. The name 'select; go'
        // holds a statement keyword, a separator and the batch word, so setup itself already
        // depends on literals being left alone.
        f = std::make_unique<ServerFixture>(QStringLiteral(
            "create table pub_group (group_no varchar(30) not null primary key, group_name varchar(80) null, "
            "status bit not null default 1, type int not null default 0)\n"
            "GO\n"
            "insert into pub_group (group_no, group_name) values ('G01', N'总部下发'); "
            "insert into pub_group (group_no, group_name, type) values ('G02', 'select; go', 1)"));
        // Creates a table in znsys while zndata stays the current database, and puts the insert
        // behind it with just a line break, no semicolon.
        f->session->execute(QStringLiteral("create table [znsys].dbo.table_detail (tablename varchar(30) not null, "
                                           "fieldname varchar(30) not null, cannull int null, primary key (tablename, fieldname))\n"
                                           "insert into znsys.dbo.table_detail values ('pub_group', 'group_no', 0)"));
    }

    // The assignment in init() would build the new fixture before destroying the old one;
    // resetting here makes sure the two never exist together.
    void cleanup() { f.reset(); }

    void statementForms_data()
    {
        // A row is one batch and the text of its scalar, with a null written as NULL. Rows that
        // write first end in a select that shows the effect of the write.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nolock hint") << "select count(*) from pub_group(nolock) where 1=1" << "2";
        QTest::newRow("with nolock") << "select count(*) from pub_group with (nolock, rowlock)" << "2";
        QTest::newRow("three-part name") << "select count(*) from zndata.dbo.pub_group" << "2";
        QTest::newRow("delimited names") << "select count(*) from [zndata].[dbo].[pub_group]" << "2";
        QTest::newRow("empty owner") << "select count(*) from zndata..pub_group" << "2";
        // The owner prefix and the alias meet in one FROM clause here; the filter on type leaves
        // G01, hence 1 and not 2.
        QTest::newRow("dbo owner") << "select count(*) from dbo.pub_group a where a.type = 0" << "1";
        QTest::newRow("other database") << "select fieldname from [znsys].dbo.table_detail where cannull = 0" << "group_no";
        QTest::newRow("N literal") << "select group_name from pub_group where group_name = N'总部下发'" << "总部下发";
        QTest::newRow("keywords in literal") << "select group_name from pub_group where group_name = 'select; go'"
                                             << "select; go";
        // Inside a literal the brackets, the hint and the N prefix are plain text. Just the
        // doubled quotes change: N''y'' in the source comes back as N'y'.
        QTest::newRow("literal with names") << "select '[zndata].dbo.x (nolock) N''y'''" << "[zndata].dbo.x (nolock) N'y'";
        QTest::newRow("comment marks in literal") << "select '--x /* y */'" << "--x /* y */";
        QTest::newRow("isnull") << "select isnull(null, 'x')" << "x";
        // The arguments stand for O'Neil, one quote and two quotes, so the result really holds two
        // quotes, as text prepared for a SQL literal does.
        QTest::newRow("replace doubles quotes") << "select replace('O''Neil', '''', '''''')" << "O''Neil";
        // Both b and B are replaced, as under a case-insensitive collation, while the letters
        // around them keep their case.
        QTest::newRow("replace ignores case") << "select replace('abcABC', 'b', '-')" << "a-cA-C";
        // The same plus sign joins text here and adds numbers in the next row, so the operands
        // decide its meaning. A column takes part as well as literals: 'a' + 'b' + G02.
        QTest::newRow("string concatenation") << "select 'a' + 'b' + group_no from pub_group where type = 1" << "abG02";
        QTest::newRow("numeric addition") << "select 1 + 2 * 3 - 1" << "6";
        // One null operand makes the whole concatenation null; it does not count as an empty
        // string.
        QTest::newRow("concatenation with null") << "select 'a' + null" << "NULL";
        QTest::newRow("concatenation in case") << "select case when 1=1 then 'a' + 'b' else 'c' end" << "ab";
        QTest::newRow("convert int") << "select 'n=' + convert(varchar(10), 42)" << "n=42";
        // An integer too long for its varchar gives an asterisk and no error. A decimal too long
        // is an error instead, see refusals_data().
        QTest::newRow("convert int too long") << "select convert(varchar(2), 123)" << "*";
        // 2147483648 without its sign is one more than the largest int, so the minus has to count
        // as part of the value.
        QTest::newRow("convert smallest int") << "select convert(varchar(40), -2147483648)" << "-2147483648";
        QTest::newRow("convert decimal") << "select convert(varchar(40), 12.5)" << "12.5";
        // Style 120 first yields 2009-05-01 08:30:00; varchar(12) then keeps ten date characters,
        // the blank and the first 0 of the hour.
        QTest::newRow("convert 120 cut to 12")
            << "select convert(varchar(12), convert(datetime, '2009-05-01 08:30'), 120)" << "2009-05-01 0";
        QTest::newRow("convert 120") << "select convert(varchar(19), convert(datetime, '2009-05-01 08:30'), 120)"
                                     << "2009-05-01 08:30:00";
        QTest::newRow("convert 121") << "select convert(varchar(23), convert(datetime, '2009-05-01 08:30'), 121)"
                                     << "2009-05-01 08:30:00.000";
        // Style 126 leaves the fraction out when the milliseconds are zero, unlike style 121
        // above, which writes .000; the next row has 120 ms and shows them.
        QTest::newRow("convert 126 without milliseconds")
            << "select convert(varchar(23), convert(datetime, '2009-05-01 08:30'), 126)" << "2009-05-01T08:30:00";
        QTest::newRow("convert 126 with milliseconds")
            << "select convert(varchar(23), convert(datetime, '2009-05-01 08:30:00.120'), 126)" << "2009-05-01T08:30:00.120";
        // Without a style the day and the hour are padded with a blank to two places, hence the
        // double blanks before 1 and before 8.
        QTest::newRow("convert style 0") << "select convert(varchar(30), convert(datetime, '2009-05-01 20:05'))"
                                         << "May  1 2009  8:05PM";
        // The answer is a fixed SQL Server version text, not the version of the embedded engine.
        QTest::newRow("product version") << "select convert(varchar(32), serverproperty('ProductVersion'))"
                                         << "8.00.2039";
        QTest::newRow("unknown server property") << "select serverproperty('NoSuchProperty')" << "NULL";
        QTest::newRow("sys.extended_properties") << "select count(*) from sys.extended_properties ep where ep.class = 1"
                                                 << "0";
        // Text longer than the target is cut silently, while a number that does not fit gives an
        // asterisk or an error.
        QTest::newRow("convert text is cut") << "select convert(varchar(3), 'abcdef')" << "abc";
        // More type texts in one statement than the server keeps read: each
        // conversion still gets its own type, also after the first is gone.
        QTest::newRow("convert to many types at once")
            << "select convert(varchar(1), 'abcdefghij') + convert(varchar(2), 'abcdefghij') + convert(char(3), 'a') + '|'"
               " + convert(varchar(4), 'abcdefghij') + convert(varchar(5), 'abcdefghij') + convert(varchar(6), 'abcdefghij')"
               " + convert(varchar(7), 'abcdefghij') + convert(varchar(8), 'abcdefghij') + convert(varchar(9), 'abcdefghij')"
               " + convert(varchar(1), 'abcdefghij') + convert(char(3), 'b') + '|' + convert(varchar(10), 12)"
            << "aaba  |abcdabcdeabcdefabcdefgabcdefghabcdefghiab  |12";
        // The cast makes the left side a number, so plus adds: 7 + 1 is 8, not the text 71.
        QTest::newRow("cast") << "select cast('7' as int) + 1" << "8";
        // The order applies before the limit: sorted downwards, G02 comes first.
        QTest::newRow("top") << "select top 1 group_no from pub_group order by group_no desc" << "G02";
        QTest::newRow("len ignores trailing blanks") << "select len('ab  ')" << "2";
        // The key is written in lower case, so the subquery finds G01 only if comparison ignores
        // case.
        QTest::newRow("exists subquery") << "select case when exists (select 1 from pub_group where group_no = 'g01') "
                                            "then 'yes' else 'no' end"
                                         << "yes";
        // Nothing but a blank parts the insert from the select; the count of 3 shows that both
        // ran, in that order.
        QTest::newRow("insert without into") << "insert pub_group (group_no) values ('G03') select count(*) from pub_group"
                                             << "3";
        QTest::newRow("delete without from") << "delete pub_group where group_no = 'G02' select count(*) from pub_group"
                                             << "1";
        QTest::newRow("update with concatenation")
            << "update pub_group set group_name = group_name + '*' where group_no = 'G01'; "
               "select group_name from pub_group where group_no = 'G01'"
            << "总部下发*";
        // The condition is true because init() created pub_group; the next row asks for a table
        // that does not exist, gets null and takes the ELSE branch.
        QTest::newRow("if object_id") << "if object_id('dbo.pub_group') is not null begin select 'there' end" << "there";
        QTest::newRow("if else") << "IF OBJECT_ID('dbo.nothing') IS NOT NULL select 'a' ELSE select 'b'" << "b";
        // A script whose lines end in CR alone: the comment ends at the CR,
        // as on SQL Server, and the condition after it holds.
        QTest::newRow("line comment ended by CR")
            << "delete from pub_group -- the second\rwhere group_no = 'G02' select count(*) from pub_group" << "1";
        // The inner select belongs to the delete and must not start a new statement. It picks G02,
        // so one row is left for the count.
        QTest::newRow("delete with a subquery")
            << "delete from pub_group where group_no in (select group_no from pub_group where type = 1) "
               "select count(*) from pub_group"
            << "1";
    }

    void statementForms()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        // A null has to be told apart before toString(), which would turn it into an empty string
        // and hide the difference between the two.
        const QVariant value = f->scalar(sql);
        QCOMPARE(value.isNull() ? QStringLiteral("NULL") : value.toString(), expected);
    }

    // Division and remainder as SQL Server reckons them: a zero divisor
    // fails the statement (SQLite would answer NULL, and an UPDATE would
    // store it), a NULL operand gives NULL.
    void division_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected"); // the value, or the failure's message
        const QString byZero = QStringLiteral("Divide by zero error encountered.");
        // Two integers give an integer, 7 / 2 being 3; one decimal operand, as in 7.0 / 2, keeps
        // the fraction.
        QTest::newRow("integers") << "7 / 2" << "3";
        // -3.5 loses its fraction and becomes -3; rounding down would give -4.
        QTest::newRow("toward zero") << "-7 / 2" << "-3";
        // The remainder takes the sign of the dividend: 7 / -3 is -2, -2 * -3 is 6, and 7 - 6
        // leaves 1.
        QTest::newRow("remainder") << "7 % -3" << "1";
        QTest::newRow("a decimal") << "7.0 / 2" << "3.5";
        // Reckoned as 12 / 2 = 6, 6 / 3 = 2, 2 * 4 = 8. Grouping from the right would make 2 / 3,
        // which is 0, a divisor.
        QTest::newRow("left to right") << "12 / 2 / 3 * 4" << "8";
        QTest::newRow("a number as text") << "10 / '4'" << "2";
        // The null is looked at before the zero: a null dividend gives NULL even where the divisor
        // alone would be an error.
        QTest::newRow("a NULL dividend by zero") << "null / 0" << "NULL";
        QTest::newRow("by NULL") << "1 / null" << "NULL";
        QTest::newRow("by zero") << "1 / 0" << byZero;
        QTest::newRow("remainder by zero") << "5 % 0" << byZero;
        QTest::newRow("by 0.0") << "1.5 / 0.0" << byZero;
        // The divisor is zero only once it is evaluated, so a check of the literal text would miss
        // it; the same holds for the text '0' in the next row.
        QTest::newRow("by an expression that is zero") << "1 / (2 - 2)" << byZero;
        QTest::newRow("by a zero text") << "1 / '0'" << byZero;
        // type - type is zero for both rows, so the error has to come out of a WHERE clause inside
        // a subquery and not be taken for a false condition.
        QTest::newRow("in a condition") << "(select count(*) from pub_group where 1 / (type - type) = 1)" << byZero;
    }

    void division()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        QString result;
        // Value and error message land in the same string, so one comparison covers both kinds of
        // row: a division that wrongly succeeds shows its value in place of the expected message.
        try {
            const QVariant value = f->scalar(QStringLiteral("select ") + expression);
            result = value.isNull() ? QStringLiteral("NULL") : value.toString();
        } catch (const EDatabaseError &e) {
            result = e.Message();
        }
        QCOMPARE(result, expected);
    }

    // An UPDATE whose value divides by zero fails and writes nothing.
    void divisionByZeroWritesNothing()
    {
        // type is declared not null, so the divisor is truly zero in both rows. A null there would
        // make the quotient NULL and the update would succeed.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                 f->session->execute(QStringLiteral("update pub_group set group_name = 1 / (type - type)")));
        // init() gives both groups a name and group_name allows null, so a single null would
        // betray a stored result.
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from pub_group where group_name is null")).toInt(), 0);
    }

    void getdateIsServerTime()
    {
        const QVariant now = f->scalar(QStringLiteral("select getdate()"));
        // A date that came back as text would still convert below, so the type is checked first.
        QCOMPARE(now.typeId(), QMetaType::QDateTime);
        QVERIFY(qAbs(now.toDateTime().secsTo(QDateTime::currentDateTime())) < 5);
    }

    // db_name() names the current database, also after USE with the same
    // batch text as before it.
    void dbNameIsTheCurrentDatabase()
    {
        QCOMPARE(f->scalar(QStringLiteral("select db_name()")).toString(), QStringLiteral("zndata"));
        f->session->execute(QStringLiteral("use znsys"));
        // The text is the same as two lines up, so an answer or translation remembered by batch
        // text alone would still say zndata.
        QCOMPARE(f->scalar(QStringLiteral("select db_name()")).toString(), QStringLiteral("znsys"));
        f->session->execute(QStringLiteral("use zndata"));
    }

    // SAVE TRANSACTION and ROLLBACK TRANSACTION to it keep the transaction
    // and what came before the savepoint; ROLLBACK of any other name ends it.
    void savepoints()
    {
        f->session->execute(QStringLiteral("create table sp (k int not null primary key)"));
        // Row 1 precedes the savepoint and stays, row 2 is undone with it, and row 3 is written in
        // the transaction that is still open, so the commit leaves 1 and 3.
        f->session->execute(QStringLiteral("begin tran\ninsert into sp (k) values (1)\nsave tran a\ninsert into sp (k) values (2)\n"
                                           "rollback tran a\ninsert into sp (k) values (3)\ncommit"));
        QCOMPARE(f->rows(QStringLiteral("select k from sp order by k")), (QStringList{"1", "3"}));
        // No savepoint is called other, so the rollback ends the whole transaction: row 4 goes,
        // and the earlier commit is untouched.
        f->session->execute(QStringLiteral("begin transaction\nsave transaction a\ninsert into sp (k) values (4)\nrollback tran other"));
        QVERIFY(!f->session->inTransaction());
        QCOMPARE(f->rows(QStringLiteral("select k from sp order by k")), (QStringList{"1", "3"}));
        try {
            f->session->execute(QStringLiteral("save tran a"));
            QFAIL("saved outside a transaction");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Cannot issue SAVE TRANSACTION when there is no active transaction."));
        }
        f->session->execute(QStringLiteral("drop table sp"));
    }

    void refusals_data()
    {
        // The message column holds a fragment of the error, enough to show that it names the
        // construct or object refused.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // With a number on one side plus means addition, so 'a' has to become a number and fails.
        // Text that is to be joined to a number needs convert, as in the n=42 row of
        // statementForms_data().
        QTest::newRow("string plus number") << "select 'a' + 1" << "Conversion failed when converting the varchar value 'a'";
        // 1.23456 needs seven characters and varchar(3) has three; a decimal is not cut and gives
        // no asterisk.
        QTest::newRow("decimal too long") << "select convert(varchar(3), 1.23456)" << "Arithmetic overflow error";
        QTest::newRow("variables") << "declare @x int" << "DECLARE";
        QTest::newRow("unknown function") << "select dateadd(day, 1, getdate())" << "the function dateadd";
        QTest::newRow("T-SQL trigger body") << "create trigger tr_x on pub_group for insert as select 1" << "CREATE TRIGGER";
        QTest::newRow("unknown database") << "select * from nosuch.dbo.pub_group" << "Database 'nosuch' does not exist";
        QTest::newRow("unknown table") << "select * from nosuch" << "Invalid object name 'nosuch'";
        QTest::newRow("unclosed literal") << "select 'abc" << "Unclosed quotation mark";
        QTest::newRow("identity not the key")
            << "create table t (id int identity(1,1), code varchar(10) primary key)" << "must be the table's primary key";
        QTest::newRow("unknown column type") << "create table t (a geography)" << "column type 'geography'";
        QTest::newRow("drop missing trigger") << "drop trigger dbo.tr_none" << "Cannot drop the trigger 'dbo.tr_none'";
        QTest::newRow("percent top") << "select top 10 percent * from pub_group" << "PERCENT";
        // init() creates no sub_bm table, yet the expected message is about the second FROM, so
        // the form is refused before the missing name matters.
        QTest::newRow("delete from a join") << "delete from pub_group from pub_group g join sub_bm s on s.group_no = g.group_no"
                                            << "DELETE with a second FROM clause";
        // Read as one constant, never as a 0 with the alias x41.
        QTest::newRow("binary constant") << "select 0x41" << "the binary constant 0x41";
        QTest::newRow("binary procedure argument") << "exec cp_system_log 0x41, 'a', 'b', 'c', 'd'" << "'0x41' as a procedure argument";
    }

    void refusals()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        try {
            f->session->execute(sql);
            QFAIL("no error");
        } catch (const EDatabaseError &e) {
            QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
            // The exception carries the statement exactly as the caller passed it, not its
            // translation.
            QCOMPARE(e.Sql(), sql);
        }
    }

    // SQLite stops reading a statement at a NUL: nothing after one may be
    // lost silently, on any path to SQLite.
    void nulCutsNothing_data()
    {
        QTest::addColumn<QString>("sql");
        // Chooses the path: true sends the text through executeNative(), false through execute()
        // and the translator.
        QTest::addColumn<bool>("native");
        QTest::addColumn<QString>("message");
        // Offsets count from zero: "delete from pub_group " is 22 characters long, so a NUL right
        // after it stands at offset 22.
        auto outside = [](int at) {
            return QStringLiteral("Incorrect syntax: a NUL character (U+0000) at offset %1 of the statement.").arg(at);
        };
        // Cut at the NUL, this would read as a delete without a condition and empty the table,
        // though the full text matches no row.
        QTest::newRow("before the where clause") << QStringLiteral("delete from pub_group %1 where 1=0").arg(QChar(0))
                                                 << false << outside(22);
        // The opening quote is at offset 39 and G01 fills 40 to 42, which puts the NUL at 43.
        // Literals have their own message, since a parameter is the way to pass such a text.
        QTest::newRow("in a literal")
            << QStringLiteral("delete from pub_group where group_no = 'G01%1' or 1=1").arg(QChar(0)) << false
            << "A string literal holds a NUL character (U+0000) at offset 43 of the statement; pass such a text as a "
               "parameter.";
        QTest::newRow("in a delimited name") << QStringLiteral("delete from pub_group [%1] where 1=0").arg(QChar(0))
                                             << false << outside(23);
        QTest::newRow("in a comment") << QStringLiteral("delete from pub_group --%1\n where 1=0").arg(QChar(0))
                                      << false << outside(24);
        // The native path reports the NUL without an offset.
        QTest::newRow("native statement") << QStringLiteral("delete from pub_group %1 where 1=0").arg(QChar(0)) << true
                                          << "Incorrect syntax: the statement holds a NUL character (U+0000).";
    }

    void nulCutsNothing()
    {
        QFETCH(QString, sql);
        QFETCH(bool, native);
        QFETCH(QString, message);
        try {
            native ? f->session->executeNative(sql) : f->session->execute(sql);
            QFAIL("no error");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), message);
        }
        // Both rows must still be there, which shows that no shortened delete ran before the
        // error.
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from pub_group")).toInt(), 2);
    }

    // Statements nested far deeper than any the family writes: refused with
    // SQL Server's message, never a crash or a run out of memory.
    void deepNestingIsRefused_data()
    {
        QTest::addColumn<QString>("sql");
        // Wraps inner in the given number of levels: nest("(", "1", ")", 3) gives (((1))). An
        // empty close suits forms that have no end mark.
        auto nest = [](const QString &open, const QString &inner, const QString &close, int levels) -> QString {
            return open.repeated(levels) + inner + close.repeated(levels);
        };
        QTest::newRow("parentheses") << "select " + nest("(", "1", ")", 2500);
        QTest::newRow("CASE") << "select " + nest("case when 1=1 then ", "1", " end", 2500);
        QTest::newRow("subqueries") << "select " + nest("(select ", "1", ")", 2500);
        QTest::newRow("functions") << "select " + nest("isnull(", "1", ", 0)", 2500);
        // Forty levels are already too many for nested functions, although thirty plain
        // parentheses run in moderateNestingRuns_data(). The message must be the same as for the
        // 2500 levels above.
        QTest::newRow("functions that SQLite cannot parse") << "select " + nest("isnull(", "1", ", 0)", 40);
        QTest::newRow("IF condition") << "if " + nest("(", "1=1", ")", 2500) + " select 1";
        QTest::newRow("IF blocks") << nest("if 1=1 begin ", "select 1", " end", 2000);
        QTest::newRow("IF without blocks") << nest("if 1=1 ", "select 1", "", 2000);
        // The chain looks flat, but each further IF sits inside the ELSE of the one before it, so
        // it nests as deeply as the blocks do.
        QTest::newRow("ELSE IF chain") << nest("if 1=0 select 0 else ", "select 1", "", 2000);
        QTest::newRow("blocks") << nest("begin ", "select 1", " end", 2000);
        // The statement itself is flat; the depth lies in the text of the last argument, so the
        // refusal has to come from reading that expression.
        QTest::newRow("trigger key expression")
            << "exec cp_create_trigger 'pub_group','group_no',' a.group_no=b.group_no','" + nest("(", "m.group_no", ")", 2500)
                   + "'";
    }

    void deepNestingIsRefused()
    {
        QFETCH(QString, sql);
        try {
            f->session->execute(sql);
            QFAIL("no error");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Some part of your SQL statement is nested too deeply. Rewrite the "
                                                 "query or break it up into smaller queries."));
        }
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from pub_group")).toInt(), 2); // the session goes on
    }

    // The counterpart to deepNestingIsRefused(): depths that must still run, so that a limit set
    // too low is noticed.
    void moderateNestingRuns_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("parentheses") << "select " + QString("(").repeated(30) + "1" + QString(")").repeated(30);
        QTest::newRow("IF blocks") << QString("if 1=1 begin ").repeated(60) + "select 1" + QString(" end").repeated(60);
        // A select stands before every inner IF, so sixty results of 0 come before the final 1.
        QTest::newRow("IF blocks and statements")
            << QString("if 1=1 begin select 0 ").repeated(60) + "select 1" + QString(" end").repeated(60);
        QTest::newRow("ELSE IF chain") << QString("if 1=0 select 0 else ").repeated(60) + "select 1";
    }

    void moderateNestingRuns()
    {
        QFETCH(QString, sql);
        const BatchResult r = f->session->execute(sql);
        // The innermost select runs last, hence last() and not first().
        QCOMPARE(r.resultSets.last().value(0, 0).toInt(), 1);
    }

    void splitting_data()
    {
        QTest::addColumn<QString>("batch");
        // Holds the first cell of every result set, in order. Statements that return no rows add
        // nothing, so a missing, extra or swapped select shows up in the list.
        QTest::addColumn<QStringList>("results");
        QTest::newRow("semicolons") << "select 1; select 'a;b'" << QStringList{"1", "a;b"};
        QTest::newRow("no separators") << "select 1\nselect 2" << QStringList{"1", "2"};
        // GO separates batches when it stands alone on its line, in either case and with blanks
        // around it. The next two rows show it as part of a literal and as a column alias, where
        // it must not split.
        QTest::newRow("GO lines") << "select 1\nGO\nselect 2\n  go  \n" << QStringList{"1", "2"};
        QTest::newRow("GO inside a literal") << "select 'x\nGO\ny'" << QStringList{"x\nGO\ny"};
        QTest::newRow("go as a name") << "select 1 as go" << QStringList{"1"};
        QTest::newRow("block then statement") << "IF 1=1 BEGIN select 1; select 2 END select 3"
                                              << QStringList{"1", "2", "3"};
        QTest::newRow("else block") << "IF 1=0 BEGIN select 1 END ELSE BEGIN select 2 END" << QStringList{"2"};
        // Were BEGIN TRAN taken for a block, the splitter would wait for an END that never comes.
        QTest::newRow("begin tran is no block") << "begin tran select 1 commit" << QStringList{"1"};
        // The END here closes the CASE and no block, so the statement runs on to the semicolon.
        QTest::newRow("case end") << "select case when 1=1 then 1 end; select 2" << QStringList{"1", "2"};
        // The first select feeds the insert, the second starts a new statement: two rows plus G09
        // make 3.
        QTest::newRow("insert select") << "insert into pub_group (group_no) select 'G09' select count(*) from pub_group"
                                       << QStringList{"3"};
        // SET NOCOUNT ON ends after ON, so the insert is a statement of its own; swallowed by the
        // SET, it would leave the count at 2.
        QTest::newRow("set nocount on, insert") << "set nocount on\ninsert into pub_group (group_no) values ('G05')\n"
                                                   "select count(*) from pub_group" << QStringList{"3"};
        QTest::newRow("set xact_abort on, delete") << "set xact_abort on delete from pub_group select count(*) from pub_group"
                                                   << QStringList{"0"};
        // The false condition governs the SET alone. The insert after it runs regardless, which
        // makes 3.
        QTest::newRow("IF, SET NOCOUNT ON, insert")
            << "if 1 = 0 set nocount on insert into pub_group (group_no) values ('G06') select count(*) from pub_group"
            << QStringList{"3"};
        // This SET belongs to the update and must not be split off as a statement, unlike the SET
        // options above.
        QTest::newRow("IF, update with its SET") << "if 1 = 1 update pub_group set type = 5 where group_no = 'G01'\n"
                                                     "select type from pub_group where group_no = 'G01'"
                                                  << QStringList{"5"};
        QTest::newRow("ELSE, insert with its SELECT")
            << "if 1 = 0 select 0 else insert into pub_group (group_no) select 'G08' select count(*) from pub_group"
            << QStringList{"3"};
        // The WITH list and the select that uses it form one statement: c gives 7, d makes it 8.
        // The select 2 after it stands alone.
        QTest::newRow("a common table expression") << "with c (n) as (select 7), d as (select n + 1 as m from c)\n"
                                                       "select m from d select 2" << QStringList{"8", "2"};
        QTest::newRow("a common table expression feeding an insert")
            << "with c as (select 'G07' as g) insert into pub_group (group_no) select g from c\n"
               "select count(*) from pub_group" << QStringList{"3"};
        // A lone CR inside the block counts as white space.
        QTest::newRow("carriage return") << "IF OBJECT_ID('dbo.pub_group') IS NOT NULL BEGIN \r select 'cr' end"
                                         << QStringList{"cr"};
    }

    void splitting()
    {
        QFETCH(QString, batch);
        QFETCH(QStringList, results);
        const BatchResult r = f->session->execute(batch);
        QStringList got;
        for (const ResultSet &set : r.resultSets)
            got << set.value(0, 0).toString();
        QCOMPARE(got, results);
    }

    void parametersHoldQuotesAndChinese()
    {
        const QDateTime when(QDate(2009, 5, 1), QTime(8, 30));
        f->session->execute(QStringLiteral("create table p (a varchar(20), b datetime, c bit)"));
        f->session->execute(QStringLiteral("insert into p values (?, ?, ?)"), {QStringLiteral("O'Neil 中文"), when, true});
        // Both parameters differ in form from what was stored: the name in lower case, the date as
        // text without seconds. The row is found only if parameters follow the collation and the
        // datetime comparison.
        const BatchResult r = f->session->execute(QStringLiteral("select a, b, c from p where a = ? and b = ?"),
                                                  {QStringLiteral("o'neil 中文"), QStringLiteral("2009-05-01 08:30")});
        QCOMPARE(r.resultSets.first().rowCount(), 1);
        QCOMPARE(r.resultSets.first().value(0, 0).toString(), QStringLiteral("O'Neil 中文"));
        QCOMPARE(r.resultSets.first().value(0, 1).toDateTime(), when);
        // A bit column comes back as a bool, not as the number 1.
        QCOMPARE(r.resultSets.first().value(0, 2).typeId(), QMetaType::Bool);
    }

    void collationIgnoresCaseAndTrailingBlanks()
    {
        QCOMPARE(f->scalar(QStringLiteral("select group_no from pub_group where group_no = 'g01  '")).toString(),
                 QStringLiteral("G01"));
        // Stored with a trailing blank, the key still equals 'AB' in the query below. The primary
        // key compares the same way, so inserting 'AB' afterwards is a duplicate.
        f->session->execute(QStringLiteral("insert into pub_group (group_no) values ('ab ')"));
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from pub_group where group_no = 'AB'")).toInt(), 1);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f->session->execute(QStringLiteral("insert into pub_group (group_no) values ('AB')")));
    }

    void lengthsCountGbkBytes_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("fits");
        QTest::newRow("ascii at limit") << "v" << "abcd" << true;
        QTest::newRow("ascii over") << "v" << "abcde" << false;
        // Two Chinese characters take two GBK bytes each and just fill varchar(4); one more letter
        // makes five.
        QTest::newRow("chinese at limit") << "v" << "中文" << true;
        QTest::newRow("chinese over") << "v" << "中文a" << false;
        QTest::newRow("char over") << "c" << "12345" << false;
        // nvarchar(4) counts characters, so four Chinese ones fit although they take eight bytes
        // in GBK.
        QTest::newRow("nvarchar counts characters") << "n" << "中文中文" << true;
        QTest::newRow("nvarchar over") << "n" << "中文中文中" << false;
        // In GBK this is 1 + 2 + 1 = 4 bytes and fits; measured in UTF-8 it would be five and be
        // refused.
        QTest::newRow("mixed: more UTF-8 bytes than GBK") << "v" << "a中b" << true;
        QTest::newRow("beyond the BMP is four bytes") << "v" << "😀" << true;
        QTest::newRow("beyond the BMP over") << "v" << "😀a" << false;
        // A character beyond the BMP is a surrogate pair and counts as two, so two of them fill
        // nvarchar(4).
        QTest::newRow("nvarchar: beyond the BMP is two") << "n" << "😀😀" << true;
        QTest::newRow("nvarchar: beyond the BMP over") << "n" << "😀😀a" << false;
    }

    void lengthsCountGbkBytes()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(bool, fits);
        f->session->execute(QStringLiteral("create table g (v varchar(4) null, c char(4) null, n nvarchar(4) null)"));
        try {
            // The column name goes into the text, while the value is bound as a parameter, so the
            // length check is tested on bound values too.
            f->session->execute(QStringLiteral("insert into g (%1) values (?)").arg(column), {value});
            // Reached when the insert succeeded, so a row that should not fit fails here; the
            // handler below checks the opposite case.
            QVERIFY(fits);
        } catch (const EDatabaseError &e) {
            QVERIFY2(!fits, qPrintable(e.Message()));
            QCOMPARE(e.Message(), QStringLiteral("String or binary data would be truncated."));
        }
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from g")).toInt(), fits ? 1 : 0);
    }

    void createDatabaseAddsAFile()
    {
        f->session->execute(QStringLiteral("create database extra"));
        QVERIFY(QFile::exists(f->dir.filePath(QStringLiteral("extra.db"))));
        f->session->execute(QStringLiteral("create table extra.dbo.t (a int)\ninsert into extra.dbo.t values (5)"));
        // A second session with extra as its current database finds t by its bare name, which
        // shows that the table and its row went into the new file and not into zndata.
        Server::Session other(f->dir.path(), QStringLiteral("extra"));
        QCOMPARE(other.execute(QStringLiteral("select a from t")).resultSets.first().value(0, 0).toInt(), 5);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f->session->execute(QStringLiteral("create database extra")));
    }

    // SQLite's own names for the current and the temporary database would
    // make a file that no connection can attach.
    void createDatabaseRefusesNamesTheServerCannotAttach_data()
    {
        // Mixed case is covered because the reserved names must be recognised whatever their case.
        QTest::addColumn<QString>("name");
        QTest::newRow("main") << "main";
        QTest::newRow("MAIN") << "MAIN";
        QTest::newRow("temp") << "temp";
        QTest::newRow("Temp") << "Temp";
    }

    void createDatabaseRefusesNamesTheServerCannotAttach()
    {
        QFETCH(QString, name);
        // Stays empty if the create succeeds, so the comparison below fails in that case too.
        QString error;
        try {
            f->session->execute(QStringLiteral("create database %1").arg(name));
        } catch (const EDatabaseError &e) {
            error = e.Message();
        }
        QCOMPARE(error, QStringLiteral("'%1' is not a valid database name.").arg(name));
        // The refusal has to come before a file is made: the folder still holds just the two
        // databases of the fixture.
        QCOMPARE(QDir(f->dir.path()).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name),
                 (QStringList{"zndata.db", "znsys.db"}));
    }

    void useSwitchesDatabase()
    {
        f->session->execute(QStringLiteral("use znsys"));
        QCOMPARE(f->session->currentDatabase(), QStringLiteral("znsys"));
        // A bare name now resolves in znsys, and the three-part name in the next check still
        // reaches zndata.
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from table_detail")).toInt(), 1);
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from zndata.dbo.pub_group")).toInt(), 2);
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc output is included below because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstTranslator)
#include "tst_translator.moc"
