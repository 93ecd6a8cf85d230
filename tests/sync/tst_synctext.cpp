// Reading back the key conditions that capture triggers record, and site
// connection strings.

#include "sync/keycondition.h"
#include "sync/siteconnection.h"
#include "sync/siteidentity.h"
#include "sync/targetwriter.h"

#include "platform/core/connectionstring.h"
#include "platform/core/exception.h"

#include <QTest>

// Checks the text handling of the sync code without opening a database: key conditions are parsed,
// refused, hashed and turned back into SQL, and connection strings are checked, resolved, compared
// and completed. Nearly every test is a pair, a _data function that fills a table of inputs and
// expected results and a function of the same name that Qt Test runs once per row. The rows share
// no state; the one test that sets environment variables unsets them again.
class TstSyncText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyCondition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        // An empty list stands for a refusal, so an accepted condition here must yield at least
        // one value.
        QTest::addColumn<QVariantList>("values"); // empty: refused
        const QStringList one{"self_code"};
        const QStringList three{"bill_no", "bill_date", "shop_code"};
        QTest::newRow("trigger form") << " 1=1  and self_code='100001'" << one << QVariantList{"100001"};
        QTest::newRow("doubled quote") << " 1=1  and self_code='a''b'" << one << QVariantList{"a'b"};
        // Splitting the text at "and" before reading the literals would break this value in two.
        QTest::newRow("and inside a literal") << "self_code=' and x=1'" << one << QVariantList{" and x=1"};
        QTest::newRow("unicode literal") << "self_code=N'商品'" << one << QVariantList{"商品"};
        // The text names shop_code first, but values come back in the order of the key list: 12,
        // the date, then 001. Whoever pairs columns with values relies on that order.
        QTest::newRow("order of the key list")
            << " 1=1  and shop_code='001' and bill_no=12 and bill_date='2009-05-01 00:00:00.000'" << three
            << QVariantList{12LL, "2009-05-01 00:00:00.000", "001"};
        // Column names match without regard to case, and the result carries the key list's
        // spelling, not that of the text.
        QTest::newRow("column case") << "SELF_CODE='x'" << one << QVariantList{"x"};
        QTest::newRow("negative number") << "bill_no=-3" << QStringList{"bill_no"} << QVariantList{-3LL};
        // Text left over after the last value refuses the whole condition; it is not cut off and
        // the rest used.
        QTest::newRow("statement after the key") << "self_code='x'; drop table spzlk" << one << QVariantList{};
        QTest::newRow("or") << "self_code='x' or 1=1" << one << QVariantList{};
        QTest::newRow("not a key column") << "sp_name='x'" << one << QVariantList{};
        QTest::newRow("key twice") << "self_code='x' and self_code='y'" << one << QVariantList{};
        // All three keys are required, since a condition on part of a key could match several
        // rows.
        QTest::newRow("key missing") << "bill_no=1" << three << QVariantList{};
        QTest::newRow("unclosed literal") << "self_code='x" << one << QVariantList{};
        QTest::newRow("subquery") << "self_code=(select max(self_code) from spzlk)" << one << QVariantList{};
        QTest::newRow("comment") << "self_code='x' --" << one << QVariantList{};
        QTest::newRow("empty") << "" << one << QVariantList{};
        QTest::newRow("only 1=1") << " 1=1 " << one << QVariantList{};
    }

    void keyCondition()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        QFETCH(QVariantList, values);
        if (values.isEmpty()) {
            // The exception is the only sign of a refusal; the wording is checked in
            // keyConditionRefusals.
            QVERIFY_THROWS_EXCEPTION(Exception, Sync::parseKeyCondition(text, keys));
            return;
        }
        const Sync::KeyCondition key = Sync::parseKeyCondition(text, keys);
        QCOMPARE(key.values, values);
        QCOMPARE(key.columns, keys);
    }

    // Literal shapes the capture triggers produce, and the type each value
    // travels as: the server compares a key by its value's type.
    void keyConditionLiterals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QVariantList>("values");
        const QStringList one{"self_code"};
        const QStringList two{"bill_no", "shop_code"};
        // A list holding one empty string, not an empty list: '' is a value like any other.
        QTest::newRow("empty literal") << "self_code=''" << one << QVariantList{QString()};
        // The outer quotes delimit the literal and the two inside stand for one quote.
        QTest::newRow("only a quote") << "self_code=''''" << one << QVariantList{"'"};
        QTest::newRow("quote at both ends") << "self_code='''x'''" << one << QVariantList{"'x'"};
        // Each doubled quote keeps the literal open, so the "and" and the "=" belong to the first
        // value, and the second condition starts after the single quote behind the 1.
        QTest::newRow("quotes beside and") << "self_code='a'' and b=''1' and bill_no=2"
                                           << QStringList{"self_code", "bill_no"} << QVariantList{"a' and b='1", 2LL};
        QTest::newRow("chinese with quote") << " 1=1  and self_code='商''品 个'" << one << QVariantList{"商'品 个"};
        QTest::newRow("lower-case n prefix") << "self_code=n'个'" << one << QVariantList{"个"};
        // Blanks inside the quotes are part of the value; the one after the closing quote is not.
        QTest::newRow("trailing blanks kept") << "self_code='x  ' " << one << QVariantList{"x  "};
        // A date stays the text the trigger wrote and is not turned into a date value.
        QTest::newRow("date") << "bill_no=7 and shop_code='2009-05-01 13:04:05.120'" << two
                              << QVariantList{7LL, "2009-05-01 13:04:05.120"};
        QTest::newRow("decimal") << "bill_no=12.50 and shop_code='1'" << two << QVariantList{12.5, "1"};
        QTest::newRow("leading point") << "bill_no=.5 and shop_code='1'" << two << QVariantList{0.5, "1"};
        QTest::newRow("plus sign") << "bill_no=+7 and shop_code='1'" << two << QVariantList{7LL, "1"};
        // Ten digits before the point and five after make fifteen, the most that a double is sure
        // to hold exactly as written. One digit more is refused, see keyConditionRefusals.
        QTest::newRow("fifteen digits") << "bill_no=1234567890.12345 and shop_code='1'" << two
                                        << QVariantList{1234567890.12345, "1"};
        // Twenty-one digits are written, but the trailing zeros add nothing to the value, so they
        // do not count towards the limit.
        QTest::newRow("trailing zeros of a fraction") << "bill_no=1.50000000000000000000 and shop_code='1'" << two
                                                      << QVariantList{1.5, "1"};
        // Tabs, line breaks and blanks may surround each part, inside 1=1 too, and "and" is read
        // in either case.
        QTest::newRow("blanks everywhere") << "\t1 = 1\n and  bill_no = 3 AND shop_code = '9' " << two
                                           << QVariantList{3LL, "9"};
        QTest::newRow("bracketed names") << "[bill_no]=1 and [shop_code]='2'" << two << QVariantList{1LL, "2"};
        QTest::newRow("bracketed chinese name") << "[编码]='x'" << QStringList{"编码"} << QVariantList{"x"};
        QTest::newRow("unbracketed chinese name") << "编码='x'" << QStringList{"编码"} << QVariantList{"x"};
    }

    void keyConditionLiterals()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        QFETCH(QVariantList, values);
        const Sync::KeyCondition key = Sync::parseKeyCondition(text, keys);
        QCOMPARE(key.columns, keys);
        // Sizes come first because at(i) in the loop must stay within both lists.
        QCOMPARE(key.values.size(), values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            // QVariant compares numbers by value, so an integer 2 would equal a double 2.0; the
            // type has to be checked separately.
            QCOMPARE(key.values.at(i).metaType(), values.at(i).metaType());
            QCOMPARE(key.values.at(i), values.at(i));
        }
    }

    // A refused condition is recorded with its reason: the reason names
    // what was expected and where.
    void keyConditionRefusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        // Offsets count characters from zero in the whole text, leading blanks included.
        QTest::addColumn<QString>("reason");
        const QStringList one{"self_code"};
        // The literal ends at offset 12, and "andy" at 13 is not the word "and", because a letter
        // follows directly.
        QTest::newRow("word glued to and") << "self_code='x'andy" << one << "and expected at offset 13";
        QTest::newRow("unclosed name") << "[self_code='x'" << one << "the end of a name expected at offset 0";
        // The last two quotes read as one quote inside the value, so the literal never closes. The
        // offset is that of its opening quote, not of the end of the text.
        QTest::newRow("unclosed literal") << "self_code='x''" << one << "the end of a literal expected at offset 10";
        QTest::newRow("no literal") << "self_code=" << one << "a literal expected at offset 10";
        QTest::newRow("sign only") << "self_code=-" << one << "a literal expected at offset 11";
        QTest::newRow("no equals") << "self_code 'x'" << one << "'=' expected at offset 10";
        // The name is judged once it has been read, so the offset lies just behind its seven
        // letters.
        QTest::newRow("other column") << "sp_name='x'" << one << "a key column (not sp_name) expected at offset 7";
        // The second name spans offsets 18 to 26, hence 27. The match ignores case, but the
        // message shows the name as the text spells it.
        QTest::newRow("twice") << "self_code='x' and SELF_CODE='y'" << one
                               << "each key column once (SELF_CODE twice) expected at offset 27";
        // A missing key shows only when the text is used up, so the offset is the text's length,
        // 9.
        QTest::newRow("missing") << "bill_no=1" << QStringList{"bill_no", "shop_code"}
                                 << "every key column (bill_no, shop_code) expected at offset 9";
        QTest::newRow("half of 1=1") << " 1= and self_code='x'" << one << "1=1 expected at offset 4";
        QTest::newRow("1=1 then a name") << "1=1 self_code='x'" << one << "and expected at offset 4";
        QTest::newRow("no name") << "='x'" << one << "a column name expected at offset 0";
        // Read as a double, these would find another row or none.
        QTest::newRow("whole number past 64 bits")
            << "bill_no=99999999999999999999" << QStringList{"bill_no"}
            << "a number that can be read exactly (not 99999999999999999999) expected at offset 8";
        // Sixteen digits, one more than allowed; the sign is not counted, but the offset points at
        // it.
        QTest::newRow("more than fifteen digits")
            << "bill_no=-1234567890.123456" << QStringList{"bill_no"}
            << "a number that can be read exactly (not -1234567890.123456) expected at offset 8";
    }

    void keyConditionRefusals()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        QFETCH(QString, reason);
        try {
            Sync::parseKeyCondition(text, keys);
            // Reached only if the parser threw nothing.
            QFAIL("accepted");
        } catch (const Exception &e) {
            // The two-argument arg() fills both places in one pass, so a percent sign in the text
            // is not taken for a place marker.
            QCOMPARE(e.Message(), QStringLiteral("Unreadable key condition \"%1\": %2.").arg(text, reason));
        }
    }

    // Two keys that a server might take for the same row must share the
    // hash that a batch's repeated keys are found by, whatever path the
    // hash takes (plain ASCII, numbers, other text).
    void foldedKeyHash_data()
    {
        QTest::addColumn<QVariant>("first");
        QTest::addColumn<QVariant>("second");
        QTest::addColumn<bool>("same");
        QTest::newRow("case") << QVariant("B0001") << QVariant("b0001") << true;
        // Blanks and punctuation drop out, leaving "abc" on both sides.
        QTest::newRow("blanks and punctuation") << QVariant("a-b c") << QVariant("abc ") << true;
        QTest::newRow("ascii against full width") << QVariant("ab1") << QVariant("ａｂ１") << true;
        QTest::newRow("accent") << QVariant("cafe") << QVariant("café") << true;
        QTest::newRow("kana type") << QVariant("アイ") << QVariant("あい") << true;
        // A key may arrive as text from one source and as a number from another; both must land on
        // the same hash, or the repeat would be missed.
        QTest::newRow("number text against integer") << QVariant("12") << QVariant(12LL) << true;
        QTest::newRow("number by value") << QVariant(" 12.0") << QVariant("12") << true;
        // Dropping the brackets turns this text into a number, so the text path and the number
        // path have to agree.
        QTest::newRow("bracketed number against number") << QVariant("(12)") << QVariant("12") << true;
        QTest::newRow("chinese") << QVariant("商品1") << QVariant("商品1") << true;
        // These pairs are known to hash apart. In general two different keys may share a hash, so
        // an equal hash alone does not prove equal keys.
        QTest::newRow("different letters") << QVariant("B0001") << QVariant("B0002") << false;
        QTest::newRow("different numbers") << QVariant("12") << QVariant("12.5") << false;
        QTest::newRow("different chinese") << QVariant("商品1") << QVariant("商品2") << false;
    }

    void foldedKeyHash()
    {
        QFETCH(QVariant, first);
        QFETCH(QVariant, second);
        QFETCH(bool, same);
        const QStringList keys{"k"};
        const Sync::KeyCondition a{keys, {first}};
        const Sync::KeyCondition b{keys, {second}};
        // The table names differ in case on purpose: the table name is folded as well as the
        // values.
        QCOMPARE(Sync::foldedKey("Spzlk", a) == Sync::foldedKey("spzlk", b), same);
        QCOMPARE(Sync::foldedKeyHash("Spzlk", a) == Sync::foldedKeyHash("spzlk", b), same);
        // The same key in two tables must not count as a repeat, so the table is part of the hash.
        QVERIFY(Sync::foldedKeyHash("spzlk", a) != Sync::foldedKeyHash("supplier", a));
    }

    void whereClauseDelimitsNames()
    {
        // Inside brackets ]] stands for one ], so the column is a]b. The clause has to double it
        // again, and the value stays out of the text as a parameter mark.
        const Sync::KeyCondition key = Sync::parseKeyCondition("[a]]b]='1'", {"a]b"});
        QCOMPARE(key.whereClause(), QStringLiteral("[a]]b] = ?"));
    }

    // The delivery reads a key list as the capture trigger does, so that
    // both name the same key columns.
    void keyList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("blanks around names") << " bill_no , shop_code " << QStringList{"bill_no", "shop_code"};
        // The double quotes are removed, and the blank between them does not end the name.
        QTest::newRow("a quoted name with a blank") << "\"bill no\",shop_code" << QStringList{"bill no", "shop_code"};
        // Outside quotes a blank separates names just as a comma does.
        QTest::newRow("a blank ends a name") << "bill_no shop_code" << QStringList{"bill_no", "shop_code"};
        QTest::newRow("empty names left out") << "bill_no,,shop_code," << QStringList{"bill_no", "shop_code"};
        // An empty list gives no keys, not one empty name.
        QTest::newRow("nothing") << "" << QStringList{};
    }

    void keyList()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, keys);
        QCOMPARE(Sync::splitKeyList(list), keys);
    }

    // A site's connection string names its password only through the
    // site's own variable, and holds no other password and no other
    // variable, read as the ODBC driver manager reads the string.
    void passwords_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("variable") << "Provider=ODBC;Driver={ODBC Driver 18 for SQL Server};UID=hq;PWD=${HQ_SITE_001_PWD}" << true;
        // The outer braces are ODBC quoting and the inner ones belong to the variable, so the
        // value is still the variable alone.
        QTest::newRow("variable in braces") << "Provider=ODBC;UID=hq;PWD={${HQ_SITE_001_PWD}}" << true;
        QTest::newRow("embedded") << "Provider=Embedded;Data Source=sites/001;Initial Catalog=zndata" << true;
        QTest::newRow("literal PWD") << "Provider=ODBC;UID=hq;PWD=secret" << false;
        QTest::newRow("literal Password") << "Provider=ODBC;UID=hq;Password={secret}" << false;
        // The variable must be the whole password; with an x before it, part of the password would
        // stand in the string.
        QTest::newRow("variable and more") << "Provider=ODBC;PWD=x${HQ_SITE_001_PWD}" << false;
        // A double quote does not protect a semicolon in an ODBC string. The Database value ends
        // at "x and PWD=secret is an item of its own.
        QTest::newRow("a password behind a double quote")
            << "Provider=ODBC;Database=\"x;PWD=secret\";UID=hq" << false;
        // Blanks around a key and its case do not hide a password item.
        QTest::newRow("blanks around the key") << "Provider=ODBC;UID=hq; Pwd =secret" << false;
        QTest::newRow("another site's variable") << "Provider=ODBC;UID=hq;PWD=${HQ_SITE_002_PWD}" << false;
        QTest::newRow("any other variable") << "Provider=ODBC;UID=hq;PWD=${HOME}" << false;
        // Even the site's own variable is refused outside the password, since a user name is not
        // masked as a password is.
        QTest::newRow("the variable as the user") << "Provider=ODBC;UID=${HQ_SITE_001_PWD}" << false;
        QTest::newRow("a variable in the folder") << "Provider=Embedded;Data Source=/x/${SECRET}" << false;
    }

    void passwords()
    {
        QFETCH(QString, connection);
        QFETCH(bool, accepted);
        if (accepted)
            Sync::checkNoPassword("001", connection);
        else
            QVERIFY_THROWS_EXCEPTION(Exception, Sync::checkNoPassword("001", connection));
    }

    void passwordResolvesAtConnectTime()
    {
        // The password holds the characters that matter to the syntax: a semicolon, both braces
        // and a double quote.
        qputenv("HQ_SITE_001_PWD", "p;w{d}\"");
        qputenv("HQ_SITE_002_PWD", "other");
        const QString resolved = Sync::resolveConnectionString("001", "Provider=ODBC;UID=hq;PWD=${HQ_SITE_001_PWD};X=1", {});
        // The semicolon forces braces around the value, and within them only the closing brace is
        // doubled: p;w{d}" becomes {p;w{d}}"}.
        QCOMPARE(resolved, QStringLiteral("Provider=ODBC;UID=hq;PWD={p;w{d}}\"};X=1"));
        // Reading the item back must undo the quoting, or the login would use another password
        // than the variable holds.
        QCOMPARE(ConnectionString::value(resolved, QLatin1StringView("pwd")), QStringLiteral("p;w{d}\""));
        // Masking has to cover the whole braced value; stopping at its semicolon would show the
        // rest of the password.
        QCOMPARE(ConnectionString::masked(resolved), QStringLiteral("Provider=ODBC;UID=hq;PWD=***;X=1"));
        // The environment belongs to the whole process, and the next check needs this variable
        // gone.
        qunsetenv("HQ_SITE_001_PWD");
        qunsetenv("HQ_SITE_002_PWD");
        // A variable that is not set is an error; it does not become an empty password.
        QVERIFY_THROWS_EXCEPTION(Exception, Sync::resolveConnectionString("001", "Provider=ODBC;PWD=${HQ_SITE_001_PWD}", {}));
    }

    // Two connection strings reach the same database exactly when their
    // identities are equal: a port tells two servers on one host apart.
    void sameDatabase_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        const QString freetds = QStringLiteral("Provider=ODBC;Driver=FreeTDS;Server=127.0.0.1;Port=%1;UID=hq;Database=zndata");
        QTest::newRow("two ports of one host") << freetds.arg(5001) << freetds.arg(5002) << false;
        // "Server=host,port" equals separate Server and Port items, the case of the database name
        // is ignored, and the user, given on one side only, does not count.
        QTest::newRow("one port, spelt apart")
            << freetds.arg(5001) << "Provider=ODBC;Driver=FreeTDS;SERVER=127.0.0.1,5001;Database=ZNDATA" << true;
        // The tcp: prefix and the case of the host drop out, and a missing port means 1433.
        QTest::newRow("the default port") << "Provider=ODBC;Server=tcp:shop1;Database=zndata"
                                          << "Provider=ODBC;Server=SHOP1,1433;Database=zndata" << true;
        QTest::newRow("another database") << freetds.arg(5001) << "Provider=ODBC;Server=127.0.0.1;Port=5001;Database=znsys"
                                          << false;
        QTest::newRow("named instances") << "Provider=ODBC;Server=shop1\\a;Database=zndata"
                                         << "Provider=ODBC;Server=shop1\\b;Database=zndata" << false;
    }

    void sameDatabase()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        // Two strings that yielded no identity would compare equal, so an empty one must fail here
        // first.
        QVERIFY(!Sync::configuredIdentity(a, {}).isEmpty());
        QCOMPARE(Sync::configuredIdentity(a, {}) == Sync::configuredIdentity(b, {}), same);
    }

    // FreeTDS's driver reads its own Encryption item and passes over
    // Encrypt: what Encrypt asks reaches it in its words, or the site is
    // refused.
    void encryptForFreeTds_data()
    {
        QTest::addColumn<QString>("connection");
        // An empty text means that no Encryption item may appear at all.
        QTest::addColumn<QString>("encryption"); // FreeTDS's item afterwards; "!" refused
        const QString freetds = QStringLiteral("Provider=ODBC;Driver=FreeTDS;Server=shop1;Port=1433;UID=hq;");
        QTest::newRow("yes") << freetds + "Encrypt=yes" << "require";
        QTest::newRow("mandatory") << freetds + "Encrypt=Mandatory;" << "require";
        // "no" becomes "request", not "off"; "off" stays only where the string itself says so, as
        // two rows below.
        QTest::newRow("no") << freetds + "Encrypt=no" << "request";
        QTest::newRow("optional") << freetds + "Encrypt=optional" << "request";
        QTest::newRow("its own item wins") << freetds + "Encrypt=yes;Encryption=off" << "off";
        // The driver may be given as a library path, without the name FreeTDS in it.
        QTest::newRow("by the driver's file") << "Provider=ODBC;Driver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so;Encrypt=yes"
                                              << "require";
        QTest::newRow("another driver") << "Provider=ODBC;Driver={ODBC Driver 18 for SQL Server};Server=s;Encrypt=yes"
                                        << "";
        QTest::newRow("nothing asked") << freetds << "";
        // A word with no known meaning stops the connection; passed on, it would be ignored and
        // the wish for encryption lost.
        QTest::newRow("a word it cannot read") << freetds + "Encrypt=maybe" << "!";
    }

    void encryptForFreeTds()
    {
        QFETCH(QString, connection);
        QFETCH(QString, encryption);
        if (encryption == u"!") {
            QVERIFY_THROWS_EXCEPTION(Exception, Sync::resolveConnectionString("001", connection, {}));
            return;
        }
        const QString resolved = Sync::resolveConnectionString("001", connection, {});
        // value() returns a null string for a missing item, which tells it apart from an item that
        // is present but empty.
        QCOMPARE(ConnectionString::value(resolved, QLatin1StringView("encryption")).isNull(), encryption.isEmpty());
        if (!encryption.isEmpty())
            QCOMPARE(ConnectionString::value(resolved, QLatin1StringView("encryption")), encryption);
    }

    // A FreeTDS site gets the timeouts and the version its string does not
    // give; what it gives stays, and other strings are left as they are.
    void timeoutsForFreeTds_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("version"); // TDS_Version afterwards, empty when none
        QTest::addColumn<QString>("login");   // Connect Timeout
        QTest::addColumn<QString>("answer");  // Timeout
        const QString freetds = QStringLiteral("Provider=ODBC;Driver=FreeTDS;Server=shop1;Port=1433;UID=hq;");
        QTest::newRow("nothing given") << freetds << "7.4" << "30" << "300";
        // The added items need a separator here, or the first would run into the database name.
        QTest::newRow("no closing semicolon") << freetds + "Database=zndata" << "7.4" << "30" << "300";
        QTest::newRow("its own") << freetds + "TDS_Version=7.3;Connect Timeout=5;Timeout=15" << "7.3" << "5" << "15";
        // Connection Timeout already sets the login limit, so no Connect Timeout is added and that
        // column stays empty.
        QTest::newRow("Connection Timeout counts") << freetds + "Connection Timeout=9" << "7.4" << "" << "300";
        QTest::newRow("another driver") << "Provider=ODBC;Driver={ODBC Driver 18 for SQL Server};Server=s" << "" << ""
                                        << "";
        QTest::newRow("embedded") << "Provider=Embedded;Data Source=sites/001;Initial Catalog=zndata" << "" << "" << "";
    }

    void timeoutsForFreeTds()
    {
        QFETCH(QString, connection);
        QFETCH(QString, version);
        QFETCH(QString, login);
        QFETCH(QString, answer);
        // The default SiteTimeouts supply the 30 and 300 expected above.
        const QString timed = Sync::withTimeouts(connection, Sync::SiteTimeouts{});
        QCOMPARE(ConnectionString::value(timed, QLatin1StringView("tds_version")), version.isEmpty() ? QString() : version);
        QCOMPARE(ConnectionString::value(timed, QLatin1StringView("connect timeout")), login.isEmpty() ? QString() : login);
        QCOMPARE(ConnectionString::value(timed, QLatin1StringView("timeout")), answer.isEmpty() ? QString() : answer);
        // Additions go behind the original text, so whatever the string gave is left unchanged.
        QVERIFY(timed.startsWith(connection.trimmed()));
    }

    void relativeEmbeddedFolder()
    {
        // The last argument is the base for a relative Data Source: /srv/hq and sites/001 give
        // /srv/hq/sites/001, whatever folder the process runs in.
        const QString resolved =
            Sync::resolveConnectionString("001", "Provider=Embedded;Data Source=sites/001;Initial Catalog=zndata", "/srv/hq");
        QCOMPARE(Sync::embeddedFolder(resolved), QStringLiteral("/srv/hq/sites/001"));
        // Rewriting the folder must leave the items after it in place.
        QCOMPARE(ConnectionString::value(resolved, QLatin1StringView("initial catalog")), QStringLiteral("zndata"));
    }
};

QTEST_GUILESS_MAIN(TstSyncText)
#include "tst_synctext.moc"
