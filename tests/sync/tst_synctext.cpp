// Reading back the key conditions that capture triggers record, row
// conditions, and site connection strings.

#include "sync/keycondition.h"
#include "sync/siteconnection.h"
#include "sync/sqltext.h"

#include "platform/core/exception.h"

#include <QTest>

class TstSyncText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyCondition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QVariantList>("values"); // empty: refused
        const QStringList one{"self_code"};
        const QStringList three{"bill_no", "bill_date", "shop_code"};
        QTest::newRow("trigger form") << " 1=1  and self_code='100001'" << one << QVariantList{"100001"};
        QTest::newRow("doubled quote") << " 1=1  and self_code='a''b'" << one << QVariantList{"a'b"};
        QTest::newRow("and inside a literal") << "self_code=' and x=1'" << one << QVariantList{" and x=1"};
        QTest::newRow("unicode literal") << "self_code=N'商品'" << one << QVariantList{"商品"};
        QTest::newRow("order of the key list")
            << " 1=1  and shop_code='001' and bill_no=12 and bill_date='2009-05-01 00:00:00.000'" << three
            << QVariantList{12LL, "2009-05-01 00:00:00.000", "001"};
        QTest::newRow("column case") << "SELF_CODE='x'" << one << QVariantList{"x"};
        QTest::newRow("negative number") << "bill_no=-3" << QStringList{"bill_no"} << QVariantList{-3LL};
        QTest::newRow("statement after the key") << "self_code='x'; drop table spzlk" << one << QVariantList{};
        QTest::newRow("or") << "self_code='x' or 1=1" << one << QVariantList{};
        QTest::newRow("not a key column") << "sp_name='x'" << one << QVariantList{};
        QTest::newRow("key twice") << "self_code='x' and self_code='y'" << one << QVariantList{};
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
            QVERIFY_THROWS_EXCEPTION(Exception, Sync::parseKeyCondition(text, keys));
            return;
        }
        const Sync::KeyCondition key = Sync::parseKeyCondition(text, keys);
        QCOMPARE(key.values, values);
        QCOMPARE(key.columns, keys);
    }

    void whereClauseDelimitsNames()
    {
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
        QTest::newRow("a quoted name with a blank") << "\"bill no\",shop_code" << QStringList{"bill no", "shop_code"};
        QTest::newRow("a blank ends a name") << "bill_no shop_code" << QStringList{"bill_no", "shop_code"};
        QTest::newRow("empty names left out") << "bill_no,,shop_code," << QStringList{"bill_no", "shop_code"};
        QTest::newRow("nothing") << "" << QStringList{};
    }

    void keyList()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, keys);
        QCOMPARE(Sync::splitKeyList(list), keys);
    }

    void rowCondition_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("comparison") << "change_date>='2009-01-01'" << true;
        QTest::newRow("words in a literal") << "note <> 'select; drop'" << true;
        QTest::newRow("nested parentheses") << "(a = 1 or (b = 2)) and c is not null" << true;
        QTest::newRow("statement separator") << "a = 1; delete from spzlk" << false;
        QTest::newRow("subquery") << "a in (select a from b)" << false;
        QTest::newRow("closes the wrapper") << "a = 1) then 1 else 0 end, (1" << false;
        QTest::newRow("unclosed parenthesis") << "(a = 1" << false;
        QTest::newRow("comment") << "a = 1 -- x" << false;
        QTest::newRow("variable") << "a = @x" << false;
        QTest::newRow("parameter marker") << "a = ?" << false;
        QTest::newRow("unclosed literal") << "a = 'x" << false;
    }

    void rowCondition()
    {
        QFETCH(QString, condition);
        QFETCH(bool, accepted);
        if (accepted)
            Sync::checkRowCondition("t", condition);
        else
            QVERIFY_THROWS_EXCEPTION(Exception, Sync::checkRowCondition("t", condition));
    }

    void passwords_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("variable") << "Provider=ODBC;Driver={ODBC Driver 18 for SQL Server};UID=hq;PWD=${HQ_SITE_001_PWD}" << true;
        QTest::newRow("embedded") << "Provider=Embedded;Data Source=sites/001;Initial Catalog=zndata" << true;
        QTest::newRow("literal PWD") << "Provider=ODBC;UID=hq;PWD=secret" << false;
        QTest::newRow("literal Password") << "Provider=ODBC;UID=hq;Password={secret}" << false;
        QTest::newRow("variable and more") << "Provider=ODBC;PWD=x${HQ_SITE_001_PWD}" << false;
    }

    void passwords()
    {
        QFETCH(QString, connection);
        QFETCH(bool, accepted);
        if (accepted)
            Sync::checkNoPassword(connection);
        else
            QVERIFY_THROWS_EXCEPTION(Exception, Sync::checkNoPassword(connection));
    }

    void variablesResolveAtConnectTime()
    {
        qputenv("TST_SYNC_PWD", "p;w{d}\"");
        const QString resolved = Sync::resolveConnectionString("Provider=ODBC;UID=hq;PWD=${TST_SYNC_PWD}", {});
        QCOMPARE(resolved, QStringLiteral("Provider=ODBC;UID=hq;PWD=\"p;w{d}\"\"\""));
        qunsetenv("TST_SYNC_PWD");
        QVERIFY_THROWS_EXCEPTION(Exception, Sync::resolveConnectionString("Provider=ODBC;PWD=${TST_SYNC_PWD}", {}));
    }

    void relativeEmbeddedFolder()
    {
        const QString resolved =
            Sync::resolveConnectionString("Provider=Embedded;Data Source=sites/001;Initial Catalog=zndata", "/srv/hq");
        QCOMPARE(Sync::embeddedFolder(resolved), QStringLiteral("/srv/hq/sites/001"));
    }
};

QTEST_GUILESS_MAIN(TstSyncText)
#include "tst_synctext.moc"
