// Capture triggers. Three statements over `rows` rows in one transaction
// each (insert from a source table, an update of a non-key column, a
// delete), on cap_t with the trigger the window installs for the key
// (id, code, bill_date) and on cap_p, the same table without a trigger.
// The trigger's cost is the difference; its floor writes the same change
// rows (same table name, operation, key text of the same length, one time
// text) through one prepared insert on the C API into a plain copy of the
// change table. The one-row transactions compare cap_t with cap_p, and,
// as what SQLite itself pays for a change row, the same on plain SQLite:
// raw_t with a trigger in SQLite's own SQL against raw_p without one.
#include "figures.h"

#include "catalogue.h"
#include "rawdb.h"

#include "platform/data/tadoconnection.h"
#include "capture/triggerstatements.h"

#include <QDateTime>

#include <cstdio>

namespace {

const char *const kKinds[] = {"insert", "update", "delete"};

QString code(int i)
{
    return QStringLiteral("C%1").arg(i, 7, 10, QLatin1Char('0'));
}

// The bill date of row i: 2024-01-01 plus i seconds, without time zones.
int billDateText(int i, char *text, size_t size)
{
    const QDate date = QDate(2024, 1, 1).addDays(i / 86400);
    const int s = i % 86400;
    return std::snprintf(text, size, "%04d-%02d-%02d %02d:%02d:%02d.000", date.year(), date.month(), date.day(),
                         s / 3600, s / 60 % 60, s % 60);
}

QString billDate(int i)
{
    char text[32];
    return QString::fromLatin1(text, billDateText(i, text, sizeof text));
}

// The captured table's definition, which the server and plain SQLite both
// read.
QString captureTableSql(const char *name)
{
    return QStringLiteral("create table %1 (id int not null, code varchar(20) not null, bill_date datetime not null, "
                          "qty int null, primary key (id, code, bill_date))")
        .arg(QLatin1String(name));
}

void createTables(TADOConnection &data, int rows)
{
    for (const char *t : {"cap_src", "cap_t", "cap_p"})
        data.Execute(captureTableSql(t));
    data.BeginTrans();
    for (int i = 0; i < rows; ++i) {
        data.Execute(QStringLiteral("insert into cap_src (id, code, bill_date, qty) values (?, ?, ?, ?)"),
                     {i, code(i), billDate(i), i % 100});
    }
    data.CommitTrans();
    const QList<TriggerSql::KeyColumn> keys = {
        {QStringLiteral("id"), QStringLiteral("int")},
        {QStringLiteral("code"), QStringLiteral("varchar")},
        {QStringLiteral("bill_date"), QStringLiteral("datetime")}};
    const QStringList names = {QStringLiteral("id"), QStringLiteral("code"), QStringLiteral("bill_date")};
    data.Execute(TriggerSql::createStatement(QStringLiteral("cap_t"), QStringLiteral("id,code,bill_date"),
                                             TriggerSql::keyJoin(names), TriggerSql::keyCondition(keys)));
}

QString statement(int kind, const QString &table)
{
    switch (kind) {
    case 0: return QStringLiteral("insert into %1 (id, code, bill_date, qty) select id, code, bill_date, qty from cap_src").arg(table);
    case 1: return QStringLiteral("update %1 set qty = qty + 1").arg(table);
    default: return QStringLiteral("delete from %1").arg(table);
    }
}

// Each kind's best time on one table; the three run in turn, so that every
// update and delete finds the rows the insert wrote.
QList<double> bulkTimes(TADOConnection &data, const QString &table, int runs)
{
    QList<double> best(3, 1e300);
    for (int r = 0; r < runs; ++r) {
        data.Execute(QStringLiteral("delete from sys_change"));
        for (int kind = 0; kind < 3; ++kind) {
            const double ms = elapsedMs([&] {
                data.BeginTrans();
                data.Execute(statement(kind, table));
                data.CommitTrans();
            });
            best[kind] = std::min(best[kind], ms);
        }
    }
    return best;
}

// A plain copy of the change table: ids never reused, no checks.
void createPlainChangeTable(const RawDb &raw, const char *name)
{
    raw.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(name)));
    raw.exec(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY AUTOINCREMENT, tablename varchar(128) NOT NULL, "
                            "operation char(1) NOT NULL, keywhere varchar(2000), change_time datetime NOT NULL)")
                 .arg(QLatin1String(name)));
}

void createFloorTable(const RawDb &raw)
{
    createPlainChangeTable(raw, "floor_change");
}

// The change rows of one statement, written as plainly as SQLite allows.
void writeChangeRows(const RawDb &raw, char operation, int rows)
{
    const QByteArray now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8();
    raw.exec("BEGIN IMMEDIATE");
    RawStatement insert(raw, "INSERT INTO floor_change (tablename, operation, keywhere, change_time) VALUES ('cap_t', ?, ?, ?)");
    const char op[2] = {operation, 0};
    insert.bindText(1, op, 1);
    insert.bindText(3, now.constData(), int(now.size()));
    char key[160];
    char date[32];
    for (int i = 0; i < rows; ++i) {
        billDateText(i, date, sizeof date);
        const int n = std::snprintf(key, sizeof key, " 1=1  and id=%d and code='C%07d' and bill_date='%s'", i, i, date);
        insert.bindText(2, key, n);
        insert.run();
    }
    raw.exec("COMMIT");
}

QList<double> floorTimes(const RawDb &raw, int rows, int runs)
{
    QList<double> best(3, 1e300);
    const char ops[] = {'I', 'U', 'D'};
    for (int r = 0; r < runs; ++r) {
        createFloorTable(raw);
        for (int kind = 0; kind < 3; ++kind)
            best[kind] = std::min(best[kind], elapsedMs([&] { writeChangeRows(raw, ops[kind], rows); }));
    }
    raw.exec("DROP TABLE floor_change");
    return best;
}

QString oneRowStatement(int kind, const QString &table)
{
    switch (kind) {
    case 0: return QStringLiteral("insert into %1 (id, code, bill_date, qty) values (?, ?, ?, ?)").arg(table);
    case 1: return QStringLiteral("update %1 set qty = qty + 1 where id = ? and code = ? and bill_date = ?").arg(table);
    default: return QStringLiteral("delete from %1 where id = ? and code = ? and bill_date = ?").arg(table);
    }
}

// One run of the three kinds of one-row transactions on one table, from
// an empty table and a checkpointed log, so that every run starts alike.
void oneRowRun(TADOConnection &data, const RawDb &raw, const QString &table, int transactions, QList<double> &best)
{
    data.Execute(QStringLiteral("delete from sys_change; delete from %1").arg(table));
    raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    for (int kind = 0; kind < 3; ++kind) {
        const QString sql = oneRowStatement(kind, table);
        const double ms = elapsedMs([&] {
            for (int i = 0; i < transactions; ++i) {
                QVariantList params{i, code(i), billDate(i)};
                if (kind == 0)
                    params << i % 100;
                data.BeginTrans();
                data.Execute(sql, params);
                data.CommitTrans();
            }
        });
        best[kind] = std::min(best[kind], ms);
    }
}

// The capture of one row in SQLite's own SQL: the same change row (key
// text by concatenation, the local time of the write) into a plain copy of
// the change table.
QString plainChangeInsert(const char *operation, const char *row)
{
    return QStringLiteral("INSERT INTO raw_change (tablename, operation, keywhere, change_time) SELECT 'raw_t', '%1', "
                          "' 1=1  and id=' || %2.id || ' and code=''' || replace(%2.code, '''', '''''') || "
                          "''' and bill_date=''' || %2.bill_date || '''', strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')")
        .arg(QLatin1String(operation), QLatin1String(row));
}

void createPlainTables(const RawDb &raw)
{
    for (const char *t : {"raw_t", "raw_p"}) {
        raw.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(t)));
        raw.exec(captureTableSql(t));
    }
    createPlainChangeTable(raw, "raw_change");
    raw.exec(QStringLiteral("CREATE TRIGGER raw_t_ins AFTER INSERT ON raw_t BEGIN %1; END").arg(plainChangeInsert("I", "NEW")));
    // As the window's trigger: a delete of the old key when an update
    // changes the key, then the update itself.
    raw.exec(QStringLiteral("CREATE TRIGGER raw_t_upd AFTER UPDATE ON raw_t BEGIN %1 WHERE NOT (OLD.id IS NEW.id AND "
                            "OLD.code IS NEW.code AND OLD.bill_date IS NEW.bill_date); %2; END")
                 .arg(plainChangeInsert("D", "OLD"), plainChangeInsert("U", "NEW")));
    raw.exec(QStringLiteral("CREATE TRIGGER raw_t_del AFTER DELETE ON raw_t BEGIN %1; END").arg(plainChangeInsert("D", "OLD")));
}

void dropPlainTables(const RawDb &raw)
{
    raw.exec("DROP TABLE raw_t; DROP TABLE raw_p; DROP TABLE raw_change");
}

// The one-row transactions of oneRowRun on plain SQLite, each statement
// prepared once.
void plainOneRowRun(const RawDb &raw, const char *table, int transactions, QList<double> &best)
{
    raw.exec(QStringLiteral("DELETE FROM raw_change; DELETE FROM %1").arg(QLatin1String(table)));
    raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    RawStatement begin(raw, "BEGIN");
    RawStatement commit(raw, "COMMIT");
    char date[32];
    for (int kind = 0; kind < 3; ++kind) {
        const QByteArray sql = oneRowStatement(kind, QLatin1String(table)).toUtf8();
        RawStatement statement(raw, sql.constData());
        const double ms = elapsedMs([&] {
            for (int i = 0; i < transactions; ++i) {
                const QByteArray rowCode = code(i).toLatin1();
                statement.bindInt(1, i);
                statement.bindText(2, rowCode.constData(), int(rowCode.size()));
                statement.bindText(3, date, billDateText(i, date, sizeof date));
                if (kind == 0)
                    statement.bindInt(4, i % 100);
                begin.run();
                statement.run();
                commit.run();
            }
        });
        best[kind] = std::min(best[kind], ms);
    }
}

struct OneRowTimes
{
    QList<double> with = QList<double>(3, 1e300);
    QList<double> without = QList<double>(3, 1e300);
    QList<double> plainWith = QList<double>(3, 1e300);
    QList<double> plainWithout = QList<double>(3, 1e300);
};

// The tables with and without a trigger in turn, each run, as the disk's
// flushes vary over time.
OneRowTimes oneRowTimes(TADOConnection &data, const RawDb &raw, int transactions, int runs)
{
    OneRowTimes times;
    createPlainTables(raw);
    for (int r = 0; r < runs; ++r) {
        oneRowRun(data, raw, QStringLiteral("cap_t"), transactions, times.with);
        oneRowRun(data, raw, QStringLiteral("cap_p"), transactions, times.without);
        plainOneRowRun(raw, "raw_t", transactions, times.plainWith);
        plainOneRowRun(raw, "raw_p", transactions, times.plainWithout);
    }
    dropPlainTables(raw);
    return times;
}

} // namespace

QList<Figure> captureFigures(TADOConnection &data, const RawDb &raw, const CatalogueSize &size, int runs)
{
    createTables(data, size.captureRows);
    const QList<double> with = bulkTimes(data, QStringLiteral("cap_t"), runs);
    const QList<double> without = bulkTimes(data, QStringLiteral("cap_p"), runs);
    const QList<double> floor = floorTimes(raw, size.captureRows, runs);
    const int tx = size.oneRowTransactions;
    const OneRowTimes one = oneRowTimes(data, raw, tx, runs);
    QList<Figure> figures;
    for (int kind = 0; kind < 3; ++kind) {
        const QString what = QLatin1String(kKinds[kind]);
        figures.append({QStringLiteral("capture %1 %2s: trigger's cost").arg(size.captureRows).arg(what),
                        with[kind] - without[kind], floor[kind], QStringLiteral("1.3"),
                        QStringLiteral("its change rows through one prepared insert")});
        figures.append({QStringLiteral("  the whole %1 statement").arg(what), with[kind], without[kind], QStringLiteral("-"),
                        QStringLiteral("the same statement without a trigger")});
    }
    for (int kind = 0; kind < 3; ++kind) {
        figures.append({QStringLiteral("capture %1 one-row %2 transactions").arg(tx).arg(QLatin1String(kKinds[kind])),
                        one.with[kind], one.without[kind], QStringLiteral("1.1"),
                        kind == 0 ? QStringLiteral("the same transactions without a trigger (synchronous FULL)") : QString()});
    }
    for (int kind = 0; kind < 3; ++kind) {
        figures.append({QStringLiteral("  the same %1s on plain SQLite").arg(QLatin1String(kKinds[kind])),
                        one.plainWith[kind], one.plainWithout[kind], QStringLiteral("-"),
                        kind == 0 ? QStringLiteral("without the trigger: SQLite's own price of a change row") : QString()});
    }
    return figures;
}
