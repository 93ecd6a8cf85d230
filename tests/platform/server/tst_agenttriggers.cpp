// The delivery agent's writes on the embedded server: inside its write
// transactions SQLite runs no trigger at all when every trigger is recorded
// as one that skips the agent's mark, and every other trigger still fires,
// however and whenever it was created.

#include "serverfixture.h"

#include "platform/server/session_p.h"

namespace {

// The statement that puts the agent's mark on a session. The mark is six bytes long and counts as
// a whole: the first test also tries one that differs in the last byte and one that lacks it, and
// neither is accepted.
const QString kMark = QStringLiteral("set context_info 0x485153594e43");

} // namespace

// Checks when the embedded server may switch SQLite's triggers off for a marked session, and that
// doing so loses no trigger that should fire. Capture triggers are made with cp_create_trigger,
// which the server records; others are made with executeNative, past that record. The tests then
// set the mark, write inside and outside transactions, and look either at the trigger switch
// itself or at the rows that triggers left in audit and sys_change. The mark belongs to the
// session and stays until it is set again, so its place among the statements matters.
class TstAgentTriggers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Inside the agent's transaction SQLite's triggers are off exactly when
    // every trigger was recorded, by whoever created it, as one that never
    // fires for the agent's mark, and is still the text it was recorded for.
    void triggersOffOnlyWhenEveryTriggerIsRecorded_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("off");
        QTest::newRow("capture triggers") << "" << kMark << true;
        // The text is the same, but it arrives through executeNative and is therefore not
        // recorded, so the triggers must stay on.
        QTest::newRow("the same text created natively") << "native copy" << kMark << false;
        QTest::newRow("a capture trigger replaced under its name") << "replaced" << kMark << false;
        QTest::newRow("an audit trigger beside them") << "audit" << kMark << false;
        // Dropping a recorded trigger leaves just recorded ones behind, so the switch may still go
        // off.
        QTest::newRow("a capture trigger dropped") << "dropped" << kMark << true;
        QTest::newRow("another mark") << "" << QStringLiteral("set context_info 0x485153594e44") << false;
        QTest::newRow("the mark's first five bytes") << "" << QStringLiteral("set context_info 0x485153594e") << false;
        QTest::newRow("no mark") << "" << QStringLiteral("set context_info 0x") << false;
    }

    void triggersOffOnlyWhenEveryTriggerIsRecorded()
    {
        QFETCH(QString, setup);
        QFETCH(QString, mark);
        QFETCH(bool, off);
        // The writes go to t, while the setups change the triggers of u. The switch acts on all
        // triggers of the connection, so one unrecorded trigger on another table is enough to keep
        // it on.
        ServerFixture f(QStringLiteral("create table t (id int not null primary key)\n"
                                       "create table u (id int not null primary key)"));
        // The last argument is itself an SQL expression with its quotes doubled. For a row with id
        // 4 it builds the text " 1=1 and id=4", which the trigger stores as keywhere.
        for (const char *table : {"t", "u"})
            f.session->execute(QStringLiteral("exec cp_create_trigger '%1', 'id', ' a.id=b.id', "
                                              "' '' 1=1 and id=''+convert(varchar(10),m.id)'").arg(QLatin1String(table)));
        Server::Session &s = *f.session;
        const auto native = [&](const QString &sql) { s.executeNative(sql); };
        // Read before the branches below, because the text can no longer be looked up once tr_u is
        // dropped.
        const QString insertTrigger = f.scalar(QStringLiteral("select text from syscomments where id = object_id('tr_u')")).toString();
        if (setup == QLatin1String("native copy")) {
            s.execute(QStringLiteral("drop trigger tr_u"));
            native(insertTrigger);
        } else if (setup == QLatin1String("replaced")) {
            // The new trigger takes the recorded name but has another body, so a check by name
            // alone would wrongly pass it.
            native(QStringLiteral("DROP TRIGGER \"tr_u$ins\""));
            native(QStringLiteral("CREATE TRIGGER \"tr_u$ins\" AFTER INSERT ON u BEGIN SELECT 1; END"));
        } else if (setup == QLatin1String("audit")) {
            native(QStringLiteral("CREATE TRIGGER audit_u AFTER INSERT ON u BEGIN SELECT 1; END"));
        } else if (setup == QLatin1String("dropped")) {
            s.execute(QStringLiteral("drop trigger tr_u"));
        }
        s.execute(mark);
        s.beginTransaction();
        s.execute(QStringLiteral("insert into t (id) values (1)"));
        // Looked at while the transaction is still open, because the switch goes back on when it
        // ends.
        QCOMPARE(s.internals().triggerSwitch().isOff(), off);
        s.commit();
        s.execute(QStringLiteral("insert into t (id) values (2)"));
        QVERIFY(!s.internals().triggerSwitch().isOff()); // outside the transaction, on again
    }

    // The agent writes in two transactions and then once on its own; a
    // trigger of the business, created at one of four points, fires for
    // every write after it. The capture trigger never records the agent's.
    void otherTriggersFireForTheAgent_data()
    {
        QTest::addColumn<QString>("createdWhen");
        QTest::addColumn<QStringList>("audited");
        // The letter is the kind of write and the number the id. The agent inserts 1 and 2,
        // updates 2, deletes 1 and inserts 3; each later row of this table drops the writes made
        // before its triggers existed.
        QTest::newRow("before") << "before" << QStringList{"I1", "I2", "U2", "D1", "I3"};
        QTest::newRow("inside its first transaction") << "inside" << QStringList{"I2", "U2", "D1", "I3"};
        QTest::newRow("by another connection between its transactions") << "between" << QStringList{"U2", "D1", "I3"};
        QTest::newRow("by another connection after them") << "after" << QStringList{"I3"};
    }

    void otherTriggersFireForTheAgent()
    {
        QFETCH(QString, createdWhen);
        QFETCH(QStringList, audited);
        ServerFixture f(QStringLiteral("create table t (id int not null primary key, v varchar(10) null)\n"
                                       "create table audit (n int identity(1,1) primary key, what varchar(10) null)"));
        f.session->execute(QStringLiteral("exec cp_create_trigger 't', 'id', ' a.id=b.id', "
                                          "' '' 1=1 and id=''+convert(varchar(10),m.id)'"));
        // A second connection to the same database. Triggers it creates change the schema behind
        // the agent's back, and the agent must notice them before its next write.
        Server::Session other(f.dir.path(), QStringLiteral("zndata"));
        // Created natively, these triggers are unrecorded and do not look at the mark, so they
        // have to fire for the agent as well.
        const auto createAudit = [](Server::Session &s) {
            s.executeNative(QStringLiteral("CREATE TRIGGER audit_i AFTER INSERT ON t BEGIN "
                                           "INSERT INTO audit (what) VALUES ('I' || NEW.id); END"));
            s.executeNative(QStringLiteral("CREATE TRIGGER audit_u AFTER UPDATE ON t BEGIN "
                                           "INSERT INTO audit (what) VALUES ('U' || NEW.id); END"));
            s.executeNative(QStringLiteral("CREATE TRIGGER audit_d AFTER DELETE ON t BEGIN "
                                           "INSERT INTO audit (what) VALUES ('D' || OLD.id); END"));
        };
        Server::Session &agent = *f.session;
        agent.execute(kMark);
        if (createdWhen == QLatin1String("before"))
            createAudit(other);

        agent.beginTransaction();
        agent.execute(QStringLiteral("insert into t (id, v) values (1, 'a')"));
        // By now the first insert has run with the triggers off, so creating these must switch
        // them on again in the middle of the transaction.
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

        // A write outside a transaction runs with the triggers on, so here the capture trigger
        // itself must skip the mark.
        agent.execute(QStringLiteral("insert into t (id, v) values (3, 'd')"));
        QCOMPARE(f.rows(QStringLiteral("select what from audit order by n")), audited);
        // sys_change is where the capture trigger records. It stays empty whether the trigger was
        // switched off or ran and skipped the mark.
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
        // Clearing the mark must take effect from the next statement: the insert of 2 is recorded
        // although the transaction began with the triggers off.
        s.execute(QStringLiteral("set context_info 0x"));
        s.execute(QStringLiteral("insert into t (id) values (2)"));
        s.execute(kMark);
        s.execute(QStringLiteral("insert into t (id) values (3)"));
        // The rollback takes the three rows and the record of 2 with it, so 4 is the first record
        // that remains.
        s.rollback();
        s.execute(QStringLiteral("set context_info 0x"));
        s.execute(QStringLiteral("insert into t (id) values (4)"));
        QCOMPARE(f.rows(QStringLiteral("select keywhere from sys_change order by id")), QStringList{" 1=1 and id=4"});
        s.beginTransaction();
        s.execute(QStringLiteral("insert into t (id) values (5)"));
        // The other way round: 5 is written without the mark and recorded, 6 after the mark is set
        // and not recorded. Setting the mark does not undo what the transaction has recorded so
        // far.
        s.execute(kMark);
        s.execute(QStringLiteral("insert into t (id) values (6)"));
        s.commit();
        QCOMPARE(f.rows(QStringLiteral("select keywhere from sys_change order by id")),
                 (QStringList{" 1=1 and id=4", " 1=1 and id=5"}));
    }
};

QTEST_GUILESS_MAIN(TstAgentTriggers)
#include "tst_agenttriggers.moc"
