/*
 * Keeps a target's record of how far it has come with one source: the mark in sync_applied, the
 * waiting tables in sync_held and the unseen ids in sync_gap. LinkProgress::read() loads these
 * into memory, and unchanged() reads them again under a lock to compare them with a copy loaded
 * earlier. The writing functions in Progress work on the database rows alone, so a LinkProgress
 * already in memory does not follow them. changesOf() and waitingLine() query the source instead,
 * to tell how much waits there.
 */
#include "linkprogress.h"

#include "agenttables.h"

#include "platform/data/provider.h"

#include <algorithm>
#include <limits>

namespace Sync {

namespace {

constexpr int kMaxGaps = 1000; // per source: the oldest beyond are forgotten

// The inverse of reasonText(). Text other than "refused" and "retry", a null read as empty text
// included, counts as Off, so an unknown reason never makes a table look refused or due for the
// next round.
HeldReason reasonOf(const QString &text)
{
    const QString t = text.trimmed();
    if (t == QLatin1String("refused"))
        return HeldReason::Refused;
    if (t == QLatin1String("retry"))
        return HeldReason::Retry;
    return HeldReason::Off;
}


// Stores empty text as null. Reading turns the null back into empty text through toString(), so
// the value survives the round trip.
QVariant orNull(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

// A table that does not exist, or holds no row for the source, leaves its part at the default:
// mark 0, nothing held, no gaps. Lock::Update locks only the sync_applied row, so agents take
// turns only if each of them asks for it there, and inside a transaction.
LinkProgress LinkProgress::read(Data::Provider &target, const QString &source, Lock lock, bool tablesExist)
{
    LinkProgress p;
    bool applied = tablesExist;
    bool held = tablesExist;
    bool gaps = tablesExist;
    if (!tablesExist) {
        // OBJECT_ID gives null for a missing table. Each table is checked by itself, because a
        // select from one that is missing would fail.
        const ResultSet exist =
            target.execute(QStringLiteral("select OBJECT_ID('sync_applied'), OBJECT_ID('sync_held'), OBJECT_ID('sync_gap')"))
                .resultSets.value(0);
        applied = exist.rowCount() && !exist.value(0, 0).isNull();
        held = exist.rowCount() && !exist.value(0, 1).isNull();
        gaps = exist.rowCount() && !exist.value(0, 2).isNull();
    }
    if (applied) {
        // The holdlock keeps the lock until the transaction ends, and also covers the place of a
        // row not there yet, so two first deliveries of a source cannot both find it free.
        const ResultSet last = target
                                   .execute(lock == Lock::Update
                                                ? QStringLiteral("select last_id from sync_applied with (updlock, holdlock) "
                                                                 "where source = ?")
                                                : QStringLiteral("select last_id from sync_applied where source = ?"),
                                            {source})
                                   .resultSets.value(0);
        p.mark = last.rowCount() ? last.value(0, 0).toLongLong() : 0;
    }
    if (held) {
        const ResultSet rows = target
                                   .execute(QStringLiteral("select tablename, from_id, reason, change_id, keywhere, "
                                                           "operation, error, held_time from sync_held where source = ? "
                                                           "order by tablename"),
                                            {source})
                                   .resultSets.value(0);
        for (int r = 0; r < rows.rowCount(); ++r) {
            // Name, reason and operation are trimmed, so that blanks padding a column do not make
            // equal values differ.
            p.held.append({rows.value(r, 0).toString().trimmed(), rows.value(r, 1).toLongLong(),
                           reasonOf(rows.value(r, 2).toString()), rows.value(r, 3).toLongLong(),
                           rows.value(r, 4).toString(), rows.value(r, 5).toString().trimmed(),
                           rows.value(r, 6).toString(), rows.value(r, 7).toDateTime()});
        }
    }
    if (gaps) {
        const ResultSet rows = target
                                   .execute(QStringLiteral("select first_id, last_id, seen_time from sync_gap "
                                                           "where source = ? order by first_id"),
                                            {source})
                                   .resultSets.value(0);
        for (int r = 0; r < rows.rowCount(); ++r)
            p.gaps.append({rows.value(r, 0).toLongLong(), rows.value(r, 1).toLongLong(), rows.value(r, 2).toDateTime()});
    }
    return p;
}

// Joins the held tables to the mark so that one statement both takes the lock and reads them. With
// no sync_applied row the result is mark 0 and nothing held, which equals an `expected` read from
// an empty record. Both this query and read() order by tablename, as sameAs() compares the lists
// position by position.
bool LinkProgress::unchanged(Data::Provider &target, const QString &source, const LinkProgress &expected,
                             bool withGaps)
{
    // A held table always comes with the mark (it is written with it).
    const ResultSet rows = target
                               .execute(QStringLiteral("select s.last_id, h.tablename, h.from_id, h.reason, h.change_id "
                                                       "from sync_applied s with (updlock, holdlock) "
                                                       "left join sync_held h on h.source = s.source "
                                                       "where s.source = ? order by h.tablename"),
                                        {source})
                               .resultSets.value(0);
    LinkProgress now;
    for (int r = 0; r < rows.rowCount(); ++r) {
        now.mark = rows.value(r, 0).toLongLong();
        // With nothing held, the left join still gives one row, with a null table name: it carries
        // the mark only.
        if (!rows.value(r, 1).isNull()) {
            // Key, operation, error and time stay empty, since sameAs() does not look at them.
            now.held.append({rows.value(r, 1).toString().trimmed(), rows.value(r, 2).toLongLong(),
                             reasonOf(rows.value(r, 3).toString()), rows.value(r, 4).toLongLong(), {}, {}, {}, {}});
        }
    }
    // No lock is asked for here, as the select above has taken it. Without `withGaps` the expected
    // gaps are copied, so that they compare equal and only mark and held tables decide.
    if (withGaps)
        now.gaps = read(target, source, Lock::None, true).gaps;
    else
        now.gaps = expected.gaps;
    return now.sameAs(expected);
}

// Unlike operator==, leaves out the key, operation and error texts and the times, which may be cut
// or rounded when stored. The sizes are compared first, so the loops can index both lists alike.
bool LinkProgress::sameAs(const LinkProgress &other) const
{
    if (mark != other.mark || held.size() != other.held.size() || gaps.size() != other.gaps.size())
        return false;
    for (qsizetype i = 0; i < held.size(); ++i) {
        const HeldTable &a = held.at(i);
        const HeldTable &b = other.held.at(i);
        if (a.table != b.table || a.fromId != b.fromId || a.reason != b.reason || a.changeId != b.changeId)
            return false;
    }
    for (qsizetype i = 0; i < gaps.size(); ++i) {
        if (gaps.at(i).first != other.gaps.at(i).first || gaps.at(i).last != other.gaps.at(i).last)
            return false;
    }
    return true;
}

// The pointer leads into `held`: it is valid only while this object lives and the list is not
// changed.
const HeldTable *LinkProgress::heldTable(const QString &table) const
{
    for (const HeldTable &h : held) {
        if (h.table.compare(table, Qt::CaseInsensitive) == 0)
            return &h;
    }
    return nullptr;
}

// Takes the lowest of the mark and the ids just before each held table and gap. With mark 100, a
// table held from 80 and a gap 60 to 62, the result is 59.
qint64 LinkProgress::completeUpTo() const
{
    qint64 upTo = mark;
    for (const HeldTable &h : held)
        upTo = qMin(upTo, h.fromId - 1);
    for (const Gap &g : gaps)
        upTo = qMin(upTo, g.first - 1);
    return upTo;
}

namespace Progress {

QString reasonText(HeldReason reason)
{
    switch (reason) {
    case HeldReason::Refused:
        return QStringLiteral("refused");
    case HeldReason::Retry:
        return QStringLiteral("retry");
    case HeldReason::Off:
        break;
    }
    return QStringLiteral("off");
}

// Keeps one row per source and table: it updates the row if there is one and inserts it otherwise,
// so holding a table again replaces its start, reason and error. The texts are cut to 2000, 1 and
// 4000 characters before they are stored.
void hold(Data::Provider &target, const QString &source, const HeldTable &h)
{
    // One list serves both statements, so source and table come last, where the update has its
    // where clause, and the insert names its columns in the same order. A change id of 0 is stored
    // as null, which reads back as 0.
    const QVariantList values{h.fromId,
                              reasonText(h.reason),
                              h.changeId ? QVariant(h.changeId) : QVariant(),
                              orNull(h.key.left(2000)),
                              orNull(h.operation.left(1)),
                              orNull(h.error.left(4000)),
                              QDateTime::currentDateTime(),
                              source,
                              h.table};
    if (target.execute(QStringLiteral("update sync_held set from_id = ?, reason = ?, change_id = ?, keywhere = ?, "
                                      "operation = ?, error = ?, held_time = ? where source = ? and tablename = ?"),
                       values)
            .rowsAffected
        > 0)
        return;
    target.execute(QStringLiteral("insert into sync_held (from_id, reason, change_id, keywhere, operation, error, "
                                  "held_time, source, tablename) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   values);
}

void release(Data::Provider &target, const QString &source, const QString &table)
{
    target.execute(QStringLiteral("delete from sync_held where source = ? and tablename = ?"), {source, table});
}

// Forgotten ranges no longer hold back completeUpTo().
void addGaps(Data::Provider &target, const QString &source, const QList<Gap> &gaps)
{
    for (const Gap &g : gaps) {
        target.execute(QStringLiteral("insert into sync_gap (source, first_id, last_id, seen_time) values (?, ?, ?, ?)"),
                       {source, g.first, g.last, g.seenTime});
    }
    if (gaps.isEmpty())
        return;
    // Every size bounded: past the limit, the oldest ranges go.
    const ResultSet count =
        target.execute(QStringLiteral("select count(*) from sync_gap where source = ?"), {source}).resultSets.value(0);
    // With 1003 ranges stored this is 3, and the three seen longest ago are deleted, the lower
    // first_id going first among equal times.
    const qint64 over = count.rowCount() ? count.value(0, 0).toLongLong() - kMaxGaps : 0;
    if (over > 0) {
        target.execute(QStringLiteral("delete from sync_gap where source = ? and first_id in (select top %1 first_id "
                                      "from sync_gap where source = ? order by seen_time, first_id)")
                           .arg(over),
                       {source, source});
    }
}

// `gaps` must be the ranges as stored, since each is found again by its first id. Ids outside them
// are ignored, and a range with none of the ids is left alone.
void fillGaps(Data::Provider &target, const QString &source, const QList<Gap> &gaps, const QList<qint64> &ids)
{
    for (const Gap &g : gaps) {
        QList<qint64> inside;
        for (qint64 id : ids) {
            if (id >= g.first && id <= g.last)
                inside << id;
        }
        if (inside.isEmpty())
            continue;
        // The walk below needs rising ids; one given twice does no harm, as `from` is already past
        // it.
        std::sort(inside.begin(), inside.end());
        // Deleted before the pieces are inserted: the first piece may start at the same first_id
        // and would otherwise be deleted with the old range.
        target.execute(QStringLiteral("delete from sync_gap where source = ? and first_id = ?"), {source, g.first});
        QList<Gap> rest;
        // `from` is the first id not yet dealt with. A gap 10 to 20 with ids 12 and 15 leaves 10
        // to 11, 13 to 14 and 16 to 20. The pieces keep the old seenTime, so splitting does not
        // put off their expiry.
        qint64 from = g.first;
        for (qint64 id : std::as_const(inside)) {
            if (id > from)
                rest.append({from, id - 1, g.seenTime});
            from = id + 1;
        }
        if (from <= g.last)
            rest.append({from, g.last, g.seenTime});
        for (const Gap &r : std::as_const(rest)) {
            target.execute(QStringLiteral("insert into sync_gap (source, first_id, last_id, seen_time) "
                                          "values (?, ?, ?, ?)"),
                           {source, r.first, r.last, r.seenTime});
        }
    }
}

void expireGaps(Data::Provider &target, const QString &source, const QDateTime &before)
{
    target.execute(QStringLiteral("delete from sync_gap where source = ? and seen_time < ?"), {source, before});
}

void forgetUpTo(Data::Provider &target, const QString &source, qint64 id)
{
    // Read before it is moved, as the delete below needs the old value too. The mark only ever
    // rises here.
    const qint64 mark = AgentTables::lastApplied(target, source);
    if (mark < id)
        AgentTables::setLastApplied(target, source, id);
    // A held table keeps what waits above `id`; a refused change below it
    // is dropped with the rest, and the table goes on.
    target.execute(QStringLiteral("update sync_held set reason = case when reason = 'refused' and change_id <= ? "
                                  "then 'retry' else reason end, from_id = ? where source = ? and from_id <= ?"),
                   {id, id + 1, source, id});
    // What is held from beyond the mark has nothing left waiting. With mark 100, a table held from
    // 30 is now held from 41 after `id` 40 and stays, but from 101 after `id` 100 and goes.
    target.execute(QStringLiteral("delete from sync_held where source = ? and from_id > ?"), {source, qMax(mark, id)});
    // Whole ranges go first; the update then trims those reaching past `id`, so 10 to 20 becomes
    // 16 to 20 for `id` 15. The other way round, a range ending below `id` would start after its
    // own end.
    target.execute(QStringLiteral("delete from sync_gap where source = ? and last_id <= ?"), {source, id});
    target.execute(QStringLiteral("update sync_gap set first_id = ? where source = ? and first_id <= ?"),
                   {id + 1, source, id});
}

// Both bounds are inclusive. The parameters are appended in step with the conditions, since the
// markers are matched by position.
qint64 changesOf(Data::Provider &source, const QString &table, qint64 from, qint64 to)
{
    QString sql = QStringLiteral("select count(*) from sys_change where id >= ?");
    QVariantList params{from};
    if (to >= 0) {
        sql += QLatin1String(" and id <= ?");
        params << to;
    }
    if (!table.isEmpty()) {
        sql += QLatin1String(" and tablename = ?");
        params << table;
    }
    const ResultSet rows = source.execute(sql, params).resultSets.value(0);
    return rows.rowCount() ? rows.value(0, 0).toLongLong() : 0;
}

QString waitingLine(Data::Provider &source, const QString &sourceCode, const QString &site, const HeldTable &held,
                    qint64 mark)
{
    // Counts only up to the mark: changes above it have not been passed yet and do not wait
    // because of the hold.
    const qint64 count = changesOf(source, held.table, held.fromId, mark);
    const QString what = QStringLiteral("%1 changes of %2 from %3 wait").arg(count).arg(held.table, sourceCode);
    switch (held.reason) {
    case HeldReason::Refused:
        // The error goes in last, together with the site, so that a percent sign and digit inside
        // it are not taken for a place to fill.
        return QStringLiteral("%1 behind change #%2, which the site refused (hqsync --retry %3, or --skip %3 %2): %4")
            .arg(what)
            .arg(held.changeId)
            .arg(site, held.error);
    case HeldReason::Retry:
        return what + QLatin1String(": they go at the next round");
    case HeldReason::Off:
        break;
    }
    return QStringLiteral("%1: its group or table is switched off (hqsync --forget %2 drops them)").arg(what, site);
}

} // namespace Progress

} // namespace Sync
