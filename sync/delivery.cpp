#include "delivery.h"
#include "platform/core/tsql.h"

#include "agenttables.h"
#include "keycondition.h"
#include "targetwriter.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"
#include "platform/data/provider.h"

#include <algorithm>

namespace Sync {

namespace {

// The text of a cell, taken out of the result that holds it.
QString takeText(QVariant &cell)
{
    if (cell.typeId() == QMetaType::QString)
        return std::move(*static_cast<QString *>(cell.data()));
    return cell.toString();
}

bool isOperation(const QString &operation)
{
    if (operation.size() != 1)
        return false;
    const char16_t c = operation.front().unicode();
    return c == u'I' || c == u'U' || c == u'D';
}

} // namespace

Delivery::Delivery(const Link &link, Data::Provider &source, Data::Provider &target, const QString &hqCode,
                   DeliveryOptions options)
    : m_link(link), m_source(source), m_target(target), m_hqCode(hqCode), m_options(std::move(options)),
      m_twoWay(std::make_unique<TwoWay>(link, source, target, hqCode))
{
}

Delivery::~Delivery() = default;

namespace {

constexpr int kMaxRestarts = 100;     // another agent moving the record under this one, again and again
constexpr int kRangesPerStatement = 100;

} // namespace

LinkReport Delivery::run()
{
    for (int restart = 0;; ++restart) {
        if (restart == kMaxRestarts)
            throw Exception(QStringLiteral("the target's record of %1 kept changing under this agent").arg(m_link.source));
        m_progress = readProgress();
        if (m_options.dryRun) {
            deliverNew();
            break;
        }
        readCopies();
        // Another agent changed the record meanwhile: read it again and go
        // on after what it applied.
        if (deliverLate() && catchUp() && deliverNew())
            break;
    }
    m_report.lastId = m_progress.mark;
    if (!m_options.dryRun) {
        for (const HeldTable &held : std::as_const(m_progress.held))
            m_report.waiting << Progress::waitingLine(m_source, m_link.source, m_link.target, held, m_progress.mark);
    }
    return m_report;
}

// The changes that turned up in ids the source did not show when the
// changes around them were read, as long as they are looked for.
bool Delivery::deliverLate()
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60LL * m_options.lateMinutes);
    if (std::any_of(m_progress.gaps.cbegin(), m_progress.gaps.cend(), [&](const Gap &g) { return g.seenTime < before; })) {
        Progress::expireGaps(m_target, m_link.source, before);
        m_progress = readProgress();
    }
    // The gaps as they were: each batch fills some of the record's.
    const QList<Gap> gaps = m_progress.gaps;
    for (qsizetype from = 0; from < gaps.size(); from += kRangesPerStatement) {
        QStringList ranges;
        QVariantList params;
        for (qsizetype i = from; i < qMin(from + kRangesPerStatement, gaps.size()); ++i) {
            ranges << QStringLiteral("id between ? and ?");
            params << gaps.at(i).first << gaps.at(i).last;
        }
        Batch batch{Pass::Late, {}, {}, false, {}};
        readChanges(u'(' + ranges.join(QLatin1String(" or ")) + u')', params, m_options.batchSize, batch.changes);
        if (!batch.changes.isEmpty() && !applyBatch(batch))
            return false;
    }
    return true;
}

// The tables that wait below the mark and may go on now: their group or
// table is on again, or the administrator asked for them.
bool Delivery::catchUp()
{
    const QList<HeldTable> held = m_progress.held;
    for (const HeldTable &h : held) {
        if (h.reason != HeldReason::Refused && m_link.table(h.table) && !catchUp(h))
            return false;
    }
    return true;
}

bool Delivery::catchUp(const HeldTable &held)
{
    qint64 from = held.fromId;
    for (;;) {
        Batch batch{Pass::CatchUp, {}, held.table, false, {}};
        readChanges(QStringLiteral("id >= ? and id <= ? and tablename = ?"), {from, m_progress.mark, held.table},
                    m_options.batchSize, batch.changes);
        batch.complete = batch.changes.size() < m_options.batchSize;
        if (!applyBatch(batch))
            return false;
        const HeldTable *now = m_progress.heldTable(held.table);
        if (!now || now->reason == HeldReason::Refused)
            return true;
        from = now->fromId;
    }
}

bool Delivery::deliverNew()
{
    // One batch's room, allocated once for every batch.
    Batch &batch = m_newBatch;
    for (;;) {
        if (m_options.stopRequested && m_options.stopRequested())
            return true;
        batch.gaps.clear();
        readChanges(QStringLiteral("id > ?"), {m_progress.mark}, m_options.batchSize, batch.changes);
        if (batch.changes.isEmpty())
            return true;
        if (m_options.dryRun) {
            for (const Change &c : std::as_const(batch.changes))
                plan(c);
            m_progress.mark = batch.changes.last().id;
            continue;
        }
        if (m_options.beforeBatch)
            m_options.beforeBatch();
        batch.gaps = gapsOf(batch.changes, m_progress.mark);
        if (!applyBatch(batch))
            return false;
    }
}

// The ids between `after` and the last change that the source did not show.
QList<Gap> Delivery::gapsOf(const QList<Change> &changes, qint64 after) const
{
    QList<Gap> gaps;
    const QDateTime now = QDateTime::currentDateTime();
    qint64 previous = after;
    for (const Change &c : changes) {
        if (c.id > previous + 1)
            gaps.append({previous + 1, c.id - 1, now});
        previous = c.id;
    }
    return gaps;
}

void Delivery::readChanges(const QString &where, const QVariantList &params, int limit, QList<Change> &batch)
{
    // Without the time: only a conflict's record needs it, and changeTime()
    // reads it then.
    BatchResult result = m_source.execute(QStringLiteral("select top %1 id, tablename, operation, keywhere "
                                                         "from sys_change where %2 order by id")
                                              .arg(limit)
                                              .arg(where),
                                          params);
    ResultSet rows = result.resultSets.isEmpty() ? ResultSet() : std::move(result.resultSets.first());
    batch.clear();
    batch.reserve(rows.rowCount());
    // The texts move from the cells into the changes.
    QVariant *const cells = rows.values.data();
    for (int r = 0; r < rows.rowCount(); ++r) {
        QVariant *const row = cells + qsizetype(r) * rows.columnCount();
        batch.append({row[0].toLongLong(), takeText(row[1]).trimmed(), takeText(row[2]).trimmed().toUpper(),
                      takeText(row[3])});
    }
}

// A batch that the target refused is undone, then applied one change at a
// time: the change that the target refuses is recorded and its table waits,
// the others are applied.
bool Delivery::applyBatch(Batch &batch)
{
    try {
        return applyInTransaction(batch);
    } catch (const TargetRefused &) {
        ensureTargetAnswers();
    }
    for (qsizetype i = 0; i < batch.changes.size(); ++i) {
        const Batch one = single(batch, i);
        try {
            if (!applyInTransaction(one))
                return false;
        } catch (const TargetRefused &e) {
            ensureTargetAnswers();
            if (!refuseInTransaction(one, e.Message()))
                return false;
        }
    }
    return true;
}

// A target that no longer answers did not refuse anything: the link fails.
void Delivery::ensureTargetAnswers()
{
    m_target.execute(QStringLiteral("select 1"));
}

Delivery::Batch Delivery::single(const Batch &batch, qsizetype index) const
{
    Batch one{batch.pass, {batch.changes.at(index)}, batch.table, false, {}};
    one.complete = batch.complete && index == batch.changes.size() - 1;
    if (batch.pass == Pass::New)
        one.gaps = gapsOf(one.changes, m_progress.mark);
    return one;
}

// False, and nothing written, when the target's record of the source is no
// longer what was read: another agent applied changes since. The record is
// read under the transaction's lock, so two agents delivering the same link
// take turns and no change is applied twice.
bool Delivery::applyInTransaction(const Batch &batch)
{
    {
        Data::AtomicScope transaction(m_target);
        if (!LinkProgress::unchanged(m_target, m_link.source, m_progress, batch.pass != Pass::New))
            return false;
        // A table that catches up may have nothing left but its record.
        if (!batch.changes.isEmpty())
            m_twoWay->beginBatch(batch.changes.first().id, batch.changes.last().id);
        prepare(batch.changes, m_prepared);
        TargetWriter writer(m_target, m_options.afterChange, batch.changes.size(),
                            [this](const PublishedTable &table, const KeyedRead::Keys &keys) {
                                return keyedRead(m_target, table).exists(keys);
                            });
        QList<HeldTable> held;
        for (qsizetype i = 0; i < batch.changes.size(); ++i)
            applyOne(batch, batch.changes.at(i), m_prepared[i], writer, held);
        writer.flush();
        m_twoWay->endBatch();
        writeProgress(batch, held);
        transaction.commit();
        // Mostly the mark is all that moved.
        if (batch.pass == Pass::New && held.isEmpty() && batch.gaps.isEmpty()) {
            m_progress.mark = batch.changes.last().id;
            return true;
        }
    }
    m_progress = readProgress();
    return true;
}

LinkProgress Delivery::readProgress(LinkProgress::Lock lock)
{
    return LinkProgress::read(m_target, m_link.source, lock, !m_options.dryRun);
}

bool Delivery::refuseInTransaction(const Batch &batch, const QString &error)
{
    const Change &change = batch.changes.first();
    const PublishedTable *table = m_link.table(change.table);
    const QString name = table ? table->name : change.table;
    {
        Data::AtomicScope transaction(m_target);
        if (!LinkProgress::unchanged(m_target, m_link.source, m_progress, true))
            return false;
        HeldTable held{name, change.id, HeldReason::Refused, change.id, change.key, change.operation, error, {}};
        if (const HeldTable *before = m_progress.heldTable(name); before && batch.pass == Pass::Late)
            held.fromId = qMin(before->fromId, change.id);
        Progress::hold(m_target, m_link.source, held);
        if (batch.pass == Pass::New) {
            AgentTables::setLastApplied(m_target, m_link.source, change.id);
            Progress::addGaps(m_target, m_link.source, batch.gaps);
        } else if (batch.pass == Pass::Late) {
            Progress::fillGaps(m_target, m_link.source, m_progress.gaps, {change.id});
        }
        transaction.commit();
    }
    m_progress = readProgress();
    ++m_report.tables[name].refused;
    m_report.refusals << QStringLiteral("change #%1 of %2 from %3 refused by the site, its later changes wait "
                                        "(hqsync --retry %4, or --skip %4 %1): %5")
                             .arg(change.id)
                             .arg(name, m_link.source, m_link.target, error);
    return true;
}

void Delivery::writeProgress(const Batch &batch, const QList<HeldTable> &held)
{
    for (const HeldTable &h : held)
        Progress::hold(m_target, m_link.source, h);
    switch (batch.pass) {
    case Pass::New:
        AgentTables::setLastApplied(m_target, m_link.source, batch.changes.last().id);
        Progress::addGaps(m_target, m_link.source, batch.gaps);
        break;
    case Pass::Late: {
        QList<qint64> ids;
        for (const Change &c : batch.changes)
            ids << c.id;
        Progress::fillGaps(m_target, m_link.source, m_progress.gaps, ids);
        break;
    }
    case Pass::CatchUp: {
        const HeldTable *before = m_progress.heldTable(batch.table);
        if (!before || before->reason == HeldReason::Refused)
            break;
        if (batch.complete) {
            Progress::release(m_target, m_link.source, before->table);
        } else {
            HeldTable next = *before;
            next.fromId = batch.changes.last().id + 1;
            Progress::hold(m_target, m_link.source, next);
        }
        break;
    }
    }
}

void Delivery::readCopies()
{
    m_copiedThrough.clear();
    const ResultSet rows = m_target
                               .execute(QStringLiteral("select tablename, through_id from sync_copy where source = ? "
                                                       "and state = 'done' and through_id > ?"),
                                        {m_link.source, m_progress.mark})
                               .resultSets.value(0);
    for (int r = 0; r < rows.rowCount(); ++r)
        m_copiedThrough.insert(Sql::nameKey(rows.value(r, 0).toString().trimmed()), rows.value(r, 1).toLongLong());
}

bool Delivery::copied(const PublishedTable &table, qint64 changeId) const
{
    if (m_copiedThrough.isEmpty())
        return false;
    const auto it = m_copiedThrough.constFind(Sql::nameKey(table.name));
    return it != m_copiedThrough.cend() && changeId <= *it;
}

// A change of a table that waits is not applied: the table's order holds.
// A late change of such a table, or of one whose group or table is off,
// moves the wait back to it.
void Delivery::applyOne(const Batch &batch, const Change &change, Prepared &prepared, TargetWriter &writer,
                        QList<HeldTable> &held)
{
    const PublishedTable *table = prepared.table;
    // Its first copy holds what it did. A late change may have committed
    // after the copy read its rows: that one goes.
    if (table && batch.pass != Pass::Late && copied(*table, change.id)) {
        writer.pass(change.id);
        return;
    }
    if (table && m_progress.held.isEmpty() && held.isEmpty()) {
        apply(change, prepared, writer); // mostly nothing of the link waits
        return;
    }
    const PublishedTable *off = table ? nullptr : m_link.offTable(change.table);
    const QString name = table ? table->name : off ? off->name : QString();
    if (name.isEmpty())
        return; // published to this site by no group
    const HeldTable *waiting = m_progress.heldTable(name);
    const auto heldNow = std::find_if(held.cbegin(), held.cend(), [&](const HeldTable &h) {
        return h.table.compare(name, Qt::CaseInsensitive) == 0;
    });
    // A table that catches up goes on, unless the target just refused one
    // of its changes.
    const bool catchesUp = batch.pass == Pass::CatchUp && waiting && waiting->reason != HeldReason::Refused;
    const bool waits = off || (waiting && !catchesUp) || heldNow != held.cend();
    if (!waits) {
        apply(change, prepared, writer);
        return;
    }
    ++m_report.tables[name].waiting;
    writer.pass(change.id);
    if (batch.pass == Pass::Late && waiting && heldNow == held.cend()) {
        HeldTable h = *waiting;
        h.fromId = qMin(h.fromId, change.id);
        held.append(h);
    } else if (!waiting && heldNow == held.cend()) {
        held.append({name, change.id, HeldReason::Off, 0, {}, {}, {}, {}});
    }
}

// The key of each change, the source rows of the whole batch (one read per
// table, taken after the batch was listed, so a row that changed since is
// as new as its change or newer, and its later change follows), and whether
// the target holds the rows to be written.
void Delivery::prepare(const QList<Change> &batch, QList<Prepared> &prepared)
{
    prepared.clear();
    prepared.resize(batch.size());
    for (qsizetype i = 0; i < batch.size(); ++i) {
        Prepared &p = prepared[i];
        p.table = m_link.table(batch.at(i).table);
        if (!p.table)
            continue;
        try {
            p.key = parseKeyCondition(batch.at(i).key, p.table->keys);
        } catch (const Exception &e) {
            p.refusal = e.Message();
        }
    }
    readSourceRows(prepared);
    readTargetPresence(batch, prepared);
}

namespace {

// The keys of one table among the prepared changes, one per change (a key
// that several changes share is read once for each: cheaper than finding
// the repeats), and the change of each.
struct TableKeys
{
    const PublishedTable *table = nullptr;
    KeyedRead::Keys keys; // the keys of `prepared`, which outlives the list
    QList<qsizetype> changes;
};

// The link gives each table of a change as one object of its own, so the
// object tells the tables apart.
template<typename Prepared, typename Wanted>
QList<TableKeys> keysByTable(const QList<Prepared> &prepared, Wanted wanted)
{
    QList<TableKeys> tables;
    QHash<const PublishedTable *, qsizetype> indexOf;
    qsizetype lastIndex = 0;
    for (qsizetype i = 0; i < prepared.size(); ++i) {
        const Prepared &p = prepared.at(i);
        if (!p.table || !p.key || !wanted(p))
            continue;
        // Changes of one table mostly follow one another.
        if (tables.isEmpty() || tables.at(lastIndex).table != p.table) {
            auto index = indexOf.find(p.table);
            if (index == indexOf.end()) {
                index = indexOf.insert(p.table, tables.size());
                tables.append({p.table, {}, {}});
                tables.last().keys.reserve(prepared.size() - i);
                tables.last().changes.reserve(prepared.size() - i);
            }
            lastIndex = *index;
        }
        TableKeys &t = tables[lastIndex];
        t.keys << &*p.key;
        t.changes << i;
    }
    return tables;
}

} // namespace

void Delivery::readSourceRows(QList<Prepared> &prepared)
{
    const auto tables = keysByTable(prepared, [](const Prepared &) { return true; });
    for (const TableKeys &t : tables) {
        QList<std::optional<TableRow>> rows = keyedRead(m_source, *t.table).rows(t.keys, true);
        for (qsizetype k = 0; k < t.changes.size(); ++k)
            prepared[t.changes.at(k)].sourceRow = std::move(rows[k]);
    }
}

// A row that the source inserted is seldom at the target yet: where a
// failed insert leaves the target's transaction to go on with, its key is
// not looked up unless the insert of its row fails.
void Delivery::readTargetPresence(const QList<Change> &batch, QList<Prepared> &prepared)
{
    const bool optimistic = m_target.keepsTransactionOnError();
    for (qsizetype i = 0; i < prepared.size(); ++i) {
        Prepared &p = prepared[i];
        if (optimistic && p.sourceRow && p.sourceRow->inCondition && batch.at(i).operation == QLatin1String("I"))
            p.presentAtTarget = KeyAtStart::Unread;
    }
    const auto tables = keysByTable(prepared, [](const Prepared &p) {
        return p.sourceRow && p.sourceRow->inCondition && p.presentAtTarget != KeyAtStart::Unread;
    });
    for (const TableKeys &t : tables) {
        const QList<bool> present = keyedRead(m_target, *t.table).exists(t.keys);
        for (qsizetype k = 0; k < t.changes.size(); ++k)
            prepared[t.changes.at(k)].presentAtTarget = present.at(k) ? KeyAtStart::Present : KeyAtStart::Absent;
    }
}

KeyedRead &Delivery::keyedRead(Data::Provider &site, const PublishedTable &table)
{
    std::unique_ptr<KeyedRead> &read = m_reads[{&site, &table}];
    if (!read)
        read = std::make_unique<KeyedRead>(site, table);
    return *read;
}

// When the source captured a change, as it stored it (read as text, to
// the millisecond). The change is still there: changes are purged only
// once every target has them, and this target has not yet.
QDateTime Delivery::changeTime(qint64 changeId)
{
    const ResultSet rows = m_source
                               .execute(QStringLiteral("select convert(varchar(23), change_time, 121) "
                                                       "from sys_change where id = ?"),
                                        {changeId})
                               .resultSets.value(0);
    if (rows.rowCount() == 0)
        return {};
    return QDateTime::fromString(rows.value(0, 0).toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

void Delivery::plan(const Change &change)
{
    if (!m_link.table(change.table))
        return;
    ++m_report.changes;
    m_report.planned << QStringLiteral("%1 -> %2 #%3 %4 %5 %6")
                            .arg(m_link.source, m_link.target)
                            .arg(change.id)
                            .arg(change.table, change.operation, change.key.trimmed());
}

void Delivery::apply(const Change &change, Prepared &prepared, TargetWriter &writer)
{
    const PublishedTable *table = prepared.table;
    ++m_report.changes;
    TableCounts &counts = countsOf(*table);
    if (!prepared.key) {
        refuse(change, *table, prepared.refusal, writer);
        return;
    }
    if (!isOperation(change.operation)) {
        refuse(change, *table,
               QStringLiteral("Unknown operation \"%1\": I, U or D expected.").arg(change.operation.left(20)), writer);
        return;
    }
    const std::optional<TableRow> &row = prepared.sourceRow;
    const bool present = row && row->inCondition;
    const bool twoWay = table->twoWay();
    const TwoWay::Change both = twoWay ? TwoWay::Change{change.id, change.operation, change.key} : TwoWay::Change{};
    if (twoWay && !m_twoWay->decide(both, *table, *prepared.key, row, [&writer] { writer.flush(); }, counts.conflicts)) {
        writer.pass(change.id);
        return;
    }
    if (change.operation == QLatin1String("D") ? present : !row) {
        ++counts.superseded; // a later change of the same row follows
        writer.pass(change.id);
    } else if (present) {
        writer.write(*table, std::move(*prepared.sourceRow), *prepared.key, prepared.presentAtTarget, change.id);
        ++counts.written;
        if (twoWay)
            m_twoWay->applied(both, *table, *prepared.key, true);
    } else {
        writer.remove(*table, *prepared.key, change.id);
        ++counts.deleted;
        if (twoWay)
            m_twoWay->applied(both, *table, *prepared.key, false);
    }
}

// The counts of a table: changes of one table mostly follow one another.
TableCounts &Delivery::countsOf(const PublishedTable &table)
{
    if (m_countsTable != &table) {
        m_counts = &m_report.tables[table.name];
        m_countsTable = &table;
    }
    return *m_counts;
}

// Nothing is dropped without a record: the change stays in the conflict
// table with the reason as its source version.
void Delivery::refuse(const Change &change, const PublishedTable &table, const QString &reason, TargetWriter &writer)
{
    writer.flush();
    AgentTables::recordConflict(m_target, {m_link.source, m_link.target, table.name, change.key.left(2000),
                                           change.operation.left(1), reason, {}, m_link.target, changeTime(change.id)});
    ++m_report.tables[table.name].refused;
    m_report.refusals << QStringLiteral("change #%1 of %2 from %3 refused: %4")
                             .arg(change.id)
                             .arg(table.name, m_link.source, reason);
}

} // namespace Sync
