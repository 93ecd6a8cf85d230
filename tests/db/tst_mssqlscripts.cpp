// The SQL Server scripts of db/mssql: their tables and demo rows, run on the
// embedded server, give the demo that the embedded server's own scripts give,
// and every table read without a database name lives in the database of the
// connection that reads it. (Databases and procedures need a SQL Server.)

#include "db/demoserver.h"

#include "platform/core/exception.h"
#include "platform/server/session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Reads a script as UTF-8 from the source tree that HQCOPY_SOURCE_DIR names; when the variable is
// unset, the path is relative to the working folder. A file that cannot be opened throws, so the
// test stops with its name instead of running an empty script.
QString mssqlScript(const QString &name)
{
    QFile file(QDir(qEnvironmentVariable("HQCOPY_SOURCE_DIR")).filePath(QStringLiteral("db/mssql/") + name));
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("Cannot read %1.").arg(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

// Rows are sorted because the selects compared here have no order by, and two servers may return
// the same rows in different order. NULL is spelled out so that it does not compare equal to an
// empty text.
QStringList rows(Server::Session &session, const QString &sql)
{
    QStringList out;
    const ResultSet set = session.execute(sql).resultSets.last();
    for (int r = 0; r < set.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < set.columnCount(); ++c)
            cells << (set.value(r, c).isNull() ? QStringLiteral("NULL") : set.value(r, c).toString());
        out << cells.join(u'|');
    }
    out.sort();
    return out;
}

} // namespace

// Holds two servers side by side: m_mssql filled by the scripts of db/mssql, m_demo built by
// DemoServer::create. The tests only read from them after initTestCase, so their order does not
// matter.
class TstMssqlScripts : public QObject
{
    Q_OBJECT

private:
    // Both folders come before the sessions, so that the sessions are closed before the folders
    // are deleted.
    QTemporaryDir m_mssqlDir;
    QTemporaryDir m_demoDir;
    std::unique_ptr<Server::Session> m_mssql;
    std::unique_ptr<Server::Session> m_demo;

    // The database of the demo that holds the table.
    QString demoDatabase(const QString &table)
    {
        // Only zndata is asked. A table not found there is taken to be in znsys, and if it is in
        // neither, the select that uses the answer fails.
        const QString sql = QStringLiteral("select count(*) from %1.dbo.sysobjects where name = '%2' and type = 'U'");
        return rows(*m_demo, sql.arg(QStringLiteral("zndata"), table)) == QStringList{QStringLiteral("1")}
                   ? QStringLiteral("zndata")
                   : QStringLiteral("znsys");
    }

private Q_SLOTS:
    void initTestCase()
    {
        Server::Session::createServer(m_mssqlDir.path(), {QStringLiteral("zndata"), QStringLiteral("znsys")});
        m_mssql = std::make_unique<Server::Session>(m_mssqlDir.path(), QStringLiteral("zndata"));
        // The order counts: both table scripts run before the scripts that fill the tables. They
        // share one session, so a database that one script selects stays current for the next.
        for (const char *name : {"02_zndata_tables.sql", "03_znsys_tables.sql", "05_zndata_demo.sql", "06_znsys_demo.sql"})
            m_mssql->execute(mssqlScript(QString::fromLatin1(name)));
        m_mssql->execute(QStringLiteral("use zndata"));
        DemoServer::create(m_demoDir.path());
        m_demo = std::make_unique<Server::Session>(m_demoDir.path(), QStringLiteral("zndata"));
    }

    void tablesOfEachConnection_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("table");
        // The data connection: catalogue, host tables, log, changes.
        for (const char *table : {"pub_group", "pub_table", "sub_bm", "sys_config", "efield_cfield", "group_other_power",
                                  "clipboard", "helpchm", "spzlk", "sys_log", "sys_change"})
            QTest::newRow(table) << "zndata" << table;
        // The system connection: dictionary, hot keys, menus, users.
        for (const char *table : {"table_head", "table_detail", "shortcut", "popupmenu", "users"})
            QTest::newRow(table) << "znsys" << table;
    }

    // Opens a session of its own on the database under test. sysobjects without a database name
    // lists that database alone, so a table created in the wrong one gives 0.
    void tablesOfEachConnection()
    {
        QFETCH(QString, database);
        QFETCH(QString, table);
        Server::Session session(m_mssqlDir.path(), database);
        QCOMPARE(rows(session, QStringLiteral("select count(*) from sysobjects where name = '%1' and type = 'U'").arg(table)),
                 QStringList{QStringLiteral("1")});
    }

    // The table names are read from the server that the scripts built, so a table added to them is
    // compared without a change here. This works because initTestCase runs before any _data slot.
    void sameRowsAsTheDemo_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("table");
        for (const QString &database : {QStringLiteral("zndata"), QStringLiteral("znsys")}) {
            Server::Session session(m_mssqlDir.path(), database);
            for (const QString &table : rows(session, QStringLiteral("select name from sysobjects where type = 'U' "
                                                                     "and name <> 'sysproperties'")))
                QTest::newRow(qPrintable(database + u'.' + table)) << database << table;
        }
    }

    // The table may live in different databases on the two servers, so each side gets its own
    // database name. With select * the cells are joined in column order, so a column added or
    // moved on one side makes the rows differ too.
    void sameRowsAsTheDemo()
    {
        QFETCH(QString, database);
        QFETCH(QString, table);
        const QString select = QStringLiteral("select * from %1.dbo.%2");
        const QStringList expected = rows(*m_demo, select.arg(demoDatabase(table), table));
        QCOMPARE(rows(*m_mssql, select.arg(database, table)), expected);
    }
};

QTEST_GUILESS_MAIN(TstMssqlScripts)
#include "tst_mssqlscripts.moc"
