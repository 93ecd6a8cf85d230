// The SQL Server scripts of db/mssql: their tables and demo rows, run on the
// embedded server, give the demo that the embedded server's own scripts give,
// and every table read without a database name lives in the database of the
// connection that reads it. (Databases and procedures need a SQL Server: of
// the procedures, what can be read without running them is held against the
// embedded server's.)

#include "db/demoserver.h"

#include "capture/procedures/changetable.h"
#include "capture/procedures/keyexpressions.h"
#include "platform/core/exception.h"
#include "platform/core/sqllexer.h"
#include "platform/server/session.h"
#include "sync/siteconnection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <optional>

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


// The text that the procedures script puts together into @variable by
// `SET @variable = N'...' + ... ;`: its literals, in order, each variable
// between them left out.
QString literalsAssigned(const QString &script, const char *variable)
{
    const Sql::Tokens t = Sql::significant(Sql::tokenize(script));
    for (qsizetype i = 0; i + 2 < t.size(); ++i) {
        if (!t.at(i).isWord("set") || !t.at(i + 1).isWord(variable) || !t.at(i + 2).isPunct("="))
            continue;
        QString text;
        for (qsizetype j = i + 3; j < t.size() && !t.at(j).isPunct(";"); ++j) {
            if (t.at(j).isLiteral())
                text += t.at(j).stringValue();
        }
        return text;
    }
    throw EDatabaseError(QStringLiteral("The script sets no %1.").arg(QLatin1String(variable)));
}

// The values listed by `INSERT INTO @table (...) VALUES (N'a'), (N'b'), ...;`.
QSet<QString> valuesInserted(const QString &script, const char *table)
{
    const Sql::Tokens t = Sql::significant(Sql::tokenize(script));
    QSet<QString> values;
    for (qsizetype i = 0; i + 2 < t.size(); ++i) {
        if (!t.at(i).isWord("insert") || !t.at(i + 1).isWord("into") || !t.at(i + 2).isWord(table))
            continue;
        qsizetype j = i + 3;
        while (j < t.size() && !t.at(j).isWord("values"))
            ++j;
        for (; j < t.size() && !t.at(j).isPunct(";"); ++j) {
            if (t.at(j).isLiteral())
                values.insert(t.at(j).stringValue());
        }
    }
    return values;
}

// The column definitions of the first CREATE TABLE of `table` in `sql`
// ([db.][dbo.]table): its tokens between the parentheses, in lower case.
QStringList columnsCreated(const QString &sql, const char *table)
{
    const Sql::Tokens t = Sql::significant(Sql::tokenize(sql));
    for (qsizetype i = 0; i + 2 < t.size(); ++i) {
        if (!t.at(i).isWord("create") || !t.at(i + 1).isWord("table"))
            continue;
        qsizetype j = i + 2;
        while (j + 1 < t.size() && t.at(j + 1).isPunct("."))
            j += 2;
        if (!t.at(j).isWord(table) || j + 1 >= t.size() || !t.at(j + 1).isPunct("("))
            continue;
        QStringList tokens;
        int depth = 0;
        for (qsizetype k = j + 1; k < t.size(); ++k) {
            if (t.at(k).isPunct("("))
                ++depth;
            else if (t.at(k).isPunct(")") && --depth == 0)
                return tokens;
            if (k > j + 1)
                tokens << t.at(k).text.toLower();
        }
    }
    throw EDatabaseError(QStringLiteral("No CREATE TABLE of %1.").arg(QLatin1String(table)));
}

// The agent-mark test at the top of a SQL Server trigger's body, read by
// tokens: IF SUBSTRING(CONTEXT_INFO(), <from>, <length>) = 0x<mark> RETURN.
struct MarkTest
{
    int from = 0;
    int length = 0;
    QByteArray mark;

    bool skips(const QByteArray &contextInfo) const
    {
        return !contextInfo.isEmpty() && contextInfo.mid(from - 1, length) == mark;
    }
};

std::optional<MarkTest> sqlServerMarkTest(const QString &trigger)
{
    const Sql::Tokens t = Sql::significant(Sql::tokenize(trigger));
    qsizetype i = 0;
    const auto take = [&](const char *text) {
        if (i < t.size() && (t.at(i).isWord(text) || t.at(i).isPunct(text))) {
            ++i;
            return true;
        }
        return false;
    };
    const auto number = [&](int *value) {
        bool ok = i < t.size() && t.at(i).kind == Sql::Token::Kind::Number;
        if (ok)
            *value = t.at(i++).text.toInt(&ok);
        return ok;
    };
    while (i < t.size() && !t.at(i).isWord("as"))
        ++i;
    MarkTest test;
    if (!(take("as") && take("begin") && take("set") && take("nocount") && take("on") && take(";") && take("if")
          && take("substring") && take("(") && take("context_info") && take("(") && take(")") && take(",")
          && number(&test.from) && take(",") && number(&test.length) && take(")") && take("=")))
        return std::nullopt;
    if (i >= t.size() || t.at(i).kind != Sql::Token::Kind::Binary)
        return std::nullopt;
    test.mark = QByteArray::fromHex(t.at(i++).text.mid(2).toLatin1());
    if (!take("return"))
        return std::nullopt;
    return test;
}

} // namespace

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

    // A capture trigger leaves alone what the delivery agent writes, on
    // either server: the same connections' writes are captured by the
    // embedded server's triggers (run here) and by the SQL Server trigger
    // that the procedures script writes (its test read by tokens).
    void triggersLeaveTheAgentAlone_data()
    {
        QTest::addColumn<QByteArray>("contextInfo"); // empty: none set
        QTest::addColumn<bool>("captured");
        const QByteArray agent = QByteArray::fromHex(QByteArray(Sync::kAgentMark).mid(2));
        QTest::newRow("no mark") << QByteArray() << true;
        QTest::newRow("the agent's mark") << agent << false;
        QTest::newRow("the agent's mark and more") << agent + QByteArray::fromHex("0102") << false;
        QTest::newRow("its first five bytes") << agent.left(5) << true;
        QTest::newRow("another mark") << QByteArray("HQSYND") << true;
        QTest::newRow("the mark, not at the start") << QByteArray("x") + agent << true;
        QTest::newRow("the mark in small letters") << agent.toLower() << true;
    }

    void triggersLeaveTheAgentAlone()
    {
        QFETCH(QByteArray, contextInfo);
        QFETCH(bool, captured);
        m_demo->execute(QStringLiteral("create table agent_t (id int not null primary key)\n"
                                       "exec cp_create_trigger 'agent_t','id',' a.id=b.id',' ''id=''+convert(varchar(10),m.id)'"));
        const auto dropTable = qScopeGuard([this] {
            m_demo->execute(QStringLiteral("set context_info 0x\ndrop table agent_t\ndelete from sys_change where tablename = 'agent_t'"));
        });
        m_demo->execute(QStringLiteral("set context_info 0x") + QString::fromLatin1(contextInfo.toHex()));
        m_demo->execute(QStringLiteral("insert into agent_t values (1)\nupdate agent_t set id = 2\ndelete from agent_t"));
        const QStringList recorded = rows(*m_demo, QStringLiteral("select operation from sys_change where tablename = 'agent_t'"));
        QCOMPARE(recorded, captured ? (QStringList{"D", "D", "I", "U"}) : QStringList());

        const std::optional<MarkTest> sqlServer =
            sqlServerMarkTest(literalsAssigned(mssqlScript(QStringLiteral("04_procedures.sql")), "@sql"));
        QVERIFY2(sqlServer, "the SQL Server trigger does not begin with the agent-mark test");
        QCOMPARE(!sqlServer->skips(contextInfo), captured);
    }

    // What a key or join expression may use, as the procedures script
    // lists it and as the embedded server checks it.
    void expressionWordsAsOnTheEmbeddedServer()
    {
        const QString script = mssqlScript(QStringLiteral("04_procedures.sql"));
        QCOMPARE(valuesInserted(script, "@words"), Capture::keyExpressionWords());
        QCOMPARE(valuesInserted(script, "@operators"), Capture::keyExpressionOperators());
    }

    // The change table that the triggers write, as the procedures script
    // creates it and as the embedded server's procedures do.
    void changeTableAsOnTheEmbeddedServer()
    {
        const QString script = mssqlScript(QStringLiteral("04_procedures.sql"));
        QCOMPARE(columnsCreated(script, "sys_change"), columnsCreated(Capture::changeTableDefinition(QStringLiteral("dbo.sys_change")),
                                                                      "sys_change"));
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
