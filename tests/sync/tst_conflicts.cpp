// Rows that travel both ways (types 2 and 3): who wins a conflict, that
// the loser's change is never applied afterwards, that the outcome does not
// depend on which links a round ran, and that each conflict is one record.

#include "syncfixture.h"

#include "sync/administration.h"

#include <QRegularExpression>

namespace {

const QStringList kParticipants{"000", "001", "002", "003"}; // G01's

} // namespace

class TstConflicts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SyncFixture> f;
    int m_counted = 0; // conflicts the agent said it recorded

    void setGroupType(int type)
    {
        f->hq().execute(QStringLiteral("update pub_group set type = ? where group_no = 'G01'"), {type});
    }
    // "site:row;row" per participant, the rows of spzlk whose codes start with c.
    QStringList state()
    {
        QStringList out;
        for (const QString &code : kParticipants) {
            out << code + u':'
                       + f->rows(code, QStringLiteral("select self_code, sp_name from spzlk where self_code like 'c%' "
                                                      "order by self_code"))
                             .join(u';');
        }
        return out;
    }
    int recorded()
    {
        int n = 0;
        for (const QString &code : kParticipants)
            n += f->rows(code, QStringLiteral("select count(*) from sync_conflict")).value(0).toInt();
        return n;
    }
    // One round of the agent; counts what its log lines say of conflicts.
    void round(Sync::AgentOptions options = {})
    {
        options.hqConnection = f->hqConnection();
        Sync::Agent agent(options);
        agent.setLog([this](const QString &line) {
            static const QRegularExpression conflicts(QStringLiteral(" (\\d+) conflicts"));
            const QRegularExpressionMatch m = conflicts.match(line);
            if (m.hasMatch())
                m_counted += m.captured(1).toInt();
        });
        QVERIFY(agent.runOnce().ok());
    }
    // "round", "round 1" (one change per batch), "site 002" (--site 002),
    // "001>000" (that link alone), "001>000 1" (one change per batch).
    void run(const QString &what)
    {
        const QStringList words = what.split(u' ');
        const int batch = words.size() > 1 && words.first() != QLatin1String("site") ? words.at(1).toInt() : 5000;
        if (words.first() == QLatin1String("round")) {
            Sync::AgentOptions options;
            options.batchSize = batch;
            round(options);
        } else if (words.first() == QLatin1String("site")) {
            Sync::AgentOptions options;
            options.sites = QStringList{words.at(1)};
            round(options);
        } else {
            const QStringList ends = words.first().split(u'>');
            const Sync::LinkReport report = f->deliverLink(ends.at(0), ends.at(1), batch);
            for (const Sync::TableCounts &c : report.tables)
                m_counted += c.conflicts;
        }
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<SyncFixture>();
        m_counted = 0;
    }
    void cleanup() { f.reset(); }

    void outcome_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("condition"); // spzlk's row condition
        QTest::addColumn<QStringList>("changes"); // "site|statement", once every participant holds c1 'first'
        QTest::addColumn<QStringList>("runs");    // then these, then rounds until nothing moves
        QTest::addColumn<QStringList>("expected");
        const QString toHq = QStringLiteral("000|update spzlk set sp_name = 'hq' where self_code = 'c1'");
        const QString toB1 = QStringLiteral("001|update spzlk set sp_name = 'b1' where self_code = 'c1'");
        const QString toB2 = QStringLiteral("002|update spzlk set sp_name = 'b2' where self_code = 'c1'");
        const QString leaves = QStringLiteral("000|update spzlk set sp_name = 'hq', unit = 'x' where self_code = 'c1'");
        const QString deletes = QStringLiteral("001|delete from spzlk where self_code = 'c1'");
        const QString condition = QStringLiteral("isnull(unit, '') <> 'x'");
        const QStringList allHq{"000:c1|hq", "001:c1|hq", "002:c1|hq", "003:c1|hq"};
        const QStringList allB1{"000:c1|b1", "001:c1|b1", "002:c1|b1", "003:c1|b1"};
        const QStringList b1ButTheThird{"000:c1|b1", "001:c1|b1", "002:c1|b1", "003:c1|first"};
        const QStringList onlyHqKeepsIt{"000:c1|hq", "001:", "002:", "003:"};

        // Headquarters against a branch.
        QTest::newRow("2: headquarters wins, the branch's upload first") << 2 << QString() << QStringList{toHq, toB1}
                                                                         << QStringList{"round"} << allHq;
        QTest::newRow("2: headquarters wins, its download first")
            << 2 << QString() << QStringList{toHq, toB1} << QStringList{"000>001", "round"} << allHq;
        QTest::newRow("3: --site 002 first") << 3 << QString() << QStringList{toHq, toB1}
                                             << QStringList{"site 002", "round"} << allHq;
        QTest::newRow("3: the loser's upload, then a third site's download")
            << 3 << QString() << QStringList{toHq, toB1} << QStringList{"001>000", "000>002", "round"} << allHq;
        // The winner's row leaves the row condition while the loser deletes it.
        QTest::newRow("2: the winner's row leaves the condition, upload first")
            << 2 << condition << QStringList{leaves, deletes} << QStringList{"round"} << onlyHqKeepsIt;
        QTest::newRow("2: the winner's row leaves the condition, download first")
            << 2 << condition << QStringList{leaves, deletes} << QStringList{"000>001", "round"} << onlyHqKeepsIt;
        QTest::newRow("3: the winner's row leaves the condition, a third site waiting")
            << 3 << condition << QStringList{leaves, deletes} << QStringList{"000>001", "001>000", "round"}
            << onlyHqKeepsIt;
        QTest::newRow("2: the winner's row leaves the condition, the loser changes its key")
            << 2 << condition
            << QStringList{leaves, QStringLiteral("001|update spzlk set self_code = 'c9' where self_code = 'c1'")}
            << QStringList{"000>001", "round"} << QStringList{"000:c1|hq;c9|first", "001:c9|first", "002:", "003:"};
        // Two branches: the lower code wins.
        QTest::newRow("3: two branches, uploads in code order") << 3 << QString() << QStringList{toB1, toB2}
                                                                << QStringList{"round"} << allB1;
        QTest::newRow("3: two branches, the higher code's upload first")
            << 3 << QString() << QStringList{toB1, toB2} << QStringList{"002>000", "round"} << allB1;
        QTest::newRow("3: two branches, the winner reaches the loser before its upload")
            << 3 << QString() << QStringList{toB1, toB2} << QStringList{"001>000", "000>002", "round"} << allB1;
        QTest::newRow("2: two branches, uploads in code order") << 2 << QString() << QStringList{toB1, toB2}
                                                                << QStringList{"round"} << b1ButTheThird;
        QTest::newRow("2: two branches, the higher code's upload first")
            << 2 << QString() << QStringList{toB1, toB2} << QStringList{"002>000", "round"} << b1ButTheThird;
        QTest::newRow("2: two branches, the loser meets the winner at its download")
            << 2 << QString() << QStringList{toB1, toB2} << QStringList{"001>000", "000>002", "round"} << b1ButTheThird;
        QTest::newRow("2: two branches, the winner meets the loser at its download")
            << 2 << QString() << QStringList{toB1, toB2} << QStringList{"002>000", "000>001", "round"} << b1ButTheThird;
        // One conflict, one record, however many batches hold its changes.
        const QStringList twice{toHq, QStringLiteral("000|update spzlk set sp_name = 'hq2' where self_code = 'c1'"),
                                toB1, QStringLiteral("001|update spzlk set sp_name = 'b2' where self_code = 'c1'")};
        const QStringList allHq2{"000:c1|hq2", "001:c1|hq2", "002:c1|hq2", "003:c1|hq2"};
        QTest::newRow("3: two changes on each side, a batch each, upload first")
            << 3 << QString() << twice << QStringList{"round 1"} << allHq2;
        QTest::newRow("3: two changes on each side, a batch each, download first")
            << 3 << QString() << twice << QStringList{"000>001 1", "round 1"} << allHq2;
    }

    void outcome()
    {
        QFETCH(int, type);
        QFETCH(QString, condition);
        QFETCH(QStringList, changes);
        QFETCH(QStringList, runs);
        QFETCH(QStringList, expected);
        setGroupType(type);
        if (!condition.isEmpty())
            f->hq().execute(QStringLiteral("update pub_table set wheres = ? where tablename = 'spzlk'"), {condition});
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('c1', 'first')"));
        round();
        QCOMPARE(state(), (QStringList{"000:c1|first", "001:c1|first", "002:c1|first", "003:c1|first"}));
        for (const QString &change : changes)
            f->site(change.section(u'|', 0, 0)).execute(change.section(u'|', 1));
        for (const QString &what : runs)
            run(what);
        round();
        round();
        QCOMPARE(state(), expected);
        QCOMPARE(recorded(), 1);
        QCOMPARE(m_counted, 1);
    }

    // The record: where it was met, both versions, the winner, and the time
    // the losing side captured its change.
    void recordHoldsBothVersions_data()
    {
        QTest::addColumn<QString>("branchChange");
        QTest::addColumn<QString>("branchVersion"); // in the record's source row; empty: deleted
        QTest::newRow("update on both sides") << "update spzlk set sp_name = 'branch' where self_code = 'c1'"
                                              << "\"sp_name\":\"branch\"";
        QTest::newRow("deleted at the branch") << "delete from spzlk where self_code = 'c1'" << "";
    }

    void recordHoldsBothVersions()
    {
        QFETCH(QString, branchChange);
        QFETCH(QString, branchVersion);
        setGroupType(2);
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('c1', 'first')"));
        round();
        f->hq().execute(QStringLiteral("update spzlk set sp_name = 'hq' where self_code = 'c1'"));
        f->site("001").execute(branchChange);
        round();
        // Met at headquarters, by the branch's upload.
        const QStringList rows = f->rows("000", "select source, target, winner, keywhere, isnull(source_row, ''), "
                                                "isnull(target_row, '') from sync_conflict");
        QCOMPARE(rows.size(), 1);
        const QStringList cells = rows.first().split(u'|');
        QCOMPARE(cells.mid(0, 4), (QStringList{"001", "000", "000", " 1=1  and self_code='c1'"}));
        QVERIFY2(branchVersion.isEmpty() ? cells.at(4).isEmpty() : cells.at(4).contains(branchVersion),
                 qPrintable(cells.at(4)));
        QVERIFY2(cells.at(5).contains(QLatin1String("\"sp_name\":\"hq\"")), qPrintable(cells.at(5)));
        QCOMPARE(f->rows("000", "select convert(varchar(23), change_time, 121) from sync_conflict"),
                 f->rows("001", "select convert(varchar(23), change_time, 121) from sys_change "
                                "where id = (select max(id) from sys_change)"));
        QCOMPARE(f->rows("001", "select sp_name from spzlk where self_code = 'c1'"), QStringList{"hq"});
    }

    // An agent that delivered type-3 changes from branch to branch left at
    // each branch a record of the other branches. A change that reached
    // headquarters but not yet the other branch then goes on to it from
    // headquarters.
    void changesOnTheirWayBranchToBranchAreNotLost()
    {
        setGroupType(3);
        round();
        f->site("001").execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('c7', 'from 001')"));
        f->deliverLink(QStringLiteral("001"), QStringLiteral("000"));
        // As that agent left it: applied at headquarters as nobody's change,
        // 002's record of 001 before it, 003 without one.
        f->hq().execute(QStringLiteral("delete from sys_change where id in (select change_id from sync_origin)"));
        f->hq().execute(QStringLiteral("delete from sync_origin"));
        f->site("002").execute(QStringLiteral("insert into sync_applied (source, last_id, applied_time) "
                                              "values ('001', 0, getdate())"));
        round();
        QCOMPARE(f->rows("002", "select sp_name from spzlk where self_code = 'c7'"), QStringList{"from 001"});
        QCOMPARE(f->rows("003", "select count(*) from spzlk where self_code = 'c7'"), QStringList{"0"});
        QCOMPARE(f->rows("002", "select count(*) from sync_applied where source = '001'"), QStringList{"0"});
        round();
        QCOMPARE(f->rows("002", "select sp_name from spzlk where self_code = 'c7'"), QStringList{"from 001"});
    }

    // What the agent writes is not captured again at either side; a type-2
    // branch's change is recorded at headquarters as the branch's, for the
    // other branches' uploads to meet, and goes to nobody.
    // A branch's change that waits at headquarters behind a change that
    // headquarters refused has not reached it: headquarters' change of the
    // same row meets it as a conflict at the branch, and wins, and the
    // branch's change is never applied once the refusal is retried.
    void changeWaitingBehindARefusalIsAConflict_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
    }

    void changeWaitingBehindARefusalIsAConflict()
    {
        QFETCH(int, type);
        setGroupType(type);
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('c1', 'first'), ('c9', 'taken')"));
        run(QStringLiteral("round"));
        f->hq().execute(QStringLiteral("create unique index ux_name on spzlk (sp_name)"));
        // Refused at headquarters: its name is taken there.
        f->site("001").execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('c5', 'taken-too')"));
        f->hq().execute(QStringLiteral("update spzlk set sp_name = 'taken-too' where self_code = 'c9'"));
        Sync::AgentOptions one;
        one.sites = QStringList{"001"};
        one.hqConnection = f->hqConnection();
        QCOMPARE(Sync::Agent(one).runOnce().refused, 1);
        // Behind it, at 001, and at headquarters, the same row.
        f->site("001").execute(QStringLiteral("update spzlk set sp_name = 'b1' where self_code = 'c1'"));
        f->hq().execute(QStringLiteral("update spzlk set sp_name = 'hq' where self_code = 'c1'"));
        Sync::Agent(one).runOnce();
        QCOMPARE(f->rows("001", "select sp_name from spzlk where self_code = 'c1'"), QStringList{"hq"});
        QCOMPARE(f->rows("001", "select winner from sync_conflict where keywhere like '%c1%'"), QStringList{"000"});
        // The cause gone, the refused change goes again, and c1 stays hq's.
        f->hq().execute(QStringLiteral("drop index ux_name on spzlk"));
        Sync::Administration(f->hqConnection(), QStringLiteral("000")).retry(QStringLiteral("000"));
        for (int i = 0; i < 3; ++i)
            Sync::Agent(one).runOnce();
        QCOMPARE(f->rows("000", "select sp_name from spzlk where self_code = 'c1'"), QStringList{"hq"});
        QCOMPARE(f->rows("001", "select sp_name from spzlk where self_code = 'c1'"), QStringList{"hq"});
        QCOMPARE(f->rows("000", "select sp_name from spzlk where self_code = 'c5'"), QStringList{"taken-too"});
    }

    void twoWayGroupsDoNotEcho()
    {
        setGroupType(2);
        f->hq().execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('e1', 'hq')"));
        f->site("001").execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('e2', 'branch')"));
        round();
        QCOMPARE(f->rows("000", "select c.keywhere, isnull(o.origin, ''), isnull(o.audience, '') from sys_change c "
                                "left join sync_origin o on o.change_id = c.id where c.keywhere like '%e%' order by c.id"),
                 (QStringList{" 1=1  and self_code='e1'||", " 1=1  and self_code='e2'|001|-"}));
        QCOMPARE(f->rows("001", "select keywhere from sys_change"), QStringList{" 1=1  and self_code='e2'"});
        QCOMPARE(f->rows("001", "select self_code, sp_name from spzlk where self_code like 'e%' order by self_code"),
                 (QStringList{"e1|hq", "e2|branch"}));
        QCOMPARE(f->rows("002", "select self_code from spzlk where self_code like 'e%'"), QStringList{"e1"});
        const int before = f->rows("000", "select id from sys_change").size();
        round();
        QCOMPARE(f->rows("000", "select id from sys_change").size(), before);
        QCOMPARE(recorded(), 0);
    }
};

QTEST_GUILESS_MAIN(TstConflicts)
#include "tst_conflicts.moc"
