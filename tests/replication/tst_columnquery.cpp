// The key-column query in its two forms, SQL Server 2000's system tables and
// the compatibility views of later versions, on the embedded server that
// offers both; and the choice between them from the server's version.
#include "hostfixture.h"

#include "host/core/hostservices.h"
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tfield.h"
#include "capture/servercatalog.h"
#include "capture/triggerstatements.h"

#include <QFile>
#include <QTest>

#include <memory>

using TriggerSql::Catalog;

// Every test runs on a fresh host, since init() and cleanup() surround each data row too; rows
// that a setup puts into sysproperties therefore never reach the next case.
class ColumnQueryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void bothTextsReturnTheSameRows_data();
    void bothTextsReturnTheSameRows();
    void catalogueOfEmbeddedServer();
    void versionIsAskedOncePerConnection();

private:
    QStringList rows(const QString &table, const QStringList &names, Catalog catalog) const;

    std::unique_ptr<HostFixture> m_host;
};

void ColumnQueryTest::init()
{
    // The column order matters: code is the second column of t_key, and the property cases below
    // address it by the number 2.
    m_host = std::make_unique<HostFixture>();
    m_host->exec(QStringLiteral(
        "create table t_key (id int identity(1,1) primary key, code varchar(10) not null default 'x', "
        "name nvarchar(20) null, made datetime null, price money null); \n"
        "create table t_other (code varchar(10) null)"));
}

void ColumnQueryTest::cleanup()
{
    m_host.reset();
}

// Rows as "name|type|length", sorted: the query asks for no order.
QStringList ColumnQueryTest::rows(const QString &table, const QStringList &names, Catalog catalog) const
{
    TADOQuery query;
    query.SetConnection(GConnect_data);
    // The column names become part of the statement text, while the table name is bound as a
    // parameter; the parameter can be looked up only once the lines holding it have been added.
    for (const QString &line : TriggerSql::columnQueryLines(names, catalog))
        query.SQL().Add(line);
    query.Parameters().ParamByName(QStringLiteral("tablename"))->SetValue(table);
    query.Open();
    QStringList result;
    for (query.First(); !query.Eof(); query.Next()) {
        result << query.FieldByName(QStringLiteral("name"))->AsString() + u'|'
                      + query.FieldByName(QStringLiteral("fieldtype"))->AsString() + u'|'
                      + query.FieldByName(QStringLiteral("fieldlength"))->AsString();
    }
    result.sort();
    return result;
}

void ColumnQueryTest::bothTextsReturnTheSameRows_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    // %1 is the table, %2 the column number and %3 the property name, filled in that order by
    // chained arg() calls.
    const QString property = QStringLiteral(
        "insert into sysproperties (id, smallid, name, value) select OBJECT_ID('dbo.%1'), %2, '%3', 'x'; ");
    // id is asked for but not expected, being the identity column. Lengths are in bytes, so
    // nvarchar(20) comes back as 40.
    QTest::newRow("every type, identity left out")
        << "" << "t_key" << QStringList{"id", "code", "name", "made", "price"}
        << QStringList{"code|varchar|10", "made|datetime|8", "name|nvarchar|40", "price|money|8"};
    QTest::newRow("a name that is no column") << "" << "t_key" << QStringList{"code", "nope"}
                                              << QStringList{"code|varchar|10"};
    // Both properties belong to column 2, code, and the query yields one row for each, so the
    // duplicate must show up in both forms.
    QTest::newRow("two properties of a key column give two rows")
        << property.arg("t_key").arg(2).arg("a") + property.arg("t_key").arg(2).arg("b") << "t_key"
        << QStringList{"code"} << QStringList{"code|varchar|10", "code|varchar|10"};
    // The number 0 stands for the table itself, not for a column.
    QTest::newRow("a table's own property adds none")
        << property.arg("t_key").arg(0).arg("MS_Description") << "t_key" << QStringList{"code"}
        << QStringList{"code|varchar|10"};
    // Same column number as t_key's code but another table's id, so a match on the number alone
    // would wrongly add a row.
    QTest::newRow("another table's property adds none")
        << property.arg("t_other").arg(2).arg("a") << "t_key" << QStringList{"code"} << QStringList{"code|varchar|10"};
    QTest::newRow("no such table") << "" << "t_none" << QStringList{"code"} << QStringList{};
    // An unescaped quote would end the string literal and make Open() fail; the expected result is
    // simply no row.
    QTest::newRow("quote in a name") << "" << "t_key" << QStringList{"co'de"} << QStringList{};
}

void ColumnQueryTest::bothTextsReturnTheSameRows()
{
    QFETCH(QString, setup);
    QFETCH(QString, table);
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    if (!setup.isEmpty())
        m_host->exec(setup);
    QCOMPARE(rows(table, names, Catalog::SqlServer2000), expected);
    QCOMPARE(rows(table, names, Catalog::CompatibilityViews), expected);
}

void ColumnQueryTest::catalogueOfEmbeddedServer()
{
    // It offers SQL Server 2000's tables, so the library reads those.
    QCOMPARE(TriggerSql::serverCatalog(GConnect_data), Catalog::SqlServer2000);
}

void ColumnQueryTest::versionIsAskedOncePerConnection()
{
    const QByteArray previousTrace = qgetenv("HQCOPY_SQL_TRACE");
    const QString trace = QDir(m_host->folder()).filePath(QStringLiteral("trace.sql"));
    qputenv("HQCOPY_SQL_TRACE", trace.toLocal8Bit());
    // Counts over the whole trace, which is not emptied between calls, so later counts include
    // earlier ones; a file that cannot be opened counts as 0.
    auto asked = [&] {
        QFile file(trace);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("serverproperty")) : 0;
    };
    TriggerSql::serverCatalog(GConnect_data);
    TriggerSql::serverCatalog(GConnect_data);
    const int onOpenConnection = asked();
    // The answer is kept only while the connection stays open: two calls before this give 1, and
    // the call after reopening brings the total to 2.
    GConnect_data->Close();
    GConnect_data->Open();
    TriggerSql::serverCatalog(GConnect_data);
    const int afterReopen = asked();
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the variable set for later tests.
    if (previousTrace.isEmpty())
        qunsetenv("HQCOPY_SQL_TRACE");
    else
        qputenv("HQCOPY_SQL_TRACE", previousTrace);
    QCOMPARE(onOpenConnection, 1);
    QCOMPARE(afterReopen, 2);
}

QTEST_MAIN(ColumnQueryTest)
#include "tst_columnquery.moc"
