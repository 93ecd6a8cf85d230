// The delivery agent's writes on the embedded server: inside its write
// transactions SQLite runs no trigger at all when every trigger skips the
// agent's mark, and every other trigger still fires, however and whenever
// it was created.

#include "serverfixture.h"

#include "platform/server/agentmark.h"

namespace {

// Tests which triggers fire for a session that carries the agent's mark, six bytes that this
// statement puts at the start of its context info. The first test gives trigger texts to
// triggerSkipsAgent, which must tell from the text alone whether a trigger skips the agent. The
// others run real sessions: the trigger made by cp_create_trigger records changes in sys_change
// unless the mark is set, while plain audit triggers must fire for everyone. The mark belongs to
// the session and stays until context info is set again, so its place among the writes decides
// what is recorded.
const QString kMark = QStringLiteral("set context_info 0x485153594e43");

// Builds the text of a capture trigger around the given WHEN condition. It is only handed to the
// recogniser and never run.
QString captureTrigger(const QString &condition)
{
    return QStringLiteral("CREATE TRIGGER \"tr_t$ins\" AFTER INSERT ON \"t\" WHEN %1 BEGIN "
                          "INSERT INTO sys_change (tablename, operation, keywhere, change_time) "
                          "VALUES ('t', 'I', 'id=' || NEW.id, hq_getdate()); END")
        .arg(condition);
}

} // namespace

class TstAgentTriggers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The accepted form is the mark comparison, alone or joined by AND to a parenthesised NOT.
    // Whatever else appears must give false: a wrong false only lets a trigger run as usual, while
    // a wrong true could silence one that should fire.
    void recognisesTriggersThatSkipTheAgent_data()
    {
        const QString mark = Server::Internal::agentMarkCondition();
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("skips");
        QTest::newRow("the mark alone") << captureTrigger(mark) << true;
        // The column name `a)` holds a parenthesis inside quotes. Counting it would close the
        // group too early and leave the rest as unexpected text.
        QTest::newRow("and a parenthesised condition")
            << captureTrigger(mark + QStringLiteral(" AND NOT (OLD.\"a)\" IS NEW.\"a)\" COLLATE BINARY AND (1))")) << true;
        // The comparison goes by tokens, so case, comments and line breaks do not matter. The line
        // break after `-- m` ends the comment before BEGIN.
        QTest::newRow("other case, comments, line breaks")
            << captureTrigger(QStringLiteral("SUBSTR( /* x */ HQ_CONTEXT_INFO(),1,\n6) is not X'485153594E43' -- m\n"))
            << true;
        // AND binds tighter than OR, so for the agent this is `(0 AND 0) OR 1`, which is true, and
        // the trigger fires.
        QTest::newRow("or after the parenthesis") << captureTrigger(mark + QStringLiteral(" AND NOT (1) OR 1")) << false;
        // For the agent this works out as `0 OR 0`, but only because of what the parentheses hold.
        // The recogniser does not evaluate them, and only AND guarantees a skip whatever is
        // inside.
        QTest::newRow("or instead of and") << captureTrigger(mark + QStringLiteral(" OR NOT (1)")) << false;
        QTest::newRow("unclosed parenthesis") << captureTrigger(mark + QStringLiteral(" AND NOT (1")) << false;
        QTest::newRow("another mark") << captureTrigger(QStringLiteral("substr(hq_context_info(), 1, 6) IS NOT x'485153594e44'"))
                                      << false;
        QTest::newRow("is instead of is not")
            << captureTrigger(QStringLiteral("substr(hq_context_info(), 1, 6) IS x'485153594e43'")) << false;
        // Five bytes can never equal six, so IS NOT is true for everyone and the trigger fires for
        // the agent too.
        QTest::newRow("first five bytes")
            << captureTrigger(QStringLiteral("substr(hq_context_info(), 1, 5) IS NOT x'485153594e43'")) << false;
        QTest::newRow("no when") << QStringLiteral("CREATE TRIGGER a AFTER INSERT ON t BEGIN SELECT 1; END") << false;
        QTest::newRow("the mark in a quoted name")
            << (QStringLiteral("CREATE TRIGGER \"a WHEN ") + mark + QStringLiteral(" BEGIN\" AFTER INSERT ON t BEGIN SELECT 1; END"))
            << false;
        QTest::newRow("the mark in a comment")
            << (QStringLiteral("CREATE TRIGGER a AFTER INSERT ON t /* WHEN ") + mark + QStringLiteral(" */ BEGIN SELECT 1; END"))
            << false;
        // A condition in the body limits only that statement; the trigger itself still runs.
        QTest::newRow("the mark in the body")
            << (QStringLiteral("CREATE TRIGGER a AFTER INSERT ON t BEGIN SELECT 1 WHERE ") + mark + QStringLiteral("; END"))
            << false;
        QTest::newRow("text cut short") << QStringLiteral("CREATE TRIGGER a AFTER INSERT ON t WHEN substr(hq_context_info(") << false;
    }

    void recognisesTriggersThatSkipTheAgent()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, skips);
        QCOMPARE(Server::Internal::triggerSkipsAgent(trigger), skips);
    }

    // The agent writes in two transactions and then once on its own; a
    // trigger of the business, created at one of four points, fires for
    // every write after it. The capture trigger never records the agent's.
    void otherTriggersFireForTheAgent_data()
    {
        QTest::addColumn<QString>("createdWhen");
        QTest::addColumn<QStringList>("audited");
        QTest::newRow("before") << "before" << QStringList{"I1", "I2", "U2", "D1", "I3"};
        // Row 1 was written before the trigger existed. A decision to run no triggers, taken when
        // the transaction began, must be dropped once a trigger is created within it, or I2 would
        // be missing.
        QTest::newRow("inside its first transaction") << "inside" << QStringList{"I2", "U2", "D1", "I3"};
        // The agent's session did not create this trigger itself, so it has to notice a schema
        // changed by another connection.
        QTest::newRow("by another connection between its transactions") << "between" << QStringList{"U2", "D1", "I3"};
        QTest::newRow("by another connection after them") << "after" << QStringList{"I3"};
    }

    void otherTriggersFireForTheAgent()
    {
        QFETCH(QString, createdWhen);
        QFETCH(QStringList, audited);
        ServerFixture f(QStringLiteral("create table t (id int not null primary key, v varchar(10) null)\n"
                                       "create table audit (n int identity(1,1) primary key, what varchar(10) null)"));
        // Gives t its capture trigger. Without it the final check for an empty sys_change would
        // hold even with no mark set.
        f.session->execute(QStringLiteral("exec cp_create_trigger 't', 'id', ' a.id=b.id', "
                                          "' '' 1=1 and id=''+convert(varchar(10),m.id)'"));
        Server::Session other(f.dir.path(), QStringLiteral("zndata"));
        // Each trigger records one letter and the row's id. The delete trigger uses OLD because a
        // deleted row has no NEW, and the identity column n keeps the order in which they fired.
        const auto createAudit = [](Server::Session &s) {
            s.executeNative(QStringLiteral("CREATE TRIGGER audit_i AFTER INSERT ON t BEGIN "
                                           "INSERT INTO audit (what) VALUES ('I' || NEW.id); END"));
            s.executeNative(QStringLiteral("CREATE TRIGGER audit_u AFTER UPDATE ON t BEGIN "
                                           "INSERT INTO audit (what) VALUES ('U' || NEW.id); END"));
            s.executeNative(QStringLiteral("CREATE TRIGGER audit_d AFTER DELETE ON t BEGIN "
                                           "INSERT INTO audit (what) VALUES ('D' || OLD.id); END"));
        };
        Server::Session &agent = *f.session;
        // Set once for all the writes below; it outlasts both commits and also covers the last
        // insert, which runs outside a transaction.
        agent.execute(kMark);
        if (createdWhen == QLatin1String("before"))
            createAudit(other);

        agent.beginTransaction();
        agent.execute(QStringLiteral("insert into t (id, v) values (1, 'a')"));
        if (createdWhen == QLatin1String("inside"))
            createAudit(agent);
        agent.execute(QStringLiteral("insert into t (id, v) values (2, 'b')"));
        agent.commit();
        if (createdWhen == QLatin1String("between"))
            createAudit(other);

        agent.beginTransaction();
        agent.execute(QStringLiteral("update t set v = 'c' where id = 2"));
        agent.execute(QStringLiteral("delete from t where id = 1"));
        agent.commit();
        if (createdWhen == QLatin1String("after"))
            createAudit(other);

        agent.execute(QStringLiteral("insert into t (id, v) values (3, 'd')"));
        QCOMPARE(f.rows(QStringLiteral("select what from audit order by n")), audited);
        // None of the agent's five writes was captured, even when the audit triggers fired for the
        // same rows.
        QCOMPARE(f.scalar(QStringLiteral("select count(*) from sys_change")).toInt(), 0);
    }

    // Cleared inside the transaction, the mark no longer keeps the capture
    // trigger from recording; set again, it does.
    void theMarkCountsFromWhenItIsSet()
    {
        ServerFixture f(QStringLiteral("create table t (id int not null primary key)"));
        f.session->execute(QStringLiteral("exec cp_create_trigger 't', 'id', ' a.id=b.id', "
                                          "' '' 1=1 and id=''+convert(varchar(10),m.id)'"));
        Server::Session &s = *f.session;
        s.execute(kMark);
        s.beginTransaction();
        s.execute(QStringLiteral("insert into t (id) values (1)"));
        s.execute(QStringLiteral("set context_info 0x"));
        s.execute(QStringLiteral("insert into t (id) values (2)"));
        s.execute(kMark);
        s.execute(QStringLiteral("insert into t (id) values (3)"));
        // Takes back rows 1 to 3 together with the change recorded for row 2 while the mark was
        // cleared.
        s.rollback();
        // The mark was last set before row 3, so it is cleared here for row 4 to be recorded.
        s.execute(QStringLiteral("set context_info 0x"));
        s.execute(QStringLiteral("insert into t (id) values (4)"));
        // Only row 4 is left: rows 1 and 3 were written under the mark, and the record of row 2
        // went with the rollback.
        QCOMPARE(f.rows(QStringLiteral("select keywhere from sys_change order by id")), QStringList{" 1=1 and id=4"});
        s.beginTransaction();
        s.execute(QStringLiteral("insert into t (id) values (5)"));
        // Setting the mark in mid-transaction affects only later writes: row 5 is already recorded
        // and stays so after the commit, while row 6 is not.
        s.execute(kMark);
        s.execute(QStringLiteral("insert into t (id) values (6)"));
        s.commit();
        QCOMPARE(f.rows(QStringLiteral("select keywhere from sys_change order by id")),
                 (QStringList{" 1=1 and id=4", " 1=1 and id=5"}));
    }
};

QTEST_GUILESS_MAIN(TstAgentTriggers)
#include "tst_agenttriggers.moc"
