/*
 * Compares the SQL text built for capture triggers with expected text, character by character and
 * without a server. The pieces are tested first alone, then put together: the join and name list
 * of the key, the condition that identifies a row, and the statements that create and drop a
 * trigger. The rest covers the query for column details, whose form depends on the server version.
 * Blanks and carriage returns in the expected strings are part of the comparison.
 */
#include "platform/core/exception.h"
#include "capture/triggerstatements.h"
#include "platform/core/sqlnames.h"

#include <QTest>

using namespace TriggerSql;

// Lets the enum travel through a test data column and QFETCH; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(TriggerSql::Catalog)

class TriggerStatementsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots by itself and pairs a test with its rows by the _data suffix, so
    // both names must change together.
    void buildsJoinAndNameList_data();
    void buildsJoinAndNameList();
    void buildsWorkedExample();
    void buildsConditionPieces_data();
    void buildsConditionPieces();
    void choosesProcedure_data();
    void choosesProcedure();
    void buildsDropStatement_data();
    void buildsDropStatement();
    void choosesCatalogueFromVersion_data();
    void choosesCatalogueFromVersion();
    void refusesVersionText_data();
    void refusesVersionText();
    void columnQueryOfEachCatalogue();
    void columnQueryNeedsAName();
};

void TriggerStatementsTest::buildsJoinAndNameList_data()
{
    // A name is written in two ways: as an identifier in the join, bracketed where needed with ]
    // doubled, and as a string literal in the list, with the quote doubled. So o'k becomes [o'k]
    // in one and 'o''k' in the other.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("join");
    QTest::addColumn<QString>("nameList");
    QTest::newRow("one key") << QStringList{"k"} << " a.k=b.k" << "'k'";
    QTest::newRow("two keys") << QStringList{"bill_no", "shop_code"}
                              << " a.bill_no=b.bill_no and a.shop_code=b.shop_code"
                              << "'bill_no','shop_code'";
    QTest::newRow("quote in name") << QStringList{"o'k"} << " a.[o'k]=b.[o'k]" << "'o''k'";
    QTest::newRow("bracket in name") << QStringList{"a]b"} << " a.[a]]b]=b.[a]]b]" << "'a]b'";
    QTest::newRow("reserved word") << QStringList{"order"} << " a.[order]=b.[order]" << "'order'";
    // Reserved words are recognised in any case, and their spelling is kept.
    QTest::newRow("reserved words, any case") << QStringList{"Desc", "top", "LEFT"}
                                              << " a.[Desc]=b.[Desc] and a.[top]=b.[top] and a.[LEFT]=b.[LEFT]"
                                              << "'Desc','top','LEFT'";
    // Letters outside ASCII need no brackets.
    QTest::newRow("chinese name") << QStringList{"单号"} << " a.单号=b.单号" << "'单号'";
    QTest::newRow("no names") << QStringList{} << "" << "";
}

void TriggerStatementsTest::buildsJoinAndNameList()
{
    QFETCH(QStringList, names);
    QFETCH(QString, join);
    QFETCH(QString, nameList);
    QCOMPARE(keyJoin(names), join);
    QCOMPARE(keyNameList(names), nameList);
}

void TriggerStatementsTest::buildsWorkedExample()
{
    const QStringList names = Sql::splitKeyList("bill_no,bill_date,shop_code");
    // One column of each main kind: a bare number, a quoted date, and quoted text whose own quotes
    // are doubled.
    const QString condition = keyCondition(
        {{"bill_no", "int"}, {"bill_date", "datetime"}, {"shop_code", "varchar"}});
    const QString statement = createStatement("sale_order", "bill_no,bill_date,shop_code",
                                              keyJoin(names), condition);
    // The join is passed plain and quoted by createStatement, while the condition arrives as a
    // finished literal. With its outer quoting removed, the condition is an expression that yields
    // a row's filter: bill_no 7 starts it as " 1=1  and bill_no=7", and shop_code O'K ends it as
    // shop_code='O''K'.
    QCOMPARE(statement,
             QString("exec cp_create_trigger 'sale_order','bill_no,bill_date,shop_code',' "
                     "a.bill_no=b.bill_no and a.bill_date=b.bill_date and a.shop_code=b.shop_code',"
                     "' '' 1=1 ''+'' and ''+ ''bill_no=''+convert(varchar(40),m.bill_no)+'' and ''+ "
                     "''bill_date=''''''+convert(varchar(23),m.bill_date,126)+''''''''+'' and ''+ "
                     "''shop_code=''''''+replace(m.shop_code,'''''''','''''''''''')+'''''''' '"));
    QCOMPARE(columnQueryLines(names).last(),
             QString(" and syscolumns.name in ('bill_no','bill_date','shop_code')"));
}

void TriggerStatementsTest::buildsConditionPieces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("condition");
    // The form for text: replace() doubles the quotes inside the value, and the runs of quotes
    // around it are one quote each after two levels of unquoting.
    const QString quoted = "' '' 1=1 ''+'' and ''+ ''%1=''''''+replace(m.%1,'''''''','''''''''''')+'''''''' '";
    // Numbers are converted without quotes around the value.
    for (const char *type : {"tinyint", "smallint", "int", "real", "float", "bit", "decimal",
                             "numeric", "bigint"}) {
        QTest::newRow(type) << "k" << type
                            << "' '' 1=1 ''+'' and ''+ ''k=''+convert(varchar(40),m.k) '";
    }
    // Style 2 keeps four decimals. The default style would round 12.3456 to 12.35, and the
    // condition would then miss the row.
    for (const char *type : {"money", "smallmoney"}) {
        QTest::newRow(type) << "k" << type
                            << "' '' 1=1 ''+'' and ''+ ''k=''+convert(varchar(40),m.k,2) '";
    }
    // Style 126 is the ISO form, independent of the server's language settings; 23 characters hold
    // it down to milliseconds, as in 2024-01-02T03:04:05.678.
    for (const char *type : {"datetime", "smalldatetime"}) {
        QTest::newRow(type) << "d" << type
                            << "' '' 1=1 ''+'' and ''+ ''d=''''''+convert(varchar(23),m.d,126)+'''''''' '";
    }
    // Any other type gets the text form. Type names are matched by case, so INT and Money land
    // here as well.
    for (const char *type : {"varchar", "nvarchar", "char", "uniqueidentifier", "INT", "Money"})
        QTest::newRow(type) << "s" << type << quoted.arg("s");
    // The name stands at two depths: inside a nested literal, where its quote is written four
    // times, and in the column reference, where it is written twice.
    QTest::newRow("quote in column name")
        << "o'k" << "int" << "' '' 1=1 ''+'' and ''+ ''[o''''k]=''+convert(varchar(40),m.[o''k]) '";
}

void TriggerStatementsTest::buildsConditionPieces()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, condition);
    QCOMPARE(keyCondition({{name, type}}), condition);
}

void TriggerStatementsTest::choosesProcedure_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("start");
    QTest::newRow("plain") << "sale_order" << "exec cp_create_trigger 'sale_order',";
    QTest::newRow("bmstock") << "bmstock" << "exec cp_create_trigger_bmstock 'bmstock',";
    // Blanks are ignored when the procedure is chosen, but the argument keeps them.
    QTest::newRow("bmstock with blanks") << " bmstock\t" << "exec cp_create_trigger_bmstock ' bmstock\t',";
    // The choice depends on case: capitals get the general procedure.
    QTest::newRow("bmstock in capitals") << "BMSTOCK" << "exec cp_create_trigger 'BMSTOCK',";
    QTest::newRow("stock_detail") << "stock_detail" << "exec cp_create_trigger_stock_detail 'stock_detail',";
    QTest::newRow("quote in name") << "a'b" << "exec cp_create_trigger 'a''b',";
}

void TriggerStatementsTest::choosesProcedure()
{
    QFETCH(QString, table);
    QFETCH(QString, start);
    // No columns leave just the 1=1 term, so the end of the statement is the same for every row
    // here.
    const QString statement = createStatement(table, "k", keyJoin({"k"}), keyCondition({}));
    QVERIFY2(statement.startsWith(start), qPrintable(statement));
    QVERIFY(statement.endsWith(",'k',' a.k=b.k',' '' 1=1 '' '"));
}

void TriggerStatementsTest::buildsDropStatement_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("statement");
    // The trigger's name is tr_ followed by the table's name.
    QTest::newRow("worked example")
        << "sale_order"
        << "IF OBJECT_ID('dbo.tr_sale_order') IS NOT NULL BEGIN \r DROP TRIGGER dbo.tr_sale_order end";
    // The prefix goes inside the brackets. The quote is doubled only within OBJECT_ID, where the
    // name is part of a string literal; in DROP TRIGGER it stays single.
    QTest::newRow("quote and semicolon are delimited")
        << "x';drop table y--"
        << "IF OBJECT_ID('dbo.[tr_x'';drop table y--]') IS NOT NULL BEGIN \r DROP TRIGGER dbo.[tr_x';drop table y--] end";
}

void TriggerStatementsTest::buildsDropStatement()
{
    QFETCH(QString, table);
    QFETCH(QString, statement);
    QCOMPARE(dropStatement(table), statement);
}

void TriggerStatementsTest::choosesCatalogueFromVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<Catalog>("catalog");
    // The major number decides: below 9 the older catalogue, from 9 on the views. It has to be
    // compared as a number, since as text "10" and "16" would sort before "9".
    QTest::newRow("7.0") << "7.00.623" << Catalog::SqlServer2000;
    QTest::newRow("2000 SP4") << "8.00.2039" << Catalog::SqlServer2000;
    QTest::newRow("2005") << "9.00.1399.06" << Catalog::CompatibilityViews;
    QTest::newRow("2008 R2") << "10.50.1600.1" << Catalog::CompatibilityViews;
    QTest::newRow("2022") << "16.0.1000.6" << Catalog::CompatibilityViews;
    QTest::newRow("padded") << " 8.00.194 " << Catalog::SqlServer2000;
}

void TriggerStatementsTest::choosesCatalogueFromVersion()
{
    QFETCH(QString, version);
    QFETCH(Catalog, catalog);
    QCOMPARE(catalogForVersion(version), catalog);
}

void TriggerStatementsTest::refusesVersionText_data()
{
    QTest::addColumn<QString>("version");
    // A version without a leading number must raise an error instead of falling back to one of the
    // catalogues.
    QTest::newRow("empty (NULL)") << "";
    QTest::newRow("words") << "Microsoft SQL Server";
}

void TriggerStatementsTest::refusesVersionText()
{
    QFETCH(QString, version);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, catalogForVersion(version));
}

void TriggerStatementsTest::columnQueryOfEachCatalogue()
{
    const QStringList old = columnQueryLines({"k"}, Catalog::SqlServer2000);
    const QStringList views = columnQueryLines({"k"}, Catalog::CompatibilityViews);
    // The size is checked first, because the comparisons below go by index and cover exactly these
    // six lines.
    QCOMPARE(old.size(), 6);
    QCOMPARE(old.at(2), QString(" sysproperties ON syscolumns.id = sysproperties.id AND syscolumns.colid = "
                                "sysproperties.smallid LEFT OUTER JOIN "));
    // Only this line differs between the catalogues. Class 1 limits the extended properties to
    // those of objects and columns, as ids of other classes could coincide.
    QCOMPARE(views.at(2), QString(" sys.extended_properties AS ep ON ep.class = 1 AND syscolumns.id = ep.major_id "
                                  "AND syscolumns.colid = ep.minor_id LEFT OUTER JOIN "));
    for (int line : {0, 1, 3, 4, 5})
        QCOMPARE(views.at(line), old.at(line));
    // Without a second argument the older catalogue is used.
    QCOMPARE(columnQueryLines({"k"}), old);
}

void TriggerStatementsTest::columnQueryNeedsAName()
{
    // An empty list would end the query in "in ()", which is not valid SQL, so both catalogues
    // refuse it.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, columnQueryLines({}, Catalog::SqlServer2000));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, columnQueryLines({}, Catalog::CompatibilityViews));
}

// No application object is created, as the tests only build strings. The moc file is included
// below because the class is declared in this source file.
QTEST_APPLESS_MAIN(TriggerStatementsTest)
#include "tst_triggerstatements.moc"
