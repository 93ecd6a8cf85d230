// hqserver's measures: the same work through FreeTDS's ODBC driver from a
// real hqserver on a loopback port, and in process, each figure printed
// beside its floor as a ratio from the same run. Each is taken twice: on
// the ODBC C API as a program written for speed uses it (bound columns
// fetched 1,000 rows at a time; a prepared insert run with autocommit),
// which measures the server; and through Qt's QODBC as the window uses it
// (a value at a time; a transaction begun and committed around each insert).
//
//   read:     100,000 rows of spzlk (code, name, price) read to the end and
//             every value taken; the floor steps the same select through
//             the sqlite3 C API and turns each value into a QString/double.
//   inserts:  3,000 one-row parameterised insert transactions; the floor is
//             the same T-SQL through Server::Session in process (beside it,
//             plain SQLite's prepared insert per transaction).
//   parallel: eight client processes reading the 100,000 rows at once on
//             the C API against one, from the moment all are logged in: the
//             throughput of eight over that of one.
//
// Beside the read, the server's own CPU time for it (from /proc), against
// the same floor: how much of the time is the server's, the rest being the
// client's driver and the network.
//
// Best of --runs (3) runs each. The server folder is made in a temporary
// folder; hqserver is taken from beside this program.

#include "odbcclient.h"

#include "platform/server/logins.h"
#include "platform/server/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kTransactions = 3000;
constexpr int kClients = 8;
const QString kSelect = QStringLiteral("select self_code, sp_name, sp_sa_pri from spzlk");
const QString kInsert = QStringLiteral("insert into spzlk (self_code, sp_name, sp_sa_pri) values (?, ?, ?)");

double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

void line(const char *what, double ms, double floorMs, const char *floorName)
{
    std::printf("%-38s %9.1f ms   %-28s %9.1f ms   %.2fx\n", what, ms, floorName, floorMs, ms / floorMs);
    std::fflush(stdout);
}

QString odbcDriver()
{
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so"}) {
        if (QFile::exists(QLatin1String(path)))
            return QLatin1String(path);
    }
    return QStringLiteral("FreeTDS");
}

// One QODBC connection of the calling thread.
class Odbc
{
public:
    Odbc(const QString &connection, const QString &name) : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        db.setDatabaseName(connection);
        if (!db.open())
            qFatal("ODBC: %s", qPrintable(db.lastError().text()));
    }
    ~Odbc() { QSqlDatabase::removeDatabase(m_name); }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    double readAll() const
    {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        if (!q.exec(kSelect))
            qFatal("read: %s", qPrintable(q.lastError().text()));
        double sum = 0;
        int rows = 0;
        while (q.next()) {
            sum += q.value(0).toString().size() + q.value(1).toString().size() + q.value(2).toDouble();
            ++rows;
        }
        if (rows != kRows)
            qFatal("read %d rows", rows);
        return sum;
    }

private:
    QString m_name;
};

double sqliteRead(const QString &file)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT self_code, sp_name, sp_sa_pri FROM spzlk", -1, &stmt, nullptr);
    double sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const QString code = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), sqlite3_column_bytes(stmt, 0));
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)), sqlite3_column_bytes(stmt, 1));
        sum += code.size() + name.size() + sqlite3_column_double(stmt, 2);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return sum;
}

void sqliteInserts(const QString &file, int from)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO spzlk (self_code, sp_name, sp_sa_pri) VALUES (?, ?, ?)", -1, &stmt, nullptr);
    for (int i = 0; i < kTransactions; ++i) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        const QByteArray code = QStringLiteral("S%1").arg(from + i).toUtf8();
        const QByteArray name = QStringLiteral("新商品%1").arg(i).toUtf8();
        sqlite3_bind_text(stmt, 1, code.constData(), int(code.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(stmt, 3, 9.5);
        sqlite3_step(stmt);
        sqlite3_reset(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// CPU time of a process so far, in milliseconds.
double cpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(')').last().split(' ');
    // After the command: state is field 1, utime 12, stime 13 (clock ticks).
    const double ticks = fields.value(12).toDouble() + fields.value(13).toDouble();
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// A client process: reads the rows once, prints how long it took.
// A client process: logs in, says "ready", reads the rows once when a line
// comes on its standard input, and ends.
int readingClient(const QString &connection)
{
    OdbcClient odbc(connection);
    std::printf("ready\n");
    std::fflush(stdout);
    char go[8];
    if (!std::fgets(go, sizeof go, stdin))
        return 1;
    if (odbc.readAll(kSelect) != kRows)
        qFatal("the client read too few rows");
    return 0;
}

int startServer(QProcess &server, const QString &folder)
{
    const QString log = QDir(folder).filePath(QStringLiteral("hqserver.log"));
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(QCoreApplication::applicationDirPath() + QStringLiteral("/hqserver"),
                 {"-S", folder, "--listen", "127.0.0.1:0", "--log", log});
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    for (int i = 0; i < 1000; ++i) {
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) {
            const QRegularExpressionMatch m = listening.match(QString::fromUtf8(f.readAll()));
            if (m.hasMatch())
                return m.captured(1).toInt();
        }
        QThread::msleep(20);
    }
    qFatal("hqserver did not start");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--read-client"))
        return readingClient(args.at(2));
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at >= 0 && at + 1 < args.size())
        runs = qMax(1, args.at(at + 1).toInt());

    QTemporaryDir dir;
    Server::Session::createServer(dir.path(), {QStringLiteral("zndata")});
    {
        Server::Session s(dir.path(), QStringLiteral("zndata"));
        s.execute(QStringLiteral("create table spzlk (self_code varchar(20) not null primary key, sp_name varchar(60) null, "
                                 "sp_sa_pri money null)"));
        s.beginTransaction();
        for (int i = 0; i < kRows; ++i)
            s.execute(QStringLiteral("insert into spzlk (self_code, sp_name, sp_sa_pri) values (?, ?, ?)"),
                      {QStringLiteral("C%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("商品名称%1号").arg(i), i * 0.01});
        s.commit();
    }
    const QString password = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Server::Logins::create(dir.path(), QStringLiteral("bench"), password);
    QProcess server;
    const int port = startServer(server, dir.path());
    const QString connection = QStringLiteral("Driver=%1;Server=127.0.0.1;Port=%2;UID=bench;PWD=%3;Database=zndata;ClientCharset=UTF-8")
                                   .arg(odbcDriver())
                                   .arg(port)
                                   .arg(password);
    const QString file = QDir(dir.path()).filePath(QStringLiteral("zndata.db"));
    std::printf("hqserver on 127.0.0.1:%d, %d cores, best of %d runs\n\n", port, QThread::idealThreadCount(), runs);

    {
        OdbcClient client(connection);
        Odbc odbc(connection, QStringLiteral("read"));
        client.readAll(kSelect); // warm
        const double floor = bestOf(runs, [&] { sqliteRead(file); });
        const double read = bestOf(runs, [&] {
            if (client.readAll(kSelect) != kRows)
                qFatal("the C API client read too few rows");
        });
        line("read 100,000 rows (ODBC C API)", read, floor, "sqlite3 C API in process");
        // CPU times over ten reads: /proc counts in clock ticks.
        double before = cpuMs(server.processId());
        const double clientBefore = cpuMs(QCoreApplication::applicationPid());
        for (int i = 0; i < 10; ++i)
            client.readAll(kSelect);
        line("  the server's CPU", (cpuMs(server.processId()) - before) / 10, floor, "sqlite3 C API in process");
        line("  the client's CPU", (cpuMs(QCoreApplication::applicationPid()) - clientBefore) / 10, floor,
             "sqlite3 C API in process");
        const double readQt = bestOf(runs, [&] { odbc.readAll(); });
        line("read 100,000 rows (QODBC)", readQt, floor, "sqlite3 C API in process");
        before = cpuMs(server.processId());
        const double qtBefore = cpuMs(QCoreApplication::applicationPid());
        for (int i = 0; i < 10; ++i)
            odbc.readAll();
        line("  the server's CPU", (cpuMs(server.processId()) - before) / 10, floor, "sqlite3 C API in process");
        line("  the client's CPU", (cpuMs(QCoreApplication::applicationPid()) - qtBefore) / 10, floor,
             "sqlite3 C API in process");

        // The three ways in turn in each run, so that the disk's changing
        // flush times weigh on each alike.
        int next = 0;
        Server::Session s(dir.path(), QStringLiteral("zndata"));
        double inProcess = 1e300, inserts = 1e300, insertsQt = 1e300;
        double insertServerCpu = 0;
        for (int r = 0; r < runs; ++r) {
            inProcess = std::min(inProcess, bestOf(1, [&] {
                for (int i = 0; i < kTransactions; ++i, ++next) {
                    s.beginTransaction();
                    s.execute(kInsert, {QStringLiteral("P%1").arg(next), QStringLiteral("新商品%1").arg(i), 9.5});
                    s.commit();
                }
            }));
            const double serverBefore = cpuMs(server.processId());
            inserts = std::min(inserts, bestOf(1, [&] {
                client.insertRows(kInsert, QStringLiteral("D"), next, kTransactions);
                next += kTransactions;
            }));
            insertServerCpu += (cpuMs(server.processId()) - serverBefore) / runs;
            insertsQt = std::min(insertsQt, bestOf(1, [&] {
                QSqlDatabase db = odbc.db();
                QSqlQuery q(db);
                q.setForwardOnly(true);
                q.prepare(kInsert);
                for (int i = 0; i < kTransactions; ++i, ++next) {
                    db.transaction();
                    q.addBindValue(QStringLiteral("O%1").arg(next));
                    q.addBindValue(QStringLiteral("新商品%1").arg(i));
                    q.addBindValue(9.5);
                    if (!q.exec())
                        qFatal("insert: %s", qPrintable(q.lastError().text()));
                    db.commit();
                }
            }));
        }
        line("3,000 insert transactions (C API)", inserts, inProcess, "the same on Session");
        line("  the server's CPU", insertServerCpu, inProcess, "the same on Session");
        line("3,000 insert transactions (QODBC)", insertsQt, inProcess, "the same on Session");
        const double plain = bestOf(runs, [&] {
            sqliteInserts(file, next);
            next += kTransactions;
        });
        line("  the same on Session", inProcess, plain, "sqlite3 C API in process");
        s.execute(QStringLiteral("delete from spzlk where self_code not like 'C0%'"));
    }

    // From the moment all n are logged in and told to read until the last
    // one has read: logins and process starts are not the server's reading.
    const auto clients = [&](int n) {
        double best = 1e300;
        for (int r = 0; r < runs; ++r) {
            std::vector<std::unique_ptr<QProcess>> processes;
            for (int c = 0; c < n; ++c) {
                processes.push_back(std::make_unique<QProcess>());
                processes.back()->start(QCoreApplication::applicationFilePath(), {"--read-client", connection});
            }
            for (auto &p : processes) {
                while (!p->canReadLine() && p->waitForReadyRead(60000)) {
                }
                if (p->readLine().trimmed() != "ready")
                    qFatal("a reading client did not log in");
            }
            QElapsedTimer timer;
            timer.start();
            for (auto &p : processes) {
                p->write("go\n");
                p->waitForBytesWritten(10000);
            }
            for (auto &p : processes)
                p->waitForFinished(300000);
            best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
        }
        return best;
    };
    const double one = clients(1);
    const double eight = clients(kClients);
    std::printf("%-38s %9.1f ms   %-28s %9.1f ms   %.2fx the throughput\n", "8 clients reading at once", eight, "one client", one,
                kClients * one / eight);
    server.terminate();
    server.waitForFinished();
    return 0;
}
