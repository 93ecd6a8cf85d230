/*
 * Works out, for each table asked about, how many changes of a source still wait for a target,
 * since when, and the last id applied. tableStatus() counts the changes above the mark and finds
 * the highest id up to it with one grouped query each, then corrects the figures of held tables
 * with queries of their own. Rows are matched to tables through Sql::nameKey, so both sides must
 * go through it.
 */
#include "linkstatus.h"

#include "platform/core/sqlnames.h"
#include "platform/data/provider.h"

#include <QHash>

namespace Sync {

namespace {

// The name becomes part of the statement text, so it must be a fixed name from the code.
bool hasTable(Data::Provider &site, const char *name)
{
    const ResultSet found =
        site.execute(QStringLiteral("select OBJECT_ID('%1')").arg(QLatin1String(name))).resultSets.value(0);
    return found.rowCount() && !found.value(0, 0).isNull();
}

// An invalid time means none is known, so the other one wins; both invalid gives an invalid time.
QDateTime earlier(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid())
        return b;
    if (!b.isValid())
        return a;
    return qMin(a, b);
}

struct Counted
{
    qint64 count = 0;
    QDateTime oldest;
};

// The source's changes with ids in [from, to] (no upper bound when `to` is
// negative), by table name key: from headquarters only those that go to
// `target` (not those it recorded for another site, or for nobody).
QHash<QString, Counted> counted(Data::Provider &source, bool fromHeadquarters, const QString &target, qint64 from,
                                   qint64 to, const QString &table = {})
{
    // A change from headquarters without a sync_origin row counts for every target. One with a row
    // counts only if it did not originate at the target and its audience is '*' or the target.
    QString sql = fromHeadquarters
                      ? QStringLiteral("select c.tablename, count(*), min(c.change_time) from sys_change c "
                                       "left join sync_origin o on o.change_id = c.id where c.id >= ? "
                                       "and (o.change_id is null or (o.origin <> ? and (o.audience = '*' or o.audience = ?)))")
                      : QStringLiteral("select c.tablename, count(*), min(c.change_time) from sys_change c where c.id >= ?");
    // The order follows the markers in the text: `from`, the target twice, then `to` and the
    // table.
    QVariantList params{from};
    if (fromHeadquarters)
        params << target << target;
    if (to >= 0) {
        sql += QLatin1String(" and c.id <= ?");
        params << to;
    }
    if (!table.isEmpty()) {
        sql += QLatin1String(" and c.tablename = ?");
        params << table;
    }
    sql += QLatin1String(" group by c.tablename");
    const ResultSet rows = source.execute(sql, params).resultSets.value(0);
    QHash<QString, Counted> out;
    for (int r = 0; r < rows.rowCount(); ++r) {
        // Several result rows may share one key, so counts are added and the earliest time kept,
        // rather than the last row winning.
        Counted &c = out[Sql::nameKey(rows.value(r, 0).toString().trimmed())];
        c.count += rows.value(r, 1).toLongLong();
        c.oldest = earlier(c.oldest, rows.value(r, 2).toDateTime());
    }
    return out;
}

} // namespace

// Gives 0 when nothing waits or when the oldest change lies in the future, as with clocks that
// differ; 90 seconds give 1.5.
double TableStatus::lagMinutes(const QDateTime &now) const
{
    return oldestWaiting.isValid() ? qMax<qint64>(0, oldestWaiting.msecsTo(now)) / 60000.0 : 0;
}

QList<TableStatus> tableStatus(Data::Provider &source, const QString &sourceCode, const QString &targetCode,
                               const QString &hqCode, const QStringList &tables, const LinkProgress &progress)
{
    // Without sync_origin the join would fail, so all changes are then counted unfiltered.
    const bool fromHeadquarters = sourceCode == hqCode && hasTable(source, "sync_origin");
    const QHash<QString, Counted> after = counted(source, fromHeadquarters, targetCode, progress.mark + 1, -1);
    QHash<QString, qint64> last;
    const ResultSet applied = source
                                  .execute(QStringLiteral("select tablename, max(id) from sys_change where id <= ? "
                                                          "group by tablename"),
                                           {progress.mark})
                                  .resultSets.value(0);
    for (int r = 0; r < applied.rowCount(); ++r) {
        qint64 &id = last[Sql::nameKey(applied.value(r, 0).toString().trimmed())];
        id = qMax(id, applied.value(r, 1).toLongLong());
    }
    QList<TableStatus> out;
    for (const QString &table : tables) {
        const QString key = Sql::nameKey(table);
        TableStatus s;
        s.table = table;
        const Counted a = after.value(key);
        s.waiting = a.count;
        s.oldestWaiting = a.oldest;
        s.lastApplied = last.value(key);
        // A held table also waits below the mark, from its fromId on. With mark 100, held from 80
        // and changes 70, 85, 95 and 105, one waits above the mark and two below, so `waiting` is
        // 3.
        if (const HeldTable *held = progress.heldTable(table)) {
            s.held = *held;
            const Counted below = counted(source, false, targetCode, held->fromId, progress.mark, table).value(key);
            s.waiting += below.count;
            s.oldestWaiting = earlier(s.oldestWaiting, below.oldest);
            const ResultSet before = source
                                         .execute(QStringLiteral("select isnull(max(id), 0) from sys_change "
                                                                 "where id < ? and tablename = ?"),
                                                  {held->fromId, table})
                                         .resultSets.value(0);
            // Replaces the id found up to the mark, which may be a waiting change: in that example
            // 95 becomes 70. With no earlier change it is 0.
            s.lastApplied = before.value(0, 0).toLongLong();
        }
        out.append(s);
    }
    return out;
}

} // namespace Sync
