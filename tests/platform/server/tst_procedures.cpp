// The server's procedures: the operation log and the change-capture
// triggers, and what those triggers record.

#include "serverfixture.h"

#include "platform/core/exception.h"
#include "platform/server/procedures.h"

namespace {

// The statement the copy window sends for sale_order, with the key
// expression in its original form and in the mended form.
const char *const kOriginal =
    "exec cp_create_trigger 'sale_order','bill_no,bill_date,shop_code',' a.bill_no=b.bill_no and a.bill_date=b.bill_date "
    "and a.shop_code=b.shop_code',' '' 1=1 ''+'' and ''+ ''bill_no=''+convert(varchar(10),m.bill_no)+'' and ''+ "
    "''bill_date=''''''+convert(varchar(12),m.bill_date,120)+''''''''+'' and ''+ ''shop_code=''''''+m.shop_code+'''''''' '";
// Differs from the original in three places: the number gets 40 characters, the date 23 in style
// 121, and quotes in shop_code are doubled by replace. The long runs of quotes come from nesting:
// eight quotes here are four inside the argument, which is the SQL literal for a single quote, and
// twelve are six, the literal for two quotes.
const char *const kMended =
    "exec cp_create_trigger 'sale_order','bill_no,bill_date,shop_code',' a.bill_no=b.bill_no and a.bill_date=b.bill_date "
    "and a.shop_code=b.shop_code',' '' 1=1 ''+'' and ''+ ''bill_no=''+convert(varchar(40),m.bill_no)+'' and ''+ "
    "''bill_date=''''''+convert(varchar(23),m.bill_date,121)+''''''''+'' and ''+ "
    "''shop_code=''''''+replace(m.shop_code,'''''''','''''''''''')+'''''''' '";
// The form the copy window sends now: date-times in style 126.
const char *const kIso =
    "exec cp_create_trigger 'sale_order','bill_no,bill_date,shop_code',' a.bill_no=b.bill_no and a.bill_date=b.bill_date "
    "and a.shop_code=b.shop_code',' '' 1=1 ''+'' and ''+ ''bill_no=''+convert(varchar(40),m.bill_no)+'' and ''+ "
    "''bill_date=''''''+convert(varchar(23),m.bill_date,126)+''''''''+'' and ''+ "
    "''shop_code=''''''+replace(m.shop_code,'''''''','''''''''''')+'''''''' '";
// The OBJECT_ID test makes the batch harmless when the trigger is absent, so it can be sent twice
// in a row. The carriage return after BEGIN is part of the text and has to be read as white space.
const char *const kDrop = "IF OBJECT_ID('dbo.tr_sale_order') IS NOT NULL BEGIN \r DROP TRIGGER dbo.tr_sale_order end";

// Builds the exec statement for either stock table; both have the key columns bm_code and
// self_code. For a row '001', 'A' the key expression yields bm_code='001' and self_code='A'.
QString stockTrigger(const QString &procedure, const QString &table)
{
    // The key expression as the procedure receives it, then sent as a literal.
    QString w = QStringLiteral("'bm_code='''+replace(m.bm_code,'''','''''')+''' and self_code='''"
                               "+replace(m.self_code,'''','''''')+''''");
    // The expression is about to stand inside a quoted argument, so each of its quotes is doubled
    // once more. Without this the first quote in it would end the argument early.
    w.replace(u'\'', QLatin1String("''"));
    // The three values go in with one call of arg, which fills the places in a single pass; a
    // percent sign inside a value would not be taken for another place.
    return QStringLiteral("exec %1 '%2','bm_code,self_code',' a.bm_code=b.bm_code and a.self_code=b.self_code','%3'")
        .arg(procedure, table, w);
}

} // namespace

// Creates capture triggers through exec statements, changes rows of the watched tables and reads
// back what the triggers wrote to sys_change. The order matters in nearly all tests: trigger
// first, then the work, then the comparison. Further tests cover refused arguments, rollback of
// trigger creation and removal, the operation log, and procedures registered from C++.
class TstProcedures : public QObject
{
    Q_OBJECT

private:
    // Replaced for each test function and each data row, so sys_change starts empty and no trigger
    // is left from an earlier row.
    std::unique_ptr<ServerFixture> f;

    // Gives the records in the order they were written, since id is an identity column. The
    // columns are joined with a bar, as in "U|k=1S2".
    QStringList changes() { return f->rows(QStringLiteral("select operation, keywhere from sys_change order by id")); }

private Q_SLOTS:
    void init()
    {
        // sale_order has no primary key, so its key columns are known from the procedure's
        // arguments alone. bmstock declares its key, while stock_detail has an identity key that
        // differs from the bm_code and self_code given to the procedure. sys_change is the table
        // the triggers write to.
        f = std::make_unique<ServerFixture>(QStringLiteral(
            "create table sale_order (bill_no int not null, bill_date datetime not null, shop_code varchar(10) not null, "
            "total money null)\n"
            "create table bmstock (bm_code varchar(20) not null, self_code varchar(20) not null, qty int null, "
            "primary key (bm_code, self_code))\n"
            "create table stock_detail (id int identity(1,1) primary key, bm_code varchar(20) not null, "
            "self_code varchar(20) not null, qty int null)\n"
            "create table sys_change (id int identity(1,1) not null primary key, tablename varchar(128) not null, "
            "operation char(1) not null, keywhere varchar(2000) null, change_time datetime not null)"));
    }

    void cleanup() { f.reset(); }

    void workedExample_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("shop");
        // The double blank after 1=1 in the expected texts is right: the expression joins ' 1=1 '
        // and ' and ', which each bring a blank.
        QTest::addColumn<QString>("keywhere");
        // Style 120 gives 2009-05-01 08:30:00, and varchar(12) cuts it after twelve characters,
        // leaving 2009-05-01 0. The row pins this result of the original expression.
        QTest::newRow("original") << kOriginal << "S01"
                                  << " 1=1  and bill_no=1001 and bill_date='2009-05-01 0' and shop_code='S01'";
        // Style 121 with milliseconds takes exactly 23 characters, so varchar(23) keeps the whole
        // time.
        QTest::newRow("mended") << kMended << "S01"
                                << " 1=1  and bill_no=1001 and bill_date='2009-05-01 08:30:00.000' and shop_code='S01'";
        // The stored name has one quote and the recorded condition two, so the condition remains a
        // valid SQL text when it is used later.
        QTest::newRow("mended with quote") << kMended << "O'Neil"
                                           << " 1=1  and bill_no=1001 and bill_date='2009-05-01 08:30:00.000' and shop_code='O''Neil'";
        // Style 126 puts a T between date and time and leaves out milliseconds that are zero,
        // hence no .000 here.
        QTest::newRow("ISO date-time") << kIso << "S01"
                                       << " 1=1  and bill_no=1001 and bill_date='2009-05-01T08:30:00' and shop_code='S01'";
    }

    void workedExample()
    {
        QFETCH(QString, statement);
        QFETCH(QString, shop);
        QFETCH(QString, keywhere);
        f->session->execute(statement);
        // The shop code is passed as a parameter, so O'Neil reaches the table without any quoting
        // in the statement.
        f->session->execute(QStringLiteral("insert into sale_order (bill_no, bill_date, shop_code) values (1001, '2009-05-01 08:30', ?)"),
                            {shop});
        // The whole table is compared, so a second record for the single insert would fail as
        // well.
        QCOMPARE(f->rows(QStringLiteral("select tablename, operation, keywhere from sys_change")),
                 QStringList{QStringLiteral("sale_order|I|") + keywhere});
        const QVariant time = f->scalar(QStringLiteral("select change_time from sys_change"));
        QCOMPARE(time.typeId(), QMetaType::QDateTime);
        // The time is compared with the local clock of the test, in both directions, with less
        // than five seconds allowed.
        QVERIFY(qAbs(time.toDateTime().secsTo(QDateTime::currentDateTime())) < 5);
    }

    // A money column read by the key expression converts as SQL Server
    // converts money: two decimals, with separators in style 1, four in 2.
    void moneyKeys_data()
    {
        // Holds the comma together with the style number, because it is pasted right after
        // m.total. An empty text leaves convert with two arguments and so tests the default style.
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("keywhere");
        QTest::newRow("style 2 keeps four decimals") << ",2" << "16.5" << "total=16.5000";
        QTest::newRow("style 2, whole number") << ",2" << "3" << "total=3.0000";
        QTest::newRow("style 2, negative") << ",2" << "-0.1234" << "total=-0.1234";
        // The column keeps the four decimals of 1.2345; the rounding to 1.23 happens in the
        // conversion.
        QTest::newRow("default style rounds to two") << "" << "1.2345" << "total=1.23";
        // Shows sign, separators and rounding at once: -1234567.891 becomes -1,234,567.89.
        QTest::newRow("style 1 separates thousands") << ",1" << "-1234567.891" << "total=-1,234,567.89";
    }

    void moneyKeys()
    {
        QFETCH(QString, style);
        QFETCH(QString, total);
        QFETCH(QString, keywhere);
        // total serves as the key here just to bring a money value into the key expression; for
        // 16.5 in style 2 the expression yields total=16.5000.
        f->session->execute(QStringLiteral("exec cp_create_trigger 'sale_order','total',' a.total=b.total',"
                                           "' ''total=''+convert(varchar(40),m.total%1) '").arg(style));
        f->session->execute(QStringLiteral("insert into sale_order (bill_no, bill_date, shop_code, total) "
                                           "values (1, '2009-05-01', 'S01', %1)").arg(total));
        // One insert leaves one record, so reading a single value is enough.
        QCOMPARE(f->scalar(QStringLiteral("select keywhere from sys_change")).toString(), keywhere);
    }

    void captures_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("table");
        // Statements with %1 for the table name. It may occur several times, and arg replaces
        // every occurrence.
        QTest::addColumn<QString>("work");
        QTest::addColumn<QStringList>("recorded");
        const QString insert = QStringLiteral("insert into %1 (bm_code, self_code, qty) values ('001', 'A', 1)");
        QTest::newRow("insert") << "cp_create_trigger" << "bmstock" << insert
                                << QStringList{"I|bm_code='001' and self_code='A'"};
        // The key stays the same, so the update leaves a single U record.
        QTest::newRow("update") << "cp_create_trigger" << "bmstock" << insert + "; update %1 set qty = 2"
                                << QStringList{"I|bm_code='001' and self_code='A'", "U|bm_code='001' and self_code='A'"};
        // A changed key leaves two records: D with the old key, then U with the new one. Whoever
        // replays them needs the D to find the row under its former key.
        QTest::newRow("key change") << "cp_create_trigger" << "bmstock" << insert + "; update %1 set self_code = 'B'"
                                    << QStringList{"I|bm_code='001' and self_code='A'", "D|bm_code='001' and self_code='A'",
                                                   "U|bm_code='001' and self_code='B'"};
        QTest::newRow("delete") << "cp_create_trigger" << "bmstock" << insert + "; delete from %1"
                                << QStringList{"I|bm_code='001' and self_code='A'", "D|bm_code='001' and self_code='A'"};
        // Setting qty to itself changes no value, yet the plain trigger records it. The next row
        // shows the trigger that does not.
        QTest::newRow("plain records an unchanged update") << "cp_create_trigger" << "bmstock" << insert + "; update %1 set qty = qty"
                                << QStringList{"I|bm_code='001' and self_code='A'", "U|bm_code='001' and self_code='A'"};
        // Two updates run but one U is expected: qty = qty leaves no record, and qty = 5 after an
        // inserted 1 does.
        QTest::newRow("bmstock skips an unchanged update") << "cp_create_trigger_bmstock" << "bmstock"
                                << insert + "; update %1 set qty = qty; update %1 set qty = 5"
                                << QStringList{"I|bm_code='001' and self_code='A'", "U|bm_code='001' and self_code='A'"};
        // Changing 'A' to 'a' must count as a change of the row, so comparing the values without
        // regard to case would miss it. No D is expected, unlike in the key change row above.
        QTest::newRow("bmstock sees a change of letter case") << "cp_create_trigger_bmstock" << "bmstock"
                                << insert + "; update %1 set self_code = 'a'"
                                << QStringList{"I|bm_code='001' and self_code='A'", "U|bm_code='001' and self_code='a'"};
        // This trigger writes an update as a D followed by an I, even though qty is the only
        // column that changed and both records carry the same key.
        QTest::newRow("stock_detail: delete and insert") << "cp_create_trigger_stock_detail" << "stock_detail"
                                << insert + "; update %1 set qty = 3"
                                << QStringList{"I|bm_code='001' and self_code='A'", "D|bm_code='001' and self_code='A'",
                                               "I|bm_code='001' and self_code='A'"};
    }

    void captures()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, table);
        QFETCH(QString, work);
        QFETCH(QStringList, recorded);
        // The trigger has to exist before the work runs, since the first insert is expected among
        // the records.
        f->session->execute(stockTrigger(procedure, table));
        f->session->execute(work.arg(table));
        // Compares the full list, so missing, additional and misplaced records all fail.
        QCOMPARE(changes(), recorded);
    }

    void recreateAndDrop()
    {
        f->session->execute(QLatin1String(kOriginal));
        f->session->execute(QLatin1String(kMended)); // replaces the trigger, no error
        // Exactly one name means the second creation took the place of the first trigger and did
        // not add another.
        QCOMPARE(f->rows(QStringLiteral("select name from sysobjects where type = 'TR'")), QStringList{"tr_sale_order"});
        f->session->execute(QLatin1String(kDrop));
        f->session->execute(QLatin1String(kDrop)); // a table without a trigger is no error
        QVERIFY(f->rows(QStringLiteral("select name from sysobjects where type = 'TR'")).isEmpty());
        // Runs after the drop to show that the trigger is really gone from the table and not
        // merely from sysobjects.
        f->session->execute(QStringLiteral("insert into sale_order values (1, '2009-01-01', 'S', null)"));
        QVERIFY(changes().isEmpty());
    }

    // The trigger of a table named in another letter case is the same
    // trigger: creating it again replaces it, and DROP TRIGGER finds it.
    void triggersAreFoundWhateverTheLetterCase()
    {
        // Only the quoted table argument is replaced; the rest of the statement keeps its lower
        // case. The second statement then names the same table in the usual spelling.
        f->session->execute(QString::fromLatin1(kMended).replace(QLatin1String("'sale_order'"), QLatin1String("'SALE_Order'")));
        f->session->execute(QLatin1String(kMended));
        QCOMPARE(f->rows(QStringLiteral("select name from sysobjects where type = 'TR'")), QStringList{"tr_sale_order"});
        f->session->execute(QStringLiteral("insert into sale_order values (1, '2009-01-01', 'S', null)"));
        // One insert must give one record. Two triggers differing in letter case would both fire
        // and give two.
        QCOMPARE(changes().size(), 1);
        f->session->execute(QString::fromLatin1(kDrop).replace(QLatin1String("tr_sale_order"), QLatin1String("TR_SALE_ORDER")));
        QVERIFY(f->rows(QStringLiteral("select name from sysobjects where type = 'TR'")).isEmpty());
        // This drop has no OBJECT_ID test in front of it, so with the trigger already gone it must
        // raise an error.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f->session->execute(QStringLiteral("drop trigger dbo.TR_SALE_ORDER")));
    }

    void rolledBackTriggerDdlLeavesNothing()
    {
        f->session->beginTransaction();
        f->session->execute(QLatin1String(kMended));
        // Inside the transaction the new trigger is already visible; without this check the null
        // after the rollback would prove nothing.
        QVERIFY(!f->scalar(QStringLiteral("select object_id('dbo.tr_sale_order')")).isNull());
        f->session->rollback();
        QVERIFY(f->scalar(QStringLiteral("select object_id('dbo.tr_sale_order')")).isNull());
        f->session->execute(QStringLiteral("insert into sale_order values (1, '2009-01-01', 'S', null)"));
        QVERIFY(changes().isEmpty());
    }

    // The same insert text runs under the trigger, inside the transaction,
    // and again after the rollback: nothing prepared or translated under the
    // trigger may outlive it.
    void rolledBackTriggerLeavesNoCachedStatement()
    {
        // The text stays identical for all three runs and the number is a parameter, so a
        // statement cache keyed by text would meet the same entry each time.
        const QString insert = QStringLiteral("insert into sale_order values (?, '2009-01-01', 'S', null)");
        // First run without a trigger, so that a statement prepared before the trigger exists is
        // also put to the test.
        f->session->execute(insert, {1});
        f->session->beginTransaction();
        f->session->execute(QLatin1String(kMended));
        f->session->execute(insert, {2});
        // The second run must record, which shows that the statement from the first run was not
        // reused without the trigger.
        QCOMPARE(changes().size(), 1);
        f->session->rollback();
        f->session->execute(insert, {3});
        // Empty for two reasons: the record of row 2 went with the rollback, and the insert of row
        // 3 met no trigger.
        QVERIFY(changes().isEmpty());
        // Rows 1 and 3 remain; row 2 was rolled back.
        QCOMPARE(f->scalar(QStringLiteral("select count(*) from sale_order")).toInt(), 2);
    }

    // The counterpart of the rolled-back creation: a drop undone by rollback must leave the
    // trigger listed again.
    void failedDropKeepsTheTrigger()
    {
        f->session->execute(QLatin1String(kMended));
        f->session->beginTransaction();
        f->session->execute(QLatin1String(kDrop));
        f->session->rollback();
        QCOMPARE(f->rows(QStringLiteral("select name from sysobjects where type = 'TR'")), QStringList{"tr_sale_order"});
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("statement");
        // A fragment that the error text has to contain, not the whole text.
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown table") << "exec cp_create_trigger 'nothing','a',' a.a=b.a',' ''1=1'' '"
                                       << "Table 'nothing' does not exist";
        // The first key name is valid, so the check has to go through the list and report the name
        // that is wrong.
        QTest::newRow("key not a column") << "exec cp_create_trigger 'sale_order','bill_no,nothing',' a.bill_no=b.bill_no',"
                                             "' ''1=1'' '"
                                          << "Key column 'nothing' is not a column of table 'sale_order'";
        // The expression becomes part of the trigger, so a semicolon followed by another statement
        // must be refused.
        QTest::newRow("statement in W") << "exec cp_create_trigger 'sale_order','bill_no',' a.bill_no=b.bill_no',"
                                           "' ''1=1''; delete from sale_order '"
                                        << "must be a single expression";
        QTest::newRow("comment in W") << "exec cp_create_trigger 'sale_order','bill_no',' a.bill_no=b.bill_no',"
                                         "' ''1=1'' -- x'"
                                      << "may not contain comments";
        QTest::newRow("subquery in W") << "exec cp_create_trigger 'sale_order','bill_no',' a.bill_no=b.bill_no',"
                                          "' (select max(shop_code) from sale_order) '"
                                       << "may not use 'select'";
        QTest::newRow("unknown column in W") << "exec cp_create_trigger 'sale_order','bill_no',' a.bill_no=b.bill_no',"
                                                "' ''k=''+m.nothing '"
                                             << "Invalid column name 'nothing'";
        // The key join is held to the same rule as the key expression.
        QTest::newRow("statement in J") << "exec cp_create_trigger 'sale_order','bill_no',' a.bill_no=b.bill_no; drop table x',"
                                           "' ''1=1'' '"
                                        << "must be a single expression";
        // A template in which the fourth argument alone varies. Its values stand inside a quoted
        // argument, so their quotes are written doubled.
        const QString w = QStringLiteral("exec cp_create_trigger 'sale_order','bill_no',' a.bill_no=b.bill_no','%1'");
        // After the doubled quotes are read, m. is followed by the literal 'shop_code' where a
        // column name is needed. The message quotes both pieces together.
        QTest::newRow("literal after m.") << w.arg("''k=''+m.''shop_code''") << "may not use 'm.'shop_code''";
        QTest::newRow("nothing after m.") << w.arg("''k=''+m.") << "may not use 'm.'";
        QTest::newRow("name after a column") << w.arg("''k=''+m.shop_code.x") << "may not use 'm.shop_code.'";
        // x is not an alias the expression may use, so it is refused before shop_code is looked
        // at.
        QTest::newRow("dot without an alias") << w.arg("''k=''+x.shop_code") << "may not use 'x'";
        // Unicode counts this character as a digit and the full-width m further down as a letter,
        // so a check by character class alone would accept them.
        QTest::newRow("full-width digit") << w.arg("''k=''+convert(varchar(10),m.bill_no + ３)") << "may not use '３'";
        QTest::newRow("full-width comma") << w.arg("''k=''+convert(varchar(10)，m.bill_no)") << "may not use '，'";
        QTest::newRow("full-width alias") << w.arg("''k=''+ｍ.shop_code") << "may not use 'ｍ'";
        QTest::newRow("other punctuation") << w.arg("''k=''+m.shop_code & 1") << "may not use '&'";
        // The beginning of this message tells the key join from the key expression, which
        // otherwise share the wording.
        QTest::newRow("literal after a. in J")
            << "exec cp_create_trigger 'sale_order','bill_no',' a.''bill_no''=b.bill_no',' ''1=1'' '"
            << "The key join may not use 'a.'bill_no''";
        QTest::newRow("unknown column in J")
            << "exec cp_create_trigger 'sale_order','bill_no',' a.bill_no=b.nothing',' ''1=1'' '"
            << "Invalid column name 'nothing'";
        // Two arguments are given where four are needed.
        QTest::newRow("argument count") << "exec cp_create_trigger 'sale_order','bill_no'" << "expects 4 arguments";
        // Arguments must be plain values: the concatenation would give an existing table name, but
        // it is refused all the same.
        QTest::newRow("expression argument") << "exec cp_create_trigger 'sale'+'_order','bill_no','',''"
                                             << "as a procedure argument";
        QTest::newRow("unknown procedure") << "exec cp_nothing 'a'" << "Could not find stored procedure 'cp_nothing'";
    }

    void refusals()
    {
        QFETCH(QString, statement);
        QFETCH(QString, message);
        try {
            f->session->execute(statement);
            // Reached when the statement was accepted, which is the failure this test looks for.
            QFAIL("no error");
        } catch (const EDatabaseError &e) {
            QVERIFY2(e.Message().contains(message), qPrintable(e.Message()));
        }
        // A refused statement must not leave a trigger behind, so the checks have to come before
        // the creation or the creation has to be undone.
        QVERIFY(f->rows(QStringLiteral("select name from sysobjects where type = 'TR'")).isEmpty());
    }

    // The procedure reads the key list as the window and the delivery agent
    // read it (comma-text rules): an update of a key column records the
    // delete of the old key, one of any other column does not.
    void keyListsReadAsTheWindowReadsThem_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        // Read as two names, bill_no and shop_code, although there is no comma.
        QTest::newRow("a blank ends a name") << "bill_no shop_code" << "";
        QTest::newRow("blanks around names") << " bill_no , shop_code " << "";
        QTest::newRow("quoted names") << "\"bill_no\",\"shop_code\"" << "";
        // Quotes keep the comma inside the name, so this is one name and sale_order has no such
        // column.
        QTest::newRow("a comma inside quotes") << "\"bill_no,shop_code\""
                                               << "Key column 'bill_no,shop_code' is not a column of table 'sale_order'.";
        // An empty place between commas is an error and is not skipped; the same holds after the
        // last comma.
        QTest::newRow("two commas") << "bill_no,,shop_code" << "The key list of table 'sale_order' holds an empty column name.";
        QTest::newRow("a trailing comma") << "bill_no,shop_code," << "The key list of table 'sale_order' holds an empty column name.";
        // A list of blanks holds no names at all, which has a message of its own.
        QTest::newRow("blanks only") << " \t " << "The key list of table 'sale_order' names no column.";
    }

    void keyListsReadAsTheWindowReadsThem()
    {
        QFETCH(QString, keys);
        QFETCH(QString, refusal);
        // Joins the two columns without a separator: bill_no 1 and shop_code S1 give k=1S1. The
        // text already carries its outer quotes, so it fills %2 as a complete argument.
        const QString w = QStringLiteral("' ''k=''+convert(varchar(10),m.bill_no)+m.shop_code'");
        const QString create = QStringLiteral("exec cp_create_trigger 'sale_order','%1',' a.bill_no=b.bill_no',%2")
                                   .arg(QString(keys).replace(u'\'', QLatin1String("''")), w);
        try {
            f->session->execute(create);
            // Reached when the procedure accepted the list; a row that expects a refusal fails
            // here.
            QVERIFY2(refusal.isEmpty(), "accepted");
        } catch (const EDatabaseError &e) {
            // Also catches the reverse case: an error in a row with an empty refusal does not
            // equal the empty text.
            QCOMPARE(e.Message(), refusal);
            // Without a trigger there is nothing to record, so the rest applies to accepted lists.
            return;
        }
        f->session->execute(QStringLiteral("insert into sale_order values (1, '2009-05-01', 'S1', 0)\n"
                                           "update sale_order set shop_code = 'S2'\n"
                                           "update sale_order set total = 5"));
        QCOMPARE(changes(), (QStringList{"I|k=1S1", "D|k=1S1", "U|k=1S2", "U|k=1S2"}));
    }

    // Column names that the library writes after m.: bracketed reserved
    // words and names in Chinese.
    void keyExpressionNamesColumns()
    {
        f->session->execute(QStringLiteral("create table goods (编码 varchar(10) not null primary key, [order] int null)"));
        // The brackets appear twice for different reasons: in the text they become part of the
        // recorded condition, and after m. they let the reserved word be read as a column.
        QString w = QStringLiteral("'编码='''+replace(m.编码,'''','''''')+''' and [order]='+convert(varchar(40),m.[order])");
        w.replace(u'\'', QLatin1String("''"));
        // The join names both columns while the key list names one, so bracketed and Chinese names
        // are tried after a. and b. too.
        f->session->execute(QStringLiteral("exec cp_create_trigger 'goods','编码',' a.编码=b.编码 and a.[order]=b.[order]','%1'")
                                .arg(w));
        f->session->execute(QStringLiteral("insert into goods values ('A''1', 7)"));
        // The stored code is A'1 with one quote; the recorded condition doubles it. The number 7
        // stands without quotes.
        QCOMPARE(changes(), QStringList{"I|编码='A''1' and [order]=7"});
    }

    void systemLog()
    {
        // Mixes a literal marked N with unmarked ones, all of which must keep their Chinese text.
        // The doubled quote in the last argument is stored as one, giving PC'01.
        f->session->execute(QStringLiteral("exec cp_system_log 'admin', N'管理员', '总部复制管理', '退出', 'PC''01'"));
        QCOMPARE(f->rows(QStringLiteral("select usercode, username, caption, action, computer from sys_log")),
                 QStringList{"admin|管理员|总部复制管理|退出|PC'01"});
        QCOMPARE(f->scalar(QStringLiteral("select log_time from sys_log")).typeId(), QMetaType::QDateTime);
    }

    void registeredProcedure()
    {
        // The callback answers with its first argument and the database of the call, so the test
        // can see which database the server handed to it.
        Server::registerProcedure(QStringLiteral("cp_echo"), [](Server::ProcedureCall &call) {
            call.result.messages << call.args.value(0).toString() + u'@' + call.database;
        });
        Server::Session session(f->dir.path(), QStringLiteral("znsys"));
        // The session works in znsys but the name says zndata, and the call must receive the
        // database from the name: the expected message is x@zndata.
        const BatchResult r = session.execute(QStringLiteral("exec zndata.dbo.cp_echo ?"), {QStringLiteral("x")});
        QCOMPARE(r.messages, QStringList{"x@zndata"});
        // A procedure registered from C++ has to be listed in sysobjects with type P, here as seen
        // from the znsys session.
        QCOMPARE(session.execute(QStringLiteral("select type from sysobjects where name = 'cp_echo'")).resultSets.first().value(0, 0).toString(),
                 QStringLiteral("P"));
    }
};

QTEST_GUILESS_MAIN(TstProcedures)
#include "tst_procedures.moc"
