// The demo server built from the db/ scripts.

#include "db/demoserver.h"

#include "platform/core/exception.h"
#include "platform/server/session.h"

#include <QTemporaryDir>
#include <QTest>

// All tests share one demo, built once in initTestCase, and Qt Test runs the slots in the order
// declared here. publishedTablesAreCaptured expects a single row in sys_change, so no slot before
// it may write to a table that has a capture trigger.
class TstDemoServer : public QObject
{
    Q_OBJECT

private:
    // Declared before the session, so it is destroyed after it: the session is closed before the
    // folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<Server::Session> m_data;

    // Returns the rows of the last result set in the server's order, cells joined with '|'. A NULL
    // becomes an empty text, which some expected values rely on.
    QStringList rows(Server::Session &s, const QString &sql)
    {
        QStringList out;
        const ResultSet set = s.execute(sql).resultSets.last();
        for (int r = 0; r < set.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < set.columnCount(); ++c)
                cells << set.value(r, c).toString();
            out << cells.join(u'|');
        }
        return out;
    }

private Q_SLOTS:
    // The server has to exist on disk before a session can open its database.
    void initTestCase()
    {
        DemoServer::create(m_dir.path());
        m_data = std::make_unique<Server::Session>(m_dir.path(), QStringLiteral("zndata"));
    }

    void contents_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("sites") << "select count(*), sum(case when bm_type = 0 then 1 else 0 end) from shop" << QStringList{"6|1"};
        QTest::newRow("dictionary database") << "select strvalue from sys_config where syscode = 'zndata'" << QStringList{"znsys"};
        QTest::newRow("groups") << "select group_no, type from pub_group order by group_no" << QStringList{"G01|0", "G02|1"};
        QTest::newRow("site in both groups") << "select bm_code from sub_bm group by bm_code having count(*) = 2"
                                             << QStringList{"001"};
        QTest::newRow("admin") << "select username from znsys.dbo.users where usercode = 'admin'" << QStringList{"管理员"};
        // The menus' rights check reads them on the data connection.
        QTest::newRow("rights in the data database")
            << "select user_group from group_other_power where id = 'output'" << QStringList{"admin"};
        QTest::newRow("save hot key") << "select hotkey from znsys.dbo.shortcut where funcid = 'btnSave'" << QStringList{"Ctrl+S"};
        // Used by two rows below: none of these tables may be in the dictionary, and they are left
        // out when business tables without an entry are counted. A new table of this kind has to
        // be added here, or the second check counts it as missing.
        const QString catalogue = QStringLiteral("('pub_group','pub_table','sub_bm','sys_config',"
                                                 "'efield_cfield','clipboard','helpchm','sys_log','sys_change',"
                                                 "'group_other_power','sub_site')");
        // The case has no else, so fewer than ten tables give NULL, read as an empty text, and the
        // row fails.
        QTest::newRow("ten business tables") << "select case when count(*) >= 10 then 'yes' end from znsys.dbo.table_head"
                                             << QStringList{"yes"};
        // The table picker offers what the dictionary lists: no table of
        // the replication's own.
        QTest::newRow("no catalogue table in the dictionary")
            << "select count(*) from znsys.dbo.table_head where tablename in " + catalogue << QStringList{"0"};
        // The left join leaves h.tablename NULL for a table without an entry; the count of those
        // must be 0.
        QTest::newRow("every business table in the dictionary")
            << "select count(*) from sysobjects o left join znsys.dbo.table_head h on h.tablename = o.name "
               "where o.type = 'U' and h.tablename is null and o.name not in " + catalogue << QStringList{"0"};
        // Unlike the row above, this one leaves out no user table: the columns of the catalogue
        // tables need their entries in table_detail too.
        QTest::newRow("every column in the dictionary")
            << "select count(*) from sysobjects o join syscolumns c on c.id = o.id left join znsys.dbo.table_detail d "
               "on d.tablename = o.name and d.fieldname = c.name where o.type = 'U' and d.fieldname is null"
            << QStringList{"0"};
        // Counts the tables whose trigger is missing. Both the table's own switch and its group's
        // status must be on for a trigger to be required.
        QTest::newRow("triggers of enabled published tables")
            << "select count(*) from pub_table p join pub_group g on g.group_no = p.group_no "
               "where p.enabled = 1 and g.status = 1 and object_id('dbo.tr_' + p.tablename) is null" << QStringList{"0"};
        // object_id gives NULL for an object that does not exist, hence the empty text.
        QTest::newRow("no trigger for a disabled table") << "select object_id('dbo.tr_stock_detail')" << QStringList{""};
    }

    void contents()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, expected);
        QCOMPARE(rows(*m_data, sql), expected);
    }

    // Runs a column query of the SQL Server 2000 form, with its join to sysproperties, to show
    // that the embedded server answers it. The lengths are bytes of storage: 4 for an int, 8 for a
    // datetime.
    void columnQueryOnSaleOrder()
    {
        const QString sql = QStringLiteral(
            " SELECT syscolumns.name, systypes.name AS fieldtype, syscolumns.length AS fieldlength \n"
            " FROM sysobjects LEFT JOIN syscolumns ON sysobjects.id = syscolumns.id LEFT JOIN \n"
            " sysproperties ON syscolumns.id = sysproperties.id AND syscolumns.colid = sysproperties.smallid LEFT OUTER JOIN \n"
            " syscomments ON syscolumns.cdefault = syscomments.id LEFT JOIN systypes ON systypes.xtype=syscolumns.xtype \n"
            " WHERE (sysobjects.name = 'sale_order') AND systypes.name NOT LIKE '%sys%' and COLUMNPROPERTY( syscolumns.id,syscolumns.name,'IsIdentity')<>1 \n"
            " and syscolumns.name in ('bill_no','bill_date','shop_code')");
        QCOMPARE(rows(*m_data, sql), (QStringList{"bill_no|int|4", "bill_date|datetime|8", "shop_code|varchar|10"}));
    }

    // One update of one row must leave exactly one change, which also shows that building the demo
    // left none behind. The two blanks before "and" come from joining " 1=1 " with " and ".
    void publishedTablesAreCaptured()
    {
        m_data->execute(QStringLiteral("update spzlk set sp_sa_pri = 1.6 where self_code = '100001'"));
        QCOMPARE(rows(*m_data, QStringLiteral("select tablename, operation, keywhere from sys_change")),
                 QStringList{"spzlk|U| 1=1  and self_code='100001'"});
    }

    // The folder still holds the server from initTestCase, so a second create must throw rather
    // than build over it.
    void refusesAFolderThatHoldsAServer()
    {
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, DemoServer::create(m_dir.path()));
    }
};

QTEST_GUILESS_MAIN(TstDemoServer)
#include "tst_demoserver.moc"
