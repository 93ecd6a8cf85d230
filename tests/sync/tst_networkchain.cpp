// The chain on a network of its own: headquarters and three branches, each
// in a network namespace with its own address and its own hqserver, the
// agent in headquarters' namespace reaching all four over TCP. Random
// changes in every group type at every site, delivered while the test cuts
// a branch off in the middle of a batch (nftables drops its traffic),
// kills a branch's hqserver with SIGKILL in the middle of a commit and
// kills the agent. After the faults, one more round leaves every site as
// the model of the routing says.
//
// It needs root, iproute2 and nftables, and skips with a line saying so
// where namespaces cannot be made; scripts/run-tests.sh --network runs it.
// The addresses are 198.18.0.0/15's, the range set aside for tests of
// networks; they exist only inside the namespaces the test makes.

#include "routingmodel.h"

#include "db/demoserver.h"
#include "platform/server/logins.h"
#include "platform/server/session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using RoutingModel::Table;

// Headquarters and three branches: one table of each group type.
const QList<Table> kTables{
    {"spzlk", "self_code", "sp_name", 0, {"001", "002", "003"}},
    {"sale_order", "bill_no", "operator", 1, {"001", "002"}},
    {"supplier", "cbs_code", "cbs_name", 2, {"001", "003"}},
    {"goods_class", "class_code", "class_name", 3, {"001", "002", "003"}},
};
// Headquarters comes first: make() takes the rest with mid(1) as branches. The codes must also be
// numbers, since addresses, link names and bill numbers are computed from them.
const QStringList kSites{"000", "001", "002", "003"};

// HQCOPY_LIB_DIR must be set before the test starts; the tools are looked for in the bin folder
// beside that library folder.
QString binary(const QString &name)
{
    return qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/") + name;
}

// exitCode stays -1 when the program does not start, runs out of time or crashes; in the first two
// cases out stays empty as well.
struct Run
{
    int exitCode = -1;
    QString out;
};

// Runs a program to its end, with both output channels merged, so that what ip or nft complains of
// can go into the reason for a skip. A program past its time is killed and waited for, so no child
// is left behind.
Run run(const QString &program, const QStringList &args, int timeoutMs = 30000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

Run ip(const QStringList &args)
{
    return run(QStringLiteral("ip"), args);
}

// The namespaces, their links and addresses: made by make(), removed with
// the object.
class Namespaces
{
public:
    // The pid keeps the names of two runs on one machine apart. The remainder limits the tag to
    // five digits, because Linux allows an interface name 15 characters: pid 123456 gives 23456,
    // and the link end hc23456h1 has nine.
    Namespaces() : m_tag(QString::number(::getpid() % 100000)) {}
    ~Namespaces() { remove(); }

    QString name(const QString &code) const { return QStringLiteral("hqchain%1-%2").arg(m_tag, code); }
    static QString address(const QString &code)
    {
        return code == u"000" ? QStringLiteral("198.18.0.1") : QStringLiteral("198.18.%1.2").arg(code.toInt());
    }

    // Empty when made, else why not.
    QString make()
    {
        // Each namespace is noted in m_made as soon as it exists, so that remove() also finds
        // those of a make() that failed halfway.
        for (const QString &code : kSites) {
            const Run made = ip({"netns", "add", name(code)});
            if (made.exitCode != 0)
                return QStringLiteral("ip netns add: ") + made.out.trimmed();
            m_made << code;
            // A new namespace starts with its loopback down; headquarters' own address is put on
            // that interface and needs it up.
            ip({"-n", name(code), "link", "set", "lo", "up"});
        }
        // Headquarters' own address, on its loopback: the agent runs beside it.
        QStringList steps{QStringLiteral("-n %1 addr add %2/32 dev lo").arg(name("000"), address("000"))};
        for (const QString &code : kSites.mid(1)) {
            const int i = code.toInt();
            const QString hqEnd = QStringLiteral("hc%1h%2").arg(m_tag).arg(i);
            const QString branchEnd = QStringLiteral("hc%1b%2").arg(m_tag).arg(i);
            steps << QStringLiteral("link add %1 type veth peer name %2").arg(hqEnd, branchEnd)
                  << QStringLiteral("link set %1 netns %2").arg(hqEnd, name("000"))
                  << QStringLiteral("link set %1 netns %2").arg(branchEnd, name(code))
                  << QStringLiteral("-n %1 addr add 198.18.%2.1/30 dev %3").arg(name("000")).arg(i).arg(hqEnd)
                  << QStringLiteral("-n %1 addr add 198.18.%2.2/30 dev %3").arg(name(code)).arg(i).arg(branchEnd)
                  << QStringLiteral("-n %1 link set %2 up").arg(name("000"), hqEnd)
                  << QStringLiteral("-n %1 link set %2 up").arg(name(code), branchEnd);
        }
        // The steps build on each other, so the first failure ends the work and its text is
        // returned. They are split at single spaces: no argument may contain one, and two spaces
        // in a row would pass an empty argument.
        for (const QString &step : std::as_const(steps)) {
            const Run r = ip(step.split(u' '));
            if (r.exitCode != 0)
                return QStringLiteral("ip %1: %2").arg(step, r.out.trimmed());
        }
        return {};
    }

    // nftables in the branch's namespace drops all its traffic; restore()
    // lets it through again.
    bool cut(const QString &code)
    {
        // The chains hold no rule, so their drop policy decides about every packet, IPv4 and IPv6,
        // in and out. Dropped packets are not answered: the other end sees silence, not a refused
        // or closed connection, and has to find out by its timeout. The table must exist before
        // its chains.
        return nft(code, "add table inet hqcut") && nft(code, "add chain inet hqcut in { type filter hook input priority -10 ; policy drop ; }")
               && nft(code, "add chain inet hqcut out { type filter hook output priority -10 ; policy drop ; }");
    }
    // Deleting the table takes both chains with it. TCP connections that have not timed out by
    // then can go on, since lost packets are sent again.
    bool restore(const QString &code) { return nft(code, "delete table inet hqcut"); }

    // Deleting a namespace also destroys the veth end in it, and with it the peer. The list is
    // emptied, so a second call, such as the destructor's, does nothing.
    void remove()
    {
        for (const QString &code : std::as_const(m_made))
            ip({"netns", "del", name(code)});
        m_made.clear();
    }

private:
    // No shell is involved: braces and semicolons reach nft as arguments of their own and need no
    // quoting, but each must stand between spaces in the command.
    bool nft(const QString &code, const char *command)
    {
        return run(QStringLiteral("ip"), QStringList{"netns", "exec", name(code), "nft"} + QString::fromLatin1(command).split(u' '))
                   .exitCode
               == 0;
    }

    QString m_tag;
    QStringList m_made;
};

} // namespace

class TstNetworkChain : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last: servers and sessions that work in these folders are
    // gone before the folders are removed.
    QTemporaryDir m_dir;
    std::unique_ptr<Namespaces> m_net;
    std::map<QString, std::unique_ptr<QProcess>> m_servers;
    // The test's own view of each site, opened by folder and not by address. That is why it can
    // still read a branch that is cut off or whose server is dead.
    std::map<QString, std::unique_ptr<Server::Session>> m_sessions;
    // HQ_CHAIN_SEED=n runs another sequence of changes.
    QRandomGenerator m_random{qEnvironmentVariableIsSet("HQ_CHAIN_SEED") ? quint32(qEnvironmentVariableIntValue("HQ_CHAIN_SEED"))
                                                                          : 20270103u};
    // The course of the run, shown with a failed check, since the faults fall at a different
    // change each time.
    QStringList m_log;
    // Counts up for every change, so no two written values are equal and a stale row cannot pass
    // for a fresh one.
    int m_value = 0;

    QString folder(const QString &code) const
    {
        return code == u"000" ? m_dir.path() : DemoServer::branchFolder(m_dir.path(), code);
    }
    // setUpChain() gives this both to the site's login and to the environment variable that
    // connection() names.
    static QString password(const QString &code) { return QStringLiteral("Chain-%1-pw").arg(code); }
    // The password stands in the text only as the name of a variable, for 002 HQ_SITE_002_PWD. The
    // agent inherits its value from the test's environment.
    static QString connection(const QString &code)
    {
        // Timeout: a statement that gets no answer fails after it, so that
        // a site cut off fails its link instead of holding the agent.
        return QStringLiteral("Provider=ODBC;Driver=FreeTDS;Server=%1;Port=1433;UID=hq;PWD=${HQ_SITE_%2_PWD};"
                              "Database=zndata;Timeout=15")
            .arg(Namespaces::address(code), code);
    }
    // Opened at first use and kept until cleanupTestCase(), so the site's folder must have been
    // created before the first call.
    Server::Session &site(const QString &code)
    {
        auto &s = m_sessions[code];
        if (!s)
            s = std::make_unique<Server::Session>(folder(code), QStringLiteral("zndata"));
        return *s;
    }
    // The rows of the statement's last result set, with cells joined by a bar, as in "000-3|v17".
    // The statement must give at least one result set.
    QStringList rows(const QString &code, const QString &sql, const QVariantList &params = {})
    {
        const ResultSet set = site(code).execute(sql, params).resultSets.last();
        QStringList out;
        for (int r = 0; r < set.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < set.columnCount(); ++c)
                cells << set.value(r, c).toString();
            out << cells.join(u'|');
        }
        return out;
    }
    // How far `code` has taken the changes of `source`, as a change id. It is 0 while the agent
    // has not yet made its table there, which is asked first because selecting from a missing
    // table would fail, and 0 when no change of that source is recorded.
    qint64 applied(const QString &code, const QString &source)
    {
        if (rows(code, "select OBJECT_ID('sync_applied')").value(0).isEmpty())
            return 0;
        return rows(code, "select isnull(max(last_id), 0) from sync_applied where source = ?", {source}).value(0).toLongLong();
    }

    bool startServer(const QString &code)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setStandardOutputFile(QProcess::nullDevice());
        // The kernel kills the server when the test dies, even by a crash that skips the cleanup.
        // The setting is made in the child before ip starts and survives the exec into hqserver.
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        const QString log = folder(code) + QStringLiteral("/hqserver.log");
        // A log left by an earlier start would already contain "listening on" and end the wait
        // below before the new server is ready; 003 is started twice in the same folder.
        QFile::remove(log);
        // ip netns exec runs hqserver in place of itself: the pid is the server's.
        p->start(QStringLiteral("ip"), {"netns", "exec", m_net->name(code), binary("hqserver"), "-S", folder(code), "--listen",
                                        Namespaces::address(code) + QStringLiteral(":1433"), "--log", log});
        if (!p->waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("listening on"))
                break;
            // A server that has ended, or an ip that could not enter the namespace, will never
            // listen, so there is no use in waiting out the time.
            if (p->state() == QProcess::NotRunning)
                return false;
            QTest::qWait(20);
        }
        // On a restart this replaces the process object of the killed server.
        m_servers[code] = std::move(p);
        return true;
    }

    // hqsync in headquarters' namespace, through headquarters' hqserver.
    std::unique_ptr<QProcess> startAgent(const QStringList &extra = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        p->start(QStringLiteral("ip"), QStringList{"netns", "exec", m_net->name("000"), binary("hqsync"), "--connection",
                                                   connection("000"), "--once", "--jobs", "4", "--log",
                                                   m_dir.filePath("hqsync.log")}
                                           + extra);
        p->waitForStarted(10000);
        return p;
    }
    // Gives the agent's exit code, -1 when it crashed or was killed, and -2 when the wait for its
    // end failed. The agent's output goes into m_log, so it is seen if a later check fails.
    int finish(QProcess &agent, int timeoutMs = 180000)
    {
        if (!agent.waitForFinished(timeoutMs)) {
            agent.kill();
            agent.waitForFinished();
            return -2;
        }
        m_log << QStringLiteral("agent: exit %1: %2").arg(agent.exitCode()).arg(QString::fromUtf8(agent.readAll()).trimmed());
        return agent.exitStatus() == QProcess::NormalExit ? agent.exitCode() : -1;
    }

    // The fault came while headquarters' changes were on their way to `code`.
    void midDelivery(const QString &code)
    {
        // Shows that the fault really hit a delivery. With 0 the branch had taken nothing yet;
        // with the last id it was finished and the fault interrupted nothing. For instance, #57 of
        // #400 passes, #400 of #400 does not.
        const qint64 at = applied(code, "000");
        const qint64 last = rows("000", "select isnull(max(id), 0) from sys_change").value(0).toLongLong();
        m_log << QStringLiteral("%1 had #%2 of #%3").arg(code).arg(at).arg(last);
        QVERIFY2(at > 0 && at < last, qPrintable(m_log.join(u'\n')));
    }

    // A number from 0 to n - 1. Every draw comes from the one generator, so an added or removed
    // call changes all that follows for the same seed.
    int pick(int n) { return int(m_random.bounded(n)); }

    // Keys of two owners never meet, so no row is changed at two sites and no conflict is
    // expected. For owner 002 and n = 7 a sale_order gets 207, the other tables "002-7". n must
    // stay below 100, or a bill number would run into the next owner's.
    QVariant ownKey(const Table &table, const QString &owner, int n)
    {
        if (QLatin1String(table.name) == u"sale_order")
            return owner.toInt() * 100 + n;
        return QStringLiteral("%1-%2").arg(owner).arg(n);
    }

    // One change at the owner's site: a missing key is inserted, a held one is deleted one time in
    // four and updated otherwise. Table and column names are put into the text because parameters
    // can stand only for values; they come from kTables.
    void change(const Table &table, const QString &owner, const QVariant &key)
    {
        Server::Session &at = site(owner);
        const QString name = QLatin1String(table.name);
        const QString k = QLatin1String(table.key);
        const QString v = QLatin1String(table.value);
        const bool held = !rows(owner, QStringLiteral("select 1 from %1 where %2 = ?").arg(name, k), {key}).isEmpty();
        const QString value = QStringLiteral("v%1").arg(++m_value);
        // pick() is called only for a held row, so the random sequence depends on what the tables
        // contain and not on the seed alone.
        if (held && pick(4) == 0)
            at.execute(QStringLiteral("delete from %1 where %2 = ?").arg(name, k), {key});
        else if (held)
            at.execute(QStringLiteral("update %1 set %2 = ? where %3 = ?").arg(name, v, k), {value, key});
        else if (name == u"sale_order")
            at.execute(QStringLiteral("insert into sale_order (bill_no, bill_date, shop_code, operator) values (?, '2024-03-01', ?, ?)"),
                       {key, owner, value});
        else
            at.execute(QStringLiteral("insert into %1 (%2, %3) values (?, ?)").arg(name, k, v), {key, value});
    }

    // Changes start only at sites the model calls owners of the table. Twelve keys for each owner
    // are few enough that the same row is inserted, updated, deleted and inserted again between
    // rounds.
    void randomChanges(int n)
    {
        for (int i = 0; i < n; ++i) {
            const Table &t = kTables.at(pick(int(kTables.size())));
            const QStringList who = RoutingModel::owners(t);
            const QString owner = who.at(pick(int(who.size())));
            change(t, owner, ownKey(t, owner, pick(12)));
        }
    }

    void setUpChain()
    {
        DemoServer::create(m_dir.path());
        Server::Session &hq = site("000");
        // Only these three branches get a server, so any other site of the demo could not be
        // reached and would spoil the rounds that must exit with 0.
        hq.execute(QStringLiteral("delete from sub_site where bm_code not in ('001', '002', '003')"));
        RoutingModel::setUpCatalogue(hq, [this](const QString &code) -> Server::Session & { return site(code); }, kTables, kSites);
        for (const QString &code : kSites) {
            Server::Logins::create(folder(code), QStringLiteral("hq"), password(code), QStringLiteral("zndata"));
            // Set before any agent is started, because a child process gets a copy of the
            // environment as it is at its start.
            qputenv(QStringLiteral("HQ_SITE_%1_PWD").arg(code).toLatin1().constData(), password(code).toUtf8());
            // Headquarters needs no entry here: the agent is given its connection on the command
            // line.
            if (code != u"000")
                hq.execute(QStringLiteral("update sub_site set conn_str = ? where bm_code = ?"), {connection(code), code});
        }
    }

    // What a site should hold is put together from the owners' tables as they are now, not from a
    // record of the changes made. It therefore makes sense only when no agent is running and all
    // changes have been delivered.
    void compareWithTheModel()
    {
        for (const Table &t : kTables) {
            for (const QString &at : kSites) {
                QStringList expected;
                for (const QString &owner : RoutingModel::owners(t)) {
                    if (!RoutingModel::reaches(t, owner, at))
                        continue;
                    for (const QString &row : rows(owner, QStringLiteral("select %1, %2 from %3")
                                                               .arg(QLatin1String(t.key), QLatin1String(t.value),
                                                                    QLatin1String(t.name)))) {
                        // An owner can also hold rows that came from other owners. Only its own
                        // count here; otherwise a row would be expected twice, or a wrong copy
                        // would be taken as the model.
                        if (RoutingModel::owns(t, owner, row.section(u'|', 0, 0)))
                            expected << row;
                    }
                }
                // Neither select has an order, and the expected rows are gathered owner by owner,
                // so both lists are sorted before they are compared.
                expected.sort();
                QStringList held = rows(at, QStringLiteral("select %1, %2 from %3")
                                                .arg(QLatin1String(t.key), QLatin1String(t.value), QLatin1String(t.name)));
                held.sort();
                QVERIFY2(held == expected, qPrintable(QStringLiteral("%1 at %2: %3, expected %4\n%5")
                                                          .arg(QLatin1String(t.name), at, held.join(u' '),
                                                               expected.join(u' '), m_log.join(u'\n'))));
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("network namespaces cannot be made here: the test needs root (scripts/run-tests.sh --network as root)");
        // nft usually lives in /usr/sbin, which PATH may lack, so that place is looked at
        // separately.
        if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty()
            && !QFile::exists(QStringLiteral("/usr/sbin/nft")))
            QSKIP("nftables (nft) is not installed: the network chain is skipped (scripts/install-deps.sh installs it)");
        m_net = std::make_unique<Namespaces>();
        const QString why = m_net->make();
        if (!why.isEmpty()) {
            // Removes what make() had managed to create before it failed; QSKIP leaves the method
            // right after.
            m_net.reset();
            QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here: ") + why));
        }
        QVERIFY(m_net->cut("001") && m_net->restore("001")); // nftables works in a namespace
    }

    // Servers are stopped before the namespaces go, since a process inside keeps a network
    // namespace alive after its name is deleted. After a skip the maps are empty and nothing
    // happens.
    void cleanupTestCase()
    {
        for (auto &[code, server] : m_servers) {
            server->kill();
            server->waitForFinished();
        }
        m_servers.clear();
        m_sessions.clear();
        m_net.reset();
    }

    void faultsEndWhereTheRoutingSends()
    {
        setUpChain();
        // The servers start only now, when their folders, logins and catalogue are in place.
        for (const QString &code : kSites)
            QVERIFY2(startServer(code), qPrintable(code));
        // A round that takes everything as carried already, then work.
        {
            auto agent = startAgent();
            QCOMPARE(finish(*agent), 0);
        }
        // A round without faults first: if this one fails, the cause is not in the faults below.
        randomChanges(40);
        {
            auto agent = startAgent();
            QCOMPARE(finish(*agent), 0);
        }

        // 002 cut off in the middle of a batch, for a few seconds.
        m_log << "cut 002";
        randomChanges(30);
        // New keys outside the twelve of ownKey(), so each is an insert bound for every branch. At
        // five changes a batch, 300 of them make at least 60 batches, which leaves time to strike
        // while the delivery is under way.
        for (int i = 0; i < 300; ++i)
            change(kTables.at(0), QStringLiteral("000"), QStringLiteral("000-bulk%1").arg(i));
        {
            const qint64 before = applied("002", "000");
            auto agent = startAgent({"--batch", "5"});
            QElapsedTimer timer;
            timer.start();
            // Waits until 002 has recorded its first progress in this round. The wait also ends
            // after a minute or with the agent; midDelivery() then decides whether the fault still
            // came in time.
            while (applied("002", "000") == before && timer.elapsed() < 60000 && agent->state() != QProcess::NotRunning)
                QTest::qWait(5);
            QVERIFY(m_net->cut("002"));
            // Asked while the branch is still cut off, because afterwards the delivery could go on
            // to its end.
            midDelivery("002");
            // Shorter than the 15 seconds a statement may wait for its answer, so the link may
            // either recover or fail; both are allowed.
            QTest::qWait(3000);
            QVERIFY(m_net->restore("002"));
            finish(*agent); // the link to 002 may fail; the others go on
        }

        // 003's hqserver killed in the middle of a commit.
        m_log << "kill 003's server";
        randomChanges(30);
        for (int i = 0; i < 300; ++i)
            change(kTables.at(0), QStringLiteral("000"), QStringLiteral("000-more%1").arg(i));
        {
            const qint64 before = applied("003", "000");
            auto agent = startAgent({"--batch", "5"});
            QElapsedTimer timer;
            timer.start();
            // Looks more often than for the cut, to strike as soon as possible after a batch has
            // been recorded.
            while (applied("003", "000") == before && timer.elapsed() < 60000 && agent->state() != QProcess::NotRunning)
                QTest::qWait(1);
            m_servers.at("003")->kill();
            midDelivery("003");
            // The dead server must be gone before another one starts on the same folder and
            // address.
            m_servers.at("003")->waitForFinished();
            finish(*agent);
            // Started only after the agent has ended, so 003 stays away for the rest of that round
            // and must catch up in a later one, from what the killed server left on disk.
            QVERIFY(startServer(QStringLiteral("003")));
        }

        // The agent killed in the middle of its round.
        m_log << "kill the agent";
        randomChanges(30);
        for (int i = 0; i < 300; ++i)
            change(kTables.at(0), QStringLiteral("000"), QStringLiteral("000-last%1").arg(i));
        {
            const qint64 before = applied("001", "000");
            auto agent = startAgent({"--batch", "5"});
            QElapsedTimer timer;
            timer.start();
            while (applied("001", "000") == before && timer.elapsed() < 60000 && agent->state() != QProcess::NotRunning)
                QTest::qWait(1);
            ::kill(pid_t(agent->processId()), SIGKILL);
            midDelivery("001");
            // Collects the killed process and logs its last output. The result, -1 for a killed
            // agent, is expected and not checked.
            finish(*agent);
        }

        // The faults are over: one more round, and a last one to show that
        // nothing moves any more.
        randomChanges(20);
        m_log << "settle";
        // Unlike the rounds with a fault, these must exit with 0: every link works again and
        // nothing is refused.
        for (int i = 0; i < 2; ++i) {
            auto agent = startAgent();
            QCOMPARE(finish(*agent), 0);
        }
        compareWithTheModel();
        // Equal rows are not enough: both tables must be empty at every site too. As no two owners
        // write the same key, an entry in sync_conflict could come only from the delivery itself.
        for (const QString &code : kSites) {
            QCOMPARE(rows(code, "select count(*) from sync_held"), QStringList{"0"});
            QCOMPARE(rows(code, "select count(*) from sync_conflict"), QStringList{"0"});
        }
    }
};

// Gives the test an application object without a GUI, so it runs where there is no display.
QTEST_GUILESS_MAIN(TstNetworkChain)
#include "tst_networkchain.moc"
