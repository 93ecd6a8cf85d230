// Delivery benchmark: hqsync delivering 100,000 captured inserts of the
// demo's goods table (spzlk) from headquarters to one branch, against the
// floor of copying the same rows straight through the sqlite3 C API from
// the headquarters file to a fresh file (one prepared select stepped, one
// prepared insert bound and stepped per row, one transaction). Best of
// --runs (5) of each, every run on a server of its own; the ratio is of the
// two bests of the same process. The same 100,000 changes then go to one
// branch served by hqserver on loopback (through ODBC and FreeTDS), the
// same rows as a first copy (hqsync --reload), and --many (20) branches
// at once against one, each taking --many-rows (10,000) changes, on --jobs
// lanes (the number of cores).

#include "db/demoserver.h"
#include "sync/agent.h"

#include "platform/server/session.h"

#include "platform/server/logins.h"
#include "sync/administration.h"

#include <QCommandLineParser>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

namespace {

constexpr int kRows = 100000;

void fill(const QString &folder)
{
    Server::Session hq(folder, QStringLiteral("zndata"));
    hq.beginTransaction();
    for (int i = 0; i < kRows; ++i) {
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code) "
                                  "values (?, ?, ?, '01', N'个', ?, 'S01')"),
                   {QStringLiteral("B%1").arg(i, 7, 10, QLatin1Char('0')), QString::number(690000000 + i),
                    QStringLiteral("商品%1").arg(i), 1.5 + i % 100});
    }
    hq.commit();
}

void check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The floor: the same rows copied from file to file.
qint64 copyStraight(const QString &hqFile, const QString &targetFile)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3 *src = nullptr;
    sqlite3 *dst = nullptr;
    check(sqlite3_open(hqFile.toUtf8().constData(), &src), src);
    check(sqlite3_open(targetFile.toUtf8().constData(), &dst), dst);
    check(sqlite3_exec(dst, "PRAGMA journal_mode=WAL; CREATE TABLE spzlk (self_code TEXT PRIMARY KEY, sp_code TEXT, "
                            "sp_name TEXT, class_code TEXT, unit TEXT, sp_sa_pri REAL, cbs_code TEXT); BEGIN",
                       nullptr, nullptr, nullptr),
          dst);
    sqlite3_stmt *read = nullptr;
    sqlite3_stmt *write = nullptr;
    check(sqlite3_prepare_v2(src, "SELECT self_code, sp_code, sp_name, class_code, unit, sp_sa_pri, cbs_code FROM spzlk "
                                  "WHERE self_code LIKE 'B%'", -1, &read, nullptr),
          src);
    check(sqlite3_prepare_v2(dst, "INSERT INTO spzlk VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &write, nullptr), dst);
    while (sqlite3_step(read) == SQLITE_ROW) {
        for (int c = 0; c < 7; ++c)
            sqlite3_bind_value(write, c + 1, sqlite3_column_value(read, c));
        check(sqlite3_step(write), dst);
        sqlite3_reset(write);
    }
    check(sqlite3_exec(dst, "COMMIT", nullptr, nullptr, nullptr), dst);
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    sqlite3_close(src);
    sqlite3_close(dst);
    return timer.nsecsElapsed();
}

struct Timing
{
    qint64 delivered = 0;
    qint64 floor = 0;
    double serverCpuMs = 0; // served: the server's own CPU for the delivery
};

// hqserver on a free loopback port for the branch folder; its port, 0 when
// it did not start.
int serve(QProcess &server, const QString &folder)
{
    Server::Logins::create(folder, QStringLiteral("hq"), QStringLiteral("Bench-1-pw"), QStringLiteral("zndata"));
    const QString log = QDir(folder).filePath(QStringLiteral("hqserver.log"));
    server.start(QCoreApplication::applicationDirPath() + QStringLiteral("/hqserver"),
                 {"-S", folder, "--listen", "127.0.0.1:0", "--log", log});
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    for (int i = 0; i < 400; ++i) {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch m = listening.match(QString::fromUtf8(f.readAll()));
            if (m.hasMatch())
                return m.captured(1).toInt();
        }
        QThread::msleep(50);
    }
    return 0;
}

enum class Kind { InProcess, Served, FirstCopy };

// A process's CPU time so far, from /proc (milliseconds).
double cpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(')').last().split(' ');
    return (fields.value(12).toDouble() + fields.value(13).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// One delivery of the changes to a fresh branch (or the first copy of
// the same rows), then the floor's copy of them; nothing on failure.
std::optional<Timing> runOnce(Kind kind)
{
    QTemporaryDir dir;
    DemoServer::create(dir.path());
    fill(dir.path());
    const QString hqConnection = QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=zndata").arg(dir.path());
    QProcess server;
    if (kind == Kind::Served) {
        const int port = serve(server, DemoServer::branchFolder(dir.path(), QStringLiteral("002")));
        if (port == 0) {
            std::fprintf(stderr, "hqserver did not start\n");
            return std::nullopt;
        }
        qputenv("HQ_SITE_002_PWD", "Bench-1-pw");
        Server::Session hq(dir.path(), QStringLiteral("zndata"));
        hq.execute(QStringLiteral("update sub_site set conn_str = ? where bm_code = '002'"),
                   {QStringLiteral("Provider=ODBC;Driver=FreeTDS;Server=127.0.0.1;Port=%1;UID=hq;PWD=${HQ_SITE_002_PWD};"
                                   "Database=zndata")
                        .arg(port)});
    }
    Sync::AgentOptions options;
    options.hqConnection = hqConnection;
    options.sites = QStringList{QStringLiteral("002")}; // G01 only: spzlk, supplier, goods_class, price_change
    if (kind == Kind::FirstCopy) {
        // Delivered changes gone, the rows there: the copy alone is timed.
        Sync::Agent(options).runOnce();
        Server::Session hq(dir.path(), QStringLiteral("zndata"));
        Server::Session(DemoServer::branchFolder(dir.path(), QStringLiteral("002")), QStringLiteral("zndata"))
            .execute(QStringLiteral("delete from spzlk"));
        Sync::Administration(hqConnection, QStringLiteral("000")).reload(QStringLiteral("002"), QStringLiteral("spzlk"), false);
    }
    QElapsedTimer timer;
    timer.start();
    Sync::Agent agent(options);
    const Sync::RoundReport report = agent.runOnce();
    Timing timing;
    timing.delivered = timer.nsecsElapsed();
    const bool done = kind == Kind::FirstCopy ? report.copies == 1 : report.changes == kRows;
    if (!report.ok() || !done) {
        std::fprintf(stderr, "delivery failed: %d changes, %d copies\n", report.changes, report.copies);
        return std::nullopt;
    }
    if (kind == Kind::Served)
        timing.serverCpuMs = cpuMs(server.processId());
    server.terminate();
    server.waitForFinished();
    timing.floor = copyStraight(QDir(dir.path()).filePath(QStringLiteral("zndata.db")),
                                QDir(dir.path()).filePath(QStringLiteral("floor.db")));
    return timing;
}

// `branches` embedded branches, each taking `rows` changes of spzlk in one
// round with `jobs` lanes at once; the round's wall time.
std::optional<qint64> deliverToMany(int branches, int rows, int jobs)
{
    QTemporaryDir dir;
    DemoServer::create(dir.path());
    Server::Session hq(dir.path(), QStringLiteral("zndata"));
    hq.execute(QStringLiteral("delete from sub_bm"));
    for (int b = 1; b <= branches; ++b) {
        const QString code = QStringLiteral("%1").arg(100 + b);
        const QString folder = QDir(dir.path()).filePath(QStringLiteral("many/") + code);
        QDir().mkpath(folder);
        DemoServer::createBranch(folder);
        hq.execute(QStringLiteral("delete from sub_site where bm_code = ?"), {code});
        hq.execute(QStringLiteral("insert into sub_site (bm_code, bm_name, conn_str, enabled) values (?, ?, ?, 1)"),
                   {code, code, QStringLiteral("Provider=Embedded;Data Source=many/%1;Initial Catalog=zndata").arg(code)});
        hq.execute(QStringLiteral("insert into sub_bm (bm_code, group_no) values (?, 'G01')"), {code});
    }
    hq.execute(QStringLiteral("delete from sub_site where bm_code < '100'"));
    hq.beginTransaction();
    for (int i = 0; i < rows; ++i) {
        hq.execute(QStringLiteral("insert into spzlk (self_code, sp_name, sp_sa_pri) values (?, ?, ?)"),
                   {QStringLiteral("M%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("商品%1").arg(i), 1.5 + i % 100});
    }
    hq.commit();
    Sync::AgentOptions options;
    options.hqConnection = QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=zndata").arg(dir.path());
    options.jobs = jobs;
    options.retentionDays = 7;
    QElapsedTimer timer;
    timer.start();
    const Sync::RoundReport report = Sync::Agent(options).runOnce();
    const qint64 took = timer.nsecsElapsed();
    if (!report.ok() || report.changes != branches * rows) {
        std::fprintf(stderr, "delivery to %d branches failed: %d changes\n", branches, report.changes);
        return std::nullopt;
    }
    return took;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each; the best counts."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("many"), QStringLiteral("Branches delivered to at once."), QStringLiteral("n"),
                      QStringLiteral("20")});
    parser.addOption({QStringLiteral("many-rows"), QStringLiteral("Changes each of them takes."), QStringLiteral("n"),
                      QStringLiteral("10000")});
    parser.addOption({QStringLiteral("jobs"), QStringLiteral("Lanes for the many branches (the number of cores)."),
                      QStringLiteral("n"), QString::number(std::max(1, QThread::idealThreadCount()))});
    parser.process(app);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const int many = std::max(2, parser.value(QStringLiteral("many")).toInt());
    const int manyRows = std::max(1, parser.value(QStringLiteral("many-rows")).toInt());
    const struct
    {
        Kind kind;
        const char *what;
    } kinds[] = {{Kind::InProcess, "deliver 100000 changes to one site in process"},
                 {Kind::Served, "deliver 100000 changes to one site served by hqserver"},
                 {Kind::FirstCopy, "first copy of 100000 rows to one site in process"}};
    for (const auto &k : kinds) {
        Timing best{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max(), 0};
        for (int r = 0; r < runs; ++r) {
            const std::optional<Timing> timing = runOnce(k.kind);
            if (!timing)
                return 1;
            best.delivered = std::min(best.delivered, timing->delivered);
            best.floor = std::min(best.floor, timing->floor);
            if (best.serverCpuMs == 0 || (timing->serverCpuMs > 0 && timing->serverCpuMs < best.serverCpuMs))
                best.serverCpuMs = timing->serverCpuMs;
        }
        std::printf("%-58s %8.1f ms   floor (sqlite3 copy) %7.1f ms   ratio %.1fx   (best of %d)\n", k.what,
                    best.delivered / 1e6, best.floor / 1e6, double(best.delivered) / double(best.floor), runs);
        if (best.serverCpuMs > 0)
            std::printf("  of it, hqserver's own CPU %.0f ms (%.1fx the floor)\n", best.serverCpuMs,
                        best.serverCpuMs * 1e6 / double(best.floor));
        std::fflush(stdout);
    }
    const int jobs = std::max(1, parser.value(QStringLiteral("jobs")).toInt());
    qint64 one = std::numeric_limits<qint64>::max();
    qint64 all = std::numeric_limits<qint64>::max();
    for (int r = 0; r < runs; ++r) {
        const std::optional<qint64> a = deliverToMany(1, manyRows, jobs);
        const std::optional<qint64> b = deliverToMany(many, manyRows, jobs);
        if (!a || !b)
            return 1;
        one = std::min(one, *a);
        all = std::min(all, *b);
    }
    std::printf("deliver %d changes to %d branches at once (--jobs %d)    %8.1f ms   one branch %8.1f ms   ratio %.1fx   "
                "(best of %d, %d cores)\n",
                manyRows, many, jobs, all / 1e6, one / 1e6, double(all) / double(one), runs, QThread::idealThreadCount());
    return 0;
}
