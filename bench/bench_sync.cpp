// Delivery benchmark: hqsync delivering 100,000 captured inserts of the
// demo's goods table (spzlk) from headquarters to one branch, against the
// floor of copying the same rows straight through the sqlite3 C API from
// the headquarters file to a fresh file (one prepared select stepped, one
// prepared insert bound and stepped per row, one transaction). Best of
// --runs (5) of each, every run on a server of its own; the ratio is of the
// two bests of the same process.

#include "db/demoserver.h"
#include "sync/agent.h"

#include "platform/server/session.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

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
};

// One delivery of the changes to a fresh branch, then the floor's copy of
// the same rows; nothing on failure.
std::optional<Timing> runOnce()
{
    QTemporaryDir dir;
    DemoServer::create(dir.path());
    fill(dir.path());

    Sync::AgentOptions options;
    options.hqConnection = QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=zndata").arg(dir.path());
    options.sites = QStringList{QStringLiteral("002")}; // G01 only: spzlk, supplier, goods_class, price_change
    QElapsedTimer timer;
    timer.start();
    Sync::Agent agent(options);
    const Sync::RoundReport report = agent.runOnce();
    Timing timing;
    timing.delivered = timer.nsecsElapsed();
    if (!report.ok() || report.changes != kRows) {
        std::fprintf(stderr, "delivery failed: %d changes\n", report.changes);
        return std::nullopt;
    }
    timing.floor = copyStraight(QDir(dir.path()).filePath(QStringLiteral("zndata.db")),
                                QDir(dir.path()).filePath(QStringLiteral("floor.db")));
    return timing;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each; the best counts."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.process(app);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    Timing best{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
    for (int r = 0; r < runs; ++r) {
        const std::optional<Timing> timing = runOnce();
        if (!timing)
            return 1;
        best.delivered = std::min(best.delivered, timing->delivered);
        best.floor = std::min(best.floor, timing->floor);
    }
    std::printf("deliver %d changes to one site:    %8.1f ms   floor (sqlite3 copy) %8.1f ms   ratio %.1fx   (best of %d)\n",
                kRows, best.delivered / 1e6, best.floor / 1e6, double(best.delivered) / double(best.floor), runs);
    return 0;
}
