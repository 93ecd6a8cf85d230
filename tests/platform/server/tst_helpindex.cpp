// sp_helpindex: the indexes of a table as SQL Server lists them, which the
// copy window reads to tell whether a key list names a unique key.

#include "serverfixture.h"

#include "platform/core/exception.h"

// Checks sp_helpindex by running it through a ServerFixture session on a table made for the case.
// Each data row carries the create statements, the call, the expected rows with their columns
// joined by '|', and the expected messages. A table without indexes gives a message and no rows,
// while an unknown table raises EDatabaseError.
class TstHelpIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void indexesOfATable_data()
    {
        QTest::addColumn<QString>("schema");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("messages");
        const QString order = QStringLiteral("create table sale_order (bill_no int not null, bill_date datetime not null, "
                                             "shop_code varchar(10) not null, primary key (bill_no, shop_code))");
        QTest::newRow("primary key of two columns")
            << order << "exec sp_helpindex 'sale_order'"
            << QStringList{"PK_sale_order|clustered, unique, primary key located on PRIMARY|bill_no, shop_code"}
            << QStringList{};
        QTest::newRow("name in another case, with its owner")
            << order << "exec sp_helpindex 'dbo.[SALE_ORDER]'"
            << QStringList{"PK_sale_order|clustered, unique, primary key located on PRIMARY|bill_no, shop_code"}
            << QStringList{};
        QTest::newRow("identity key")
            << "create table t (id int identity(1,1) not null primary key, c varchar(5) null)"
            << "exec sp_helpindex 't'" << QStringList{"PK_t|clustered, unique, primary key located on PRIMARY|id"}
            << QStringList{};
        // The rows come sorted by index name without regard to case (ix_t, UQ_t_1, ux_t), not in
        // the order of creation, which was UQ_t_1, ux_t, ix_t. A descending key column carries
        // (-), so "c desc, a" reads "c(-), a".
        QTest::newRow("unique constraint, unique and plain indexes")
            << "create table t (a int not null, b varchar(5) not null, c int null, unique (b)) "
               "create unique index ux_t on t (c desc, a) create index ix_t on t (b)"
            << "exec sp_helpindex 't'"
            << QStringList{"ix_t|nonclustered located on PRIMARY|b", "UQ_t_1|nonclustered, unique, unique key located on PRIMARY|b",
                           "ux_t|nonclustered, unique located on PRIMARY|c(-), a"}
            << QStringList{};
        // Having no index is not a failure: the call returns normally with an empty list, and the
        // text arrives in the messages.
        QTest::newRow("no index") << "create table t (a int null)" << "exec sp_helpindex 't'" << QStringList{}
                                  << QStringList{"The object 't' does not have any indexes, or you do not have "
                                                 "permissions."};
    }

    void indexesOfATable()
    {
        QFETCH(QString, schema);
        QFETCH(QString, call);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, messages);
        ServerFixture f(schema);
        // The call runs twice, here for its messages and again inside rowsOf for its rows, so it
        // has to be one that changes nothing.
        const BatchResult result = f.session->execute(call);
        QCOMPARE(ServerFixture::rowsOf(*f.session, call), rows);
        QCOMPARE(result.messages, messages);
    }

    void missingTableIsAnError()
    {
        ServerFixture f;
        try {
            f.session->execute(QStringLiteral("exec sp_helpindex 'nosuch'"));
            // Reached only when execute did not throw; without it a silent success would pass.
            QFAIL("no error");
        } catch (const EDatabaseError &e) {
            QCOMPARE(e.Message(), QStringLiteral("The object 'nosuch' does not exist in database 'zndata' or is invalid "
                                                 "for this operation."));
        }
    }
};

QTEST_GUILESS_MAIN(TstHelpIndex)
#include "tst_helpindex.moc"
