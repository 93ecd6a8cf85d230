// The demo chain on the network: hqdemo --network lays it out, the script
// starts a server per branch, hqsync delivers to them, the script stops them.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "platform/server/session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Goes from HQCOPY_LIB_DIR to the bin folder beside it, so the test runs the programs of the same
// build tree and not ones found on PATH.
QString binary(const QString &name)
{
    return qEnvironmentVariable("HQCOPY_LIB_DIR") + QStringLiteral("/../bin/") + name;
}

// Answers by binding the port on loopback and letting it go at once. The answer holds only for
// that moment, since nothing keeps the port reserved. A socket that could not be opened makes bind
// fail too, so that also counts as not free.
bool portFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The first of five free loopback ports in a row.
int freePorts()
{
    // The process id spreads the starting points, so test processes running side by side tend to
    // probe different ports: pid 45123 starts at 25123. The last base stays below 65000, so base +
    // 4 is still a valid port.
    for (int base = 20000 + int(::getpid() % 20000); base < 65000; base += 97) {
        bool free = true;
        for (int p = base; p < base + 5 && free; ++p)
            free = portFree(p);
        if (free)
            return base;
    }
    // 0 means no such run of ports was found; the caller has to check for it before using the
    // number.
    return 0;
}

struct Run
{
    // Stays -1 when the program did not start, ran out of time or crashed, so a comparison with a
    // real exit code fails.
    int exitCode = -1;
    QString out;
};

// Runs a program to its end and blocks for up to two minutes. On a timeout the output is dropped
// and the result is the default Run.
Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    // Error messages land in `out` together with normal output, so the tests can look for either
    // in one string.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Waits for the killed process to be gone before `p` is destroyed.
        p.waitForFinished();
        return r;
    }
    // After a crash exitCode() means nothing, so the exit status is asked first.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAll());
    return r;
}

} // namespace

class TstDemoNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A wrong invocation of hqdemo or of the script is refused with a line
    // that names what is wrong, and lays nothing out.
    void wrongInvocationsSayWhatIsWrong_data()
    {
        QTest::addColumn<QString>("program"); // hqdemo, or the script
        QTest::addColumn<QStringList>("args"); // "@" stands for a fresh folder
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("no folder") << "hqdemo" << QStringList{"--network"} << 2 << "hqdemo: name the folder of the new server";
        QTest::newRow("two folders") << "hqdemo" << QStringList{"@", "other"} << 2 << "unexpected argument: other";
        QTest::newRow("port without network") << "hqdemo" << QStringList{"--port", "20000", "@"} << 2
                                              << "hqdemo: --port goes with --network";
        QTest::newRow("port not a number") << "hqdemo" << QStringList{"--network", "--port", "x", "@"} << 2
                                           << "--port needs a port number from 1 to 65531";
        // The chain takes five ports in a row, so the first may be 65531 at most: 65531 + 4 =
        // 65535, while 65532 + 4 is past the last port.
        QTest::newRow("ports past the last") << "hqdemo" << QStringList{"--network", "--port", "65532", "@"} << 2
                                             << "not 65532";
        QTest::newRow("unknown command") << "script" << QStringList{"begin", "@"} << 2 << "unknown command begin";
        // Exit code 1, not 2: the command line is well formed here, but the folder it names does
        // not exist.
        QTest::newRow("no such folder") << "script" << QStringList{"start", "@"} << 1 << "is not a folder";
        QTest::newRow("no folder given") << "script" << QStringList{"start"} << 2 << "usage:";
    }

    void wrongInvocationsSayWhatIsWrong()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("chain"));
        // The pattern is anchored, so just an argument that is "@" as a whole is replaced. The
        // folder's path is made up but not created, which the last check relies on.
        args.replaceInStrings(QRegularExpression(QStringLiteral("^@$")), folder);
        const QString path = program == u"hqdemo"
                                 ? binary("hqdemo")
                                 : qEnvironmentVariable("HQCOPY_SOURCE_DIR") + QStringLiteral("/scripts/demo-network.sh");
        const Run r = run(path, args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.out.contains(message), qPrintable(r.out));
        QVERIFY(!QFile::exists(folder));
    }

    // Follows one new row from headquarters to branch 002: lay out the chain, insert the row,
    // start the servers, deliver once, stop them, then read the branch's own data.
    void changeReachesABranchOverTheNetwork()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("chain"));
        const int port = freePorts();
        QVERIFY(port > 0);
        Run made = run(binary("hqdemo"), {"--network", "--port", QString::number(port), folder});
        QVERIFY2(made.exitCode == 0, qPrintable(made.out));
        QVERIFY(made.out.contains(QLatin1String("network.env")));
        QVERIFY(!made.out.contains(QLatin1String("HQ_SITE_001_PWD="))); // the passwords stay in their file
        // Masks out the two read bits and compares with no permissions at all: neither the group
        // nor others may read the password file.
        QCOMPARE(QFile(QDir(folder).filePath("network.env")).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        {
            // The braces end this session before the script and hqsync work on the same folder.
            Server::Session hq(folder, QStringLiteral("zndata"));
            const ResultSet sites = hq.execute(QStringLiteral("select conn_str from sub_site where bm_code = '002'")).resultSets.last();
            // The stored string keeps the password as a literal ${...} placeholder. With a first
            // port of 20000, branch 002 is expected at 20001.
            QCOMPARE(sites.value(0, 0).toString(),
                     QStringLiteral("Provider=ODBC;Driver=FreeTDS;Server=127.0.0.1;Port=%1;UID=hq;PWD=${HQ_SITE_002_PWD};"
                                    "Database=zndata;Encrypt=yes")
                         .arg(port + 1));
            hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name) values ('900001', N'新商品')"));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HQSERVER"), binary("hqserver"));
        QFile secrets(QDir(folder).filePath("network.env"));
        QVERIFY(secrets.open(QIODevice::ReadOnly));
        // Splits at the first '=' only, so a value may contain more of them: "A=b=c" sets A to
        // "b=c". Lines without '=' are skipped.
        for (const QByteArray &line : secrets.readAll().split('\n')) {
            if (line.contains('='))
                env.insert(QString::fromUtf8(line.left(line.indexOf('='))), QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
        }
        const QString script = qEnvironmentVariable("HQCOPY_SOURCE_DIR") + QStringLiteral("/scripts/demo-network.sh");
        const Run started = run(script, {"start", folder}, env);
        QVERIFY2(started.exitCode == 0, qPrintable(started.out));
        // The result is kept and checked only after the stop, because a failing QVERIFY2 leaves
        // the function at once and would leave the servers running.
        const Run delivered = run(binary("hqsync"), {"-S", folder, "--once"}, env);
        const Run stopped = run(script, {"stop", folder}, env);
        QVERIFY2(delivered.exitCode == 0, qPrintable(delivered.out));
        QCOMPARE(stopped.exitCode, 0);
        // One "not running" for each of the five servers, which shows that the stop reached them
        // all.
        QCOMPARE(run(script, {"status", folder}, env).out.count(QLatin1String("not running")), 5);
        Server::Session branch(QDir(folder).filePath("sites/002"), QStringLiteral("zndata"));
        const ResultSet rows = branch.execute(QStringLiteral("select self_code, sp_name from spzlk")).resultSets.last();
        // Exactly one row: the inserted product arrived, and neither a duplicate nor another
        // product is there. The name checked next also shows that non-Latin text survives the
        // trip.
        QCOMPARE(rows.rowCount(), 1);
        QCOMPARE(rows.value(0, 1).toString(), QStringLiteral("新商品"));
        // Every branch was reached over the network, encrypted.
        for (const QString &code : {"001", "002", "003", "004"}) {
            QFile log(QDir(folder).filePath(QStringLiteral("sites/%1/hqserver.log").arg(code)));
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY2(log.readAll().contains("encrypted"), qPrintable(code));
        }
    }
};

QTEST_GUILESS_MAIN(TstDemoNetwork)
#include "tst_demonetwork.moc"
