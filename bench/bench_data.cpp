// Data-access benchmark: TADOQuery on the embedded server against the same
// work done straight through the sqlite3 C API on the same database file.
//
//   open+walk: open a 100,000-row result and read every value of every row;
//              the floor steps a prepared select and turns each value into
//              what the program works with (integers, doubles, QString).
//   apply:     10,000 pending inserts applied with UpdateBatch; the floor
//              binds and steps one prepared insert per row inside one
//              transaction. The data layer sends up to 50 rows per insert;
//              a second floor line does that too, for comparison.
//
// Each figure is the best of several runs, printed beside its floor as a
// ratio from the same run.

#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/server/session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace {

constexpr int kRows = 100000;
// Must stay a multiple of 50, the batch size of the second insert floor; a static_assert in main
// checks it.
constexpr int kInserts = 10000;
constexpr int kRuns = 5;

// Pads to seven digits, so 12 gives C0000012 and each code in the benchmark has eight characters.
QString code(int i)
{
    return QStringLiteral("C%1").arg(i, 7, 10, QLatin1Char('0'));
}

// The Chinese characters take three bytes each in UTF-8 but one QChar each, so decoding is real
// work: for 12 the name is 17 bytes and 7 QChars.
QString name(int i)
{
    return QStringLiteral("商品名称%1号").arg(i);
}

// Runs setup before each timed run but outside the timer; an empty setup is skipped. The result is
// the shortest run in milliseconds, converted from nanoseconds.
double bestOf(int runs, const std::function<void()> &setup, const std::function<void()> &work)
{
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        if (setup)
            setup();
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Fills big for the two walks and leaves ins empty, as the apply benchmark refills that one before
// each run. The inserts share one transaction, which saves a commit per row.
void generate(TADOConnection &connection)
{
    connection.Execute(QStringLiteral("create table big (id int not null primary key, code varchar(20), "
                                      "name varchar(50), qty int, price float, flag bit)"));
    connection.Execute(QStringLiteral("create table ins (id int not null primary key, code varchar(20), "
                                      "name varchar(50), qty int)"));
    connection.BeginTrans();
    for (int i = 0; i < kRows; ++i) {
        connection.Execute(QStringLiteral("insert into big (id, code, name, qty, price, flag) values (?,?,?,?,?,?)"),
                           {i, code(i), name(i), i % 977, i * 0.25, i % 2});
    }
    connection.CommitTrans();
}

// Opens a second connection to the server's own database file. Without SQLITE_OPEN_CREATE a wrong
// path fails here instead of producing an empty database, so the server must have been created
// first.
sqlite3 *openRaw(const QString &file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file));
        std::exit(1);
    }
    // In WAL mode readers on one connection and a writer on the other do not block each other,
    // which matters as the server's connection stays open beside this one.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // The floor's own table: plain SQLite, without the server's checks.
    sqlite3_exec(db, "create table ins_raw (id int not null primary key, code varchar(20), name varchar(50), qty int)",
                 nullptr, nullptr, nullptr);
    return db;
}

// Reads every value the way a program that wants Qt values must.
qint64 rawWalk(sqlite3 *db, bool decodeText)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "select * from big", -1, &stmt, nullptr);
    // Makes every value count towards a result that can be compared with queryWalk's: integers are
    // added, doubles rounded first, texts add their length, and nulls add nothing.
    qint64 checksum = 0;
    const int n = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                checksum += sqlite3_column_int64(stmt, c);
                break;
            case SQLITE_FLOAT:
                // QVariant::toLongLong in queryWalk rounds a double as well, so a price of 0.75
                // adds 1 on both sides; plain truncation would make the checksums differ.
                checksum += qRound64(sqlite3_column_double(stmt, c));
                break;
            case SQLITE_TEXT: {
                // The text is fetched before its length, the order SQLite advises: column_text may
                // convert the value, and column_bytes then gives the size of the converted text.
                // The pointer holds only until the next step.
                const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                const int bytes = sqlite3_column_bytes(stmt, c);
                if (decodeText) {
                    // Wrapped in a QVariant because queryWalk receives its values in one; the
                    // floor thus pays for the same form of result.
                    const QVariant value(QString::fromUtf8(text, bytes));
                    checksum += value.toString().size();
                } else {
                    // Counts UTF-8 bytes, not QChars, so this checksum is higher than the decoded
                    // one and main does not compare it.
                    checksum += bytes;
                }
                break;
            }
            default:
                break;
            }
        }
    }
    sqlite3_finalize(stmt);
    return checksum;
}

// Builds, opens and walks a new query on each call, so the timing includes opening the result as
// well as reading it.
qint64 queryWalk(TADOConnection &connection)
{
    TADOQuery query;
    query.SetConnection(&connection);
    query.SQL().Add(QStringLiteral("select * from big"));
    query.Open();
    qint64 checksum = 0;
    const int n = query.FieldCount();
    for (query.First(); !query.Eof(); query.Next()) {
        for (int c = 0; c < n; ++c) {
            const QVariant value = query.Fields(c)->Value();
            // Must add up as rawWalk does with decoding on: the QChar length for texts, the
            // rounded number for the rest.
            checksum += value.typeId() == QMetaType::QString ? value.toString().size() : value.toLongLong();
        }
    }
    return checksum;
}

// The statement shape the data layer sends: `rows` value lists per insert.
void rawInsertMany(sqlite3 *db, int rows)
{
    // The statement is prepared once with a fixed number of value lists, so kInserts must be
    // divisible by rows. With rows at 3, the last batch would start at 9999 and write rows 9999 to
    // 10001.
    QByteArray sql = "insert into ins_raw (id, code, name, qty) values (?,?,?,?)";
    for (int r = 1; r < rows; ++r)
        sql += ",(?,?,?,?)";
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr);
    for (int i = 0; i < kInserts; i += rows) {
        for (int r = 0; r < rows; ++r) {
            const int row = i + r;
            const QByteArray c = code(row).toUtf8();
            const QByteArray nm = name(row).toUtf8();
            // Parameters count from 1 and each value list takes four: the list for r = 2 binds 9
            // to 12, and 50 lists use 200.
            sqlite3_bind_int(stmt, 4 * r + 1, row);
            // SQLITE_TRANSIENT makes SQLite copy the text at once. That is needed here, as both
            // byte arrays are gone before the step that follows the inner loop.
            sqlite3_bind_text(stmt, 4 * r + 2, c.constData(), int(c.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 4 * r + 3, nm.constData(), int(nm.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 4 * r + 4, row % 977);
        }
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            std::fprintf(stderr, "raw insert: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        // A statement has to be reset before it can be bound again; the old bindings survive the
        // reset, but the next batch overwrites each of them.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    // The commit lies inside the timed work, so the floor includes the cost of writing the
    // transaction out.
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
}

// The floor that the goal for UpdateBatch is measured against: same rows and same single
// transaction as rawInsertMany, but one step per row.
void rawInsert(sqlite3 *db)
{
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "insert into ins_raw (id, code, name, qty) values (?,?,?,?)", -1, &stmt, nullptr);
    for (int i = 0; i < kInserts; ++i) {
        const QByteArray c = code(i).toUtf8();
        const QByteArray nm = name(i).toUtf8();
        sqlite3_bind_int(stmt, 1, i);
        sqlite3_bind_text(stmt, 2, c.constData(), int(c.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 3, nm.constData(), int(nm.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 4, i % 977);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            std::fprintf(stderr, "raw insert: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Server::Session::createServer(dir.path(), {QStringLiteral("bench")});
    TADOConnection connection;
    connection.SetConnectionString(
        QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=bench").arg(dir.path()));
    connection.Open();
    std::printf("generating %d rows...\n", kRows);
    generate(connection);
    // Opened only after generate has committed, so the raw connection sees the finished rows of
    // big.
    sqlite3 *raw = openRaw(dir.filePath(QStringLiteral("bench.db")));

    qint64 sumQuery = 0;
    qint64 sumRaw = 0;
    // The checksum leaves the lambda through a captured variable; each run overwrites it with the
    // same sum, and the last one is compared below.
    const double walk = bestOf(kRuns, {}, [&] { sumQuery = queryWalk(connection); });
    const double rawWalkMs = bestOf(kRuns, {}, [&] { sumRaw = rawWalk(raw, true); });
    const double rawWalkC = bestOf(kRuns, {}, [&] { rawWalk(raw, false); });
    // A difference means the two walks did not read the same values, which makes their ratio
    // meaningless; it is reported, but the run goes on.
    if (sumQuery != sumRaw)
        std::printf("warning: checksums differ (%lld vs %lld)\n", sumQuery, sumRaw);

    TADOQuery pending;
    pending.SetConnection(&connection);
    // In batch mode Post only keeps a row pending on the client; the database sees the rows at
    // UpdateBatch, the one call that is timed.
    pending.SetLockType(TLockType::ltBatchOptimistic);
    // The condition is never true: the query delivers the columns of ins without rows, so the
    // batch consists of inserts alone.
    pending.SQL().Add(QStringLiteral("select * from ins where 1=2"));
    // Runs untimed before each UpdateBatch. The rows applied by the run before are deleted first,
    // as the same ids would break the primary key, and reopening drops them from the query too.
    auto fill = [&] {
        connection.Execute(QStringLiteral("delete from ins"));
        pending.Close();
        pending.Open();
        // Looked up once per run, after Open, so that the loop does not search by name for each
        // row.
        TField *id = pending.FieldByName(QStringLiteral("id"));
        TField *cd = pending.FieldByName(QStringLiteral("code"));
        TField *nm = pending.FieldByName(QStringLiteral("name"));
        TField *qty = pending.FieldByName(QStringLiteral("qty"));
        for (int i = 0; i < kInserts; ++i) {
            pending.Append();
            id->SetAsInteger(i);
            cd->SetAsString(code(i));
            nm->SetAsString(name(i));
            qty->SetAsInteger(i % 977);
            pending.Post();
        }
    };
    const double apply = bestOf(kRuns, fill, [&] { pending.UpdateBatch(); });
    // Emptied before each run for the same reason as ins: the ids repeat. Only the inserts are
    // timed.
    const double rawApply = bestOf(kRuns, [&] { sqlite3_exec(raw, "delete from ins_raw", nullptr, nullptr, nullptr); },
                                   [&] { rawInsert(raw); });
    static_assert(kInserts % 50 == 0);
    const double rawApply50 = bestOf(kRuns, [&] { sqlite3_exec(raw, "delete from ins_raw", nullptr, nullptr, nullptr); },
                                     [&] { rawInsertMany(raw, 50); });
    sqlite3_close_v2(raw);

    std::printf("\n%-44s %10s %10s %8s %6s\n", "figure", "hqcopy ms", "floor ms", "ratio", "goal");
    std::printf("%-44s %10.1f %10.1f %8.2f %6s\n", "open+walk 100000 rows", walk, rawWalkMs, walk / rawWalkMs, "2.0");
    std::printf("%-44s %10s\n", "  (floor: text decoded to QString in QVariant)", "");
    // The other side of the comparison is still the full walk with its decoding, so this ratio
    // comes with no goal.
    std::printf("%-44s %10s %10.1f %8.2f %6s\n", "  (floor without QString decoding)", "", rawWalkC,
                walk / rawWalkC, "-");
    std::printf("%-44s %10.1f %10.1f %8.2f %6s\n", "UpdateBatch 10000 pending inserts", apply, rawApply,
                apply / rawApply, "1.5");
    std::printf("%-44s %10s\n", "  (floor: one single-row insert per row)", "");
    std::printf("%-44s %10s %10.1f %8.2f %6s\n", "  (floor with 50-row inserts, as sent)", "", rawApply50,
                apply / rawApply50, "-");
    return 0;
}
