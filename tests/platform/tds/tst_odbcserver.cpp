// The data layer's ODBC provider (Qt's QODBC over unixODBC and FreeTDS's
// driver) against hqserver: parameters of every type both ways, Chinese
// text as GBK, prepared statements, transactions and errors.

#include "hqserverfixture.h"

#include "platform/core/exception.h"
#include "platform/data/provider.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

class TstOdbcServer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HqserverFixture> f;
    std::unique_ptr<Data::Provider> odbc;

    QVariant scalar(const QString &sql, const QVariantList &params = {})
    {
        const BatchResult r = odbc->execute(sql, params);
        if (r.resultSets.isEmpty() || r.resultSets.last().rowCount() == 0)
            return {};
        return r.resultSets.last().value(0, 0);
    }

private Q_SLOTS:
    void init()
    {
        if (!HqserverFixture::haveOdbc())
            QSKIP("FreeTDS's ODBC driver (tdsodbc) or unixODBC is not installed: the ODBC tests are skipped");
        f = std::make_unique<HqserverFixture>();
        QVERIFY(f->start());
        odbc = Data::Provider::create(QStringLiteral("Provider=ODBC;") + f->odbcConnection());
    }

    void cleanup()
    {
        odbc.reset();
        f.reset();
    }

    // The provider opens with a scrollable "select db_name()": a server cursor.
    void opens() { QCOMPARE(odbc->currentDatabase(), QStringLiteral("zndata")); }

    // A result names its base table's key columns, which data sets locate
    // their rows by: the driver's look-up of them waits until the results
    // of the statement have been read, since the connection serves one
    // statement at a time.
    void resultsNameTheirKeyColumns()
    {
        for (int run = 0; run < 2; ++run) {
            const BatchResult r = odbc->execute(QStringLiteral("select self_code, sp_name from spzlk order by self_code"), {});
            QCOMPARE(r.resultSets.size(), 1);
            const ResultSet &set = r.resultSets.first();
            QCOMPARE(set.rowCount(), 2);
            QCOMPARE(set.columns.at(0).table, QStringLiteral("spzlk"));
            QVERIFY(set.columns.at(0).primaryKey);
            QVERIFY(!set.columns.at(1).primaryKey);
        }
    }

    void textParameters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("chinese") << QStringLiteral("矿泉水550ml");
        QTest::newRow("quotes and brackets") << QStringLiteral("O'Brien [x] \"y\"");
        QTest::newRow("empty") << QString(u""_qs);
        QTest::newRow("four-byte GB18030") << QStringLiteral("𠀀");
    }

    // Texts bound as parameters travel as GBK varchar and come back as they
    // were, stored as the same text the in-process path stores.
    void textParameters()
    {
        QFETCH(QString, text);
        odbc->execute(QStringLiteral("insert into spzlk (self_code, sp_name) values (?, ?)"), {QStringLiteral("T1"), text});
        QCOMPARE(f->rows(QStringLiteral("select sp_name from spzlk where self_code = 'T1'")), QStringList{text});
        QCOMPARE(scalar(QStringLiteral("select sp_name from spzlk where sp_name = ? and self_code = ?"), {text, QStringLiteral("T1")})
                     .toString(),
                 text);
    }

    void typedValues_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("int") << "int" << QVariant(-7);
        QTest::newRow("bigint") << "bigint" << QVariant(qlonglong(1) << 40);
        QTest::newRow("smallint") << "smallint" << QVariant(-300);
        QTest::newRow("tinyint") << "tinyint" << QVariant(200);
        QTest::newRow("bit") << "bit" << QVariant(true);
        QTest::newRow("decimal") << "decimal(10,2)" << QVariant(123.45);
        QTest::newRow("numeric") << "numeric(18,4)" << QVariant(-0.0001);
        QTest::newRow("money") << "money" << QVariant(1234.5678);
        QTest::newRow("smallmoney") << "smallmoney" << QVariant(-2.5);
        QTest::newRow("float") << "float" << QVariant(0.1);
        QTest::newRow("real") << "real" << QVariant(0.5);
        // QODBC binds a QDateTime without its milliseconds (to SQL Server as well).
        QTest::newRow("datetime") << "datetime" << QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)));
        QTest::newRow("smalldatetime") << "smalldatetime" << QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59)));
        QTest::newRow("char") << "char(10)" << QVariant(QStringLiteral("中文"));
        QTest::newRow("varchar") << "varchar(20)" << QVariant(QStringLiteral("中文'x"));
        QTest::newRow("nvarchar") << "nvarchar(20)" << QVariant(QStringLiteral("中文 ü"));
        QTest::newRow("nchar") << "nchar(10)" << QVariant(QStringLiteral("中文"));
        QTest::newRow("text") << "text" << QVariant(QStringLiteral("长文本"));
        QTest::newRow("text past 8000 bytes") << "text" << QVariant(QString(20000, u'中'));
        QTest::newRow("ntext") << "ntext" << QVariant(QStringLiteral("长文本 ü"));
        QTest::newRow("ntext past 4000 characters") << "ntext" << QVariant(QString(9000, u'ü'));
        QTest::newRow("varbinary") << "varbinary(16)" << QVariant(QByteArray("\x00\x01\xff", 3));
        QTest::newRow("image past 8000 bytes") << "image" << QVariant(QByteArray(70000, '\x5a'));
        QTest::newRow("image") << "image" << QVariant(QByteArray("\x89PNG", 4));
    }

    // A value of each type: bound as a parameter, stored, read back through
    // the wire in its column's type; NULL in each as well.
    void typedValues()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, value);
        odbc->execute(QStringLiteral("create table typed (id int not null primary key, v %1 null)").arg(type), {});
        odbc->execute(QStringLiteral("insert into typed (id, v) values (?, ?)"), {1, value});
        odbc->execute(QStringLiteral("insert into typed (id, v) values (2, null)"), {});
        const BatchResult r = odbc->execute(QStringLiteral("select v from typed order by id"), {});
        QCOMPARE(r.resultSets.size(), 1);
        const ResultSet &set = r.resultSets.first();
        QCOMPARE(set.rowCount(), 2);
        const QVariant back = set.value(0, 0);
        if (value.typeId() == QMetaType::Double)
            QCOMPARE(back.toDouble(), value.toDouble());
        else if (value.typeId() == QMetaType::QDateTime)
            QCOMPARE(back.toDateTime(), value.toDateTime());
        else if (value.typeId() == QMetaType::QByteArray)
            QCOMPARE(back.toByteArray(), value.toByteArray());
        else if (value.typeId() == QMetaType::Bool)
            QCOMPARE(back.toBool(), value.toBool());
        else if (value.typeId() == QMetaType::QString)
            QCOMPARE(back.toString().trimmed(), value.toString());
        else
            QCOMPARE(back.toLongLong(), value.toLongLong());
        QVERIFY(set.value(1, 0).isNull());
    }

    void errorsAndCounts()
    {
        const BatchResult r = odbc->execute(QStringLiteral("update spzlk set price = ? where self_code like ?"), {2.0, QStringLiteral("1%")});
        QCOMPARE(r.rowsAffected, 2);
        try {
            odbc->execute(QStringLiteral("insert into spzlk (self_code) values (?)"), {QStringLiteral("100001")});
            QFAIL("inserted a duplicate key");
        } catch (const EDatabaseError &e) {
            QVERIFY2(e.Message().contains(QStringLiteral("Violation of PRIMARY KEY or UNIQUE constraint")), qPrintable(e.Message()));
        }
    }

    // A failure reaches the provider with SQL Server's message number, which
    // the driver gives as its native error: callers go by the number, not
    // by the text's language.
    void failuresCarryTheirNumbers_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("number");
        QTest::newRow("invalid object") << QStringLiteral("select * from nothing") << 208;
        QTest::newRow("invalid column") << QStringLiteral("select nothing from spzlk") << 207;
        QTest::newRow("duplicate key") << QStringLiteral("insert into spzlk (self_code) values ('100001')") << 2627;
        QTest::newRow("no begin") << QStringLiteral("commit") << 3902;
        QTest::newRow("no number of SQL Server's") << QStringLiteral("set lock_timeout 5") << 50000;
    }

    void failuresCarryTheirNumbers()
    {
        QFETCH(QString, sql);
        QFETCH(int, number);
        try {
            odbc->execute(sql);
            QFAIL("the statement ran");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Number(), number);
        }
    }

    // The transaction-manager requests: a rolled-back insert is gone, a
    // committed one stays.
    void transactions()
    {
        odbc->beginTransaction();
        odbc->execute(QStringLiteral("insert into spzlk (self_code) values (?)"), {QStringLiteral("R1")});
        odbc->rollback();
        odbc->beginTransaction();
        odbc->execute(QStringLiteral("insert into spzlk (self_code) values (?)"), {QStringLiteral("C1")});
        odbc->commit();
        QCOMPARE(f->rows(QStringLiteral("select self_code from spzlk where self_code in ('R1', 'C1')")), QStringList{"C1"});
    }
    // A transaction a client begins (autocommit off) takes the write lock
    // with its first statement, not when it begins: another client writes
    // meanwhile, and the first one's work is its own.
    void begunTransactionHoldsNoLock()
    {
        odbc->beginTransaction();
        auto other = Data::Provider::create(QStringLiteral("Provider=ODBC;") + f->odbcConnection());
        QElapsedTimer clock;
        clock.start();
        other->execute(QStringLiteral("insert into spzlk (self_code) values (?)"), {QStringLiteral("O1")});
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        odbc->execute(QStringLiteral("insert into spzlk (self_code) values (?)"), {QStringLiteral("A1")});
        odbc->rollback();
        QCOMPARE(f->rows(QStringLiteral("select self_code from spzlk where self_code in ('O1', 'A1')")), QStringList{"O1"});
    }

    // Qt's QODBC itself, in its default scrollable mode: the catalogue
    // (tables, a table's record and primary key) and a scrollable query
    // moved back and forth, an insert through a cursor as well.
    void qtClient()
    {
        odbc->execute(QStringLiteral("create table two_keys (a int not null, b varchar(10) not null, c money null, "
                                     "primary key (a, b))"),
                      {});
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("qt"));
            db.setDatabaseName(f->odbcConnection());
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            const QStringList tables = db.tables();
            QVERIFY2(tables.contains(QStringLiteral("spzlk")) && tables.contains(QStringLiteral("two_keys")), qPrintable(tables.join(u',')));
            const QSqlRecord record = db.record(QStringLiteral("spzlk"));
            QCOMPARE(record.count(), 4);
            QCOMPARE(record.fieldName(0), QStringLiteral("self_code"));
            QCOMPARE(record.field(1).length(), 40);
            QCOMPARE(record.field(0).requiredStatus(), QSqlField::Required);
            const QSqlIndex key = db.primaryIndex(QStringLiteral("two_keys"));
            QCOMPARE(key.count(), 2);
            QCOMPARE(key.fieldName(0), QStringLiteral("a"));
            QCOMPARE(key.fieldName(1), QStringLiteral("b"));

            QSqlQuery insert(db);
            QVERIFY2(insert.exec(QStringLiteral("insert into spzlk (self_code, sp_name) values ('100003', N'薯片')")),
                     qPrintable(insert.lastError().text()));
            QCOMPARE(insert.numRowsAffected(), 1);
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("select self_code, sp_name from spzlk order by self_code")), qPrintable(q.lastError().text()));
            QVERIFY(q.last());
            QCOMPARE(q.value(1).toString(), QStringLiteral("薯片"));
            QVERIFY(q.previous());
            QCOMPARE(q.value(0).toString(), QStringLiteral("100002"));
            QVERIFY(q.first());
            QCOMPARE(q.value(1).toString(), QStringLiteral("矿泉水550ml"));
            QVERIFY(q.seek(2));
            QCOMPARE(q.value(0).toString(), QStringLiteral("100003"));
            QVERIFY(!q.next());
            QSqlQuery bound(db);
            QVERIFY(bound.prepare(QStringLiteral("select sp_name from spzlk where self_code = ?")));
            bound.addBindValue(QStringLiteral("100001"));
            QVERIFY2(bound.exec() && bound.next(), qPrintable(bound.lastError().text()));
            QCOMPARE(bound.value(0).toString(), QStringLiteral("矿泉水550ml"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("qt"));
    }
};

QTEST_GUILESS_MAIN(TstOdbcServer)
#include "tst_odbcserver.moc"
