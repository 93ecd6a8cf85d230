/*
 * Settles what happens when headquarters and a branch have both changed a row of a two-way table
 * before seeing each other's change. beginBatch() loads the changes the receiving side has not
 * passed on yet, with the decisions already stored, and decide() then answers for each change
 * whether it is to be applied. A new conflict goes to the better ranked site and is stored in
 * sync_decided, so that the opposite direction and later batches reach the same outcome. On
 * uploads, decide() and applied() also collect records, which endBatch() turns into headquarters'
 * own changes with their origin and audience. The records stay in memory until then, so endBatch()
 * has to follow the batch's writes.
 */
#include "twoway.h"

#include "agenttables.h"
#include "linkprogress.h"

#include "platform/core/exception.h"
#include "platform/data/provider.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Sync {

namespace {

// Audiences of a change in sync_origin; any other value is the code of the one branch it is meant
// for. A change for nobody is not delivered in the ordinary way, but still counts as a rival when
// a branch changed the same row.
const QString kEveryone = QStringLiteral("*");
const QString kNobody = QStringLiteral("-");

// The newline divides table from key, and writeDecided() splits at the first one, so the key
// itself may contain more. The table is lower-cased because its spelling may differ between sites.
QString rowId(const QString &table, const QString &canonicalKey)
{
    return table.toLower() + u'\n' + canonicalKey;
}

// An absent row gives an empty text, which sets it apart from a row in the conflict record.
QString rowJson(const std::optional<TableRow> &row)
{
    if (!row)
        return {};
    QJsonObject object;
    for (qsizetype i = 0; i < row->columns.size(); ++i)
        object.insert(row->columns.at(i), QJsonValue::fromVariant(row->values.at(i)));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// When a site captured a change, as it stored it (to the millisecond).
QDateTime changeTime(Data::Provider &site, qint64 id)
{
    const ResultSet rows =
        site.execute(QStringLiteral("select convert(varchar(23), change_time, 121) from sys_change where id = ?"), {id})
            .resultSets.value(0);
    // The change may be gone from the log; the conflict is then recorded with a null time.
    if (rows.rowCount() == 0)
        return {};
    return QDateTime::fromString(rows.value(0, 0).toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

std::optional<TableRow> rowAt(Data::Provider &site, const PublishedTable &table, const KeyCondition &key)
{
    return KeyedRead(site, table).rows({&key}, false).value(0);
}

} // namespace

TwoWay::TwoWay(const Link &link, Data::Provider &source, Data::Provider &target, const QString &hqCode)
    : m_link(link), m_source(source), m_target(target), m_hqCode(hqCode)
{
    // Takes part only if the link has a two-way table and headquarters at one end. Otherwise
    // decide() lets each change through and the batch methods do nothing of note.
    for (const PublishedTable &t : link.tables)
        m_active = m_active || t.twoWay();
    m_active = m_active && (link.source == hqCode || link.target == hqCode);
}

TwoWay::~TwoWay() = default;

QString TwoWay::branch() const
{
    return downloading() ? m_link.target : m_link.source;
}

// Headquarters first, then branches by code.
QString TwoWay::rank(const QString &code) const
{
    // The lower text wins. The empty text puts headquarters before any branch, and the prefix
    // keeps a branch's rank from being empty. Codes compare as text: "~07" beats "~12", but "~10"
    // also beats "~9".
    return code == m_hqCode ? QString() : u'~' + code;
}

void TwoWay::beginBatch(qint64 first, qint64 last)
{
    // Drops records left by a batch that did not reach endBatch().
    m_records.clear();
    if (!m_active)
        return;
    const QString y = branch();
    // An empty result means the change plays no part in conflicts: its table is not in the link or
    // not two-way, or its key cannot be parsed. The callers skip it.
    auto keyOf = [this](const QString &tableName, const QString &keyText) -> QString {
        const PublishedTable *table = m_link.table(tableName.trimmed());
        if (!table || !table->twoWay())
            return {};
        try {
            return rowId(table->name, parseKeyCondition(keyText, table->keys).canonical());
        } catch (const Exception &) {
            return {}; // refused when it is delivered
        }
    };
    if (downloading()) {
        // What of the branch headquarters has not applied: its changes after
        // headquarters' mark, and those below it that wait there (behind a
        // refused change, or of a group switched off) or were not seen.
        const LinkProgress atHeadquarters = LinkProgress::read(m_source, y);
        // Once headquarters is complete up to 45, a decision that covers the branch's changes
        // through 40 can meet no further upload and is dropped.
        m_target.execute(QStringLiteral("delete from sync_decided where site = ? and through_id <= ?"),
                         {y, atHeadquarters.completeUpTo()});
        m_atBranch = readDecided(m_target, y);
        m_pending.clear();
        // With the mark at 100, a table held from 80 and a gap from 90 to 92, this selects the ids
        // above 100, those from 80 on of that table, and 90 to 92. Parameters are added in the
        // order of their question marks.
        QString waiting = QStringLiteral("id > ?");
        QVariantList params{atHeadquarters.mark};
        for (const HeldTable &held : atHeadquarters.held) {
            waiting += QLatin1String(" or (id >= ? and tablename = ?)");
            params << held.fromId << held.table;
        }
        for (const Gap &gap : atHeadquarters.gaps) {
            waiting += QLatin1String(" or id between ? and ?");
            params << gap.first << gap.last;
        }
        const ResultSet pending = m_target
                                      .execute(QStringLiteral("select id, tablename, keywhere from sys_change where ")
                                                   + waiting,
                                               params)
                                      .resultSets.value(0);
        for (int r = 0; r < pending.rowCount(); ++r) {
            const QString id = keyOf(pending.value(r, 1).toString(), pending.value(r, 2).toString());
            // Only the newest waiting change of a row counts, since a decision settles the row
            // only if it reaches that far.
            if (!id.isEmpty())
                m_pending[id] = qMax(m_pending.value(id), pending.value(r, 0).toLongLong());
        }
        m_origins.clear();
        const ResultSet origins = m_source
                                      .execute(QStringLiteral("select change_id, origin, audience from sync_origin "
                                                              "where change_id between ? and ?"),
                                               {first, last})
                                      .resultSets.value(0);
        for (int r = 0; r < origins.rowCount(); ++r) {
            m_origins.insert(origins.value(r, 0).toLongLong(),
                             {origins.value(r, 0).toLongLong(), origins.value(r, 1).toString().trimmed(),
                              origins.value(r, 2).toString().trimmed()});
        }
        return;
    }
    // The mark up to which the branch has taken headquarters' changes. Later ones are possible
    // rivals of this upload; decisions against earlier ones have served their purpose.
    const qint64 atBranch = AgentTables::lastApplied(m_source, m_hqCode);
    m_target.execute(QStringLiteral("delete from sync_decided where site = ? and partner_id <= ?"), {y, atBranch});
    m_atHeadquarters = readDecided(m_target, y);
    // Decisions the branch stored while downloading. decideUpload() follows them, so both
    // directions agree on the winner.
    m_atBranch = readDecided(m_source, y);
    m_partners.clear();
    const ResultSet partners = m_target
                                   .execute(QStringLiteral("select c.id, c.tablename, c.keywhere, o.origin, o.audience "
                                                           "from sys_change c left join sync_origin o on o.change_id = c.id "
                                                           "where c.id > ?"),
                                            {atBranch})
                                   .resultSets.value(0);
    for (int r = 0; r < partners.rowCount(); ++r) {
        const QString id = keyOf(partners.value(r, 1).toString(), partners.value(r, 2).toString());
        if (id.isEmpty())
            continue;
        // The left join gives null for a change without an origin row: headquarters' own, meant
        // for everyone.
        const bool recorded = !partners.value(r, 3).isNull();
        m_partners[id].append({partners.value(r, 0).toLongLong(),
                               recorded ? partners.value(r, 3).toString().trimmed() : m_hqCode,
                               recorded ? partners.value(r, 4).toString().trimmed() : kEveryone});
    }
}

bool TwoWay::decide(const Change &change, const PublishedTable &table, const KeyCondition &key,
                    const std::optional<TableRow> &sourceRow, const std::function<void()> &flush, int &conflicts)
{
    // True tells the caller to apply the change. Changes of one-way tables also pass through here,
    // but find no rivals, as beginBatch() leaves their tables out.
    if (!m_active)
        return true;
    const QString id = rowId(table.name, key.canonical());
    return downloading() ? decideDownload(change, table, id, sourceRow, flush, conflicts)
                         : decideUpload(change, table, key, id, sourceRow, flush, conflicts);
}

// Headquarters' change of a row, on its way to a branch that changed the
// row itself since its last upload.
bool TwoWay::decideDownload(const Change &change, const PublishedTable &table, const QString &id,
                            const std::optional<TableRow> &sourceRow, const std::function<void()> &flush,
                            int &conflicts)
{
    const QString y = branch();
    // A change without an origin row is headquarters' own, for everyone.
    const Partner origin = m_origins.value(change.id, {change.id, m_hqCode, kEveryone});
    if (origin.origin == y)
        return false; // the branch's own change, back from headquarters
    // A change for nobody is not turned away yet: if the branch has a rival change of the row that
    // loses, it must still receive this version.
    const bool forBranch = origin.audience == kEveryone || origin.audience == y;
    if (!forBranch && origin.audience != kNobody)
        return false; // sent to another site
    qint64 pending = m_pending.value(id);
    // A decision counts only if it covers the branch's newest waiting change. One made through 50
    // settles a pending 50, but a later branch change 55 opens the conflict anew.
    if (const auto decided = m_atBranch.constFind(id); pending && decided != m_atBranch.cend()
                                                       && decided->through >= pending) {
        // If the branch won before, only an origin that ranks ahead of it leads to a new conflict;
        // a weaker one is turned away without another record.
        if (decided->winner != y)
            pending = 0; // lost already: in nobody's way
        else if (rank(origin.origin) > rank(y))
            return false; // won already, and wins again
    }
    // No rival change at the branch, so the audience alone decides.
    if (!pending)
        return forBranch;
    const QString winner = rank(origin.origin) < rank(y) ? origin.origin : y;
    // Queued writes may include this very row, and the conflict record must show what the branch
    // really holds.
    flush();
    const KeyCondition key = parseKeyCondition(change.keyText, table.keys);
    AgentTables::recordConflict(m_target, {origin.origin, y, table.name, change.keyText.left(2000), change.operation,
                                           rowJson(sourceRow), rowJson(rowAt(m_target, table, key)), winner,
                                           changeTime(m_source, change.id)});
    // In both directions the first number is the branch's change and the second headquarters', so
    // either side can read what the other stored.
    const Decided decided{pending, change.id, winner, origin.origin};
    writeDecided(m_target, y, table, id, decided);
    // Later changes of the row in this batch then find the decision without reading the table
    // again.
    m_atBranch.insert(id, decided);
    ++conflicts;
    // A type-2 branch that lost takes the winner's version, though
    // headquarters does not send it to the others.
    return winner != y;
}

// A branch's change of a row, on its way to headquarters, which has
// changes of the row that the branch has not received.
bool TwoWay::decideUpload(const Change &change, const PublishedTable &table, const KeyCondition &key,
                          const QString &id, const std::optional<TableRow> &sourceRow,
                          const std::function<void()> &flush, int &conflicts)
{
    const QString y = branch();
    // Headquarters' changes up to this id were settled at the branch. If the branch won there
    // against change 200, its upload meets no conflict with 200, but does with 210.
    qint64 floor = 0;
    const auto own = m_atBranch.constFind(id);
    const bool wonAtBranch = own != m_atBranch.cend() && own->through >= change.id && own->winner == y;
    if (own != m_atBranch.cend() && own->through >= change.id) {
        if (own->winner != y)
            return false; // lost when headquarters' change reached the branch: never applied
        floor = own->partner;
    }
    QList<Partner> partners;
    for (const Partner &p : m_partners.value(id)) {
        // The branch's own changes returning from headquarters are no rivals, nor are changes
        // addressed to a different branch.
        if (p.id > floor && p.origin != y && (p.audience == kEveryone || p.audience == kNobody || p.audience == y))
            partners << p;
    }
    // The conflict was won at the branch and headquarters has nothing newer. In a type-2 group the
    // losing branch would not hear of the winning row, so a record is addressed to it.
    if (partners.isEmpty()) {
        if (wonAtBranch && table.direction == Direction::BothWays && own->other != m_hqCode)
            m_records.append({table.name, change.keyText, y, own->other, &table, key, std::nullopt});
        return true;
    }
    qint64 latest = 0;
    // The best ranked origin and the newest id are found apart and may belong to different
    // changes: the first names the rival, the second says how far the decision reaches.
    QString best = partners.first().origin;
    for (const Partner &p : std::as_const(partners)) {
        latest = qMax(latest, p.id);
        if (rank(p.origin) < rank(best))
            best = p.origin;
    }
    // Also covers a second change of the row in this batch: if 31 met headquarters' change 200,
    // then 33 gets the same outcome, and the conflict is counted once.
    if (const auto same = m_atHeadquarters.constFind(id); same != m_atHeadquarters.cend() && same->partner >= latest)
        return same->winner == y; // the same conflict, met in an earlier batch
    const QString winner = rank(best) < rank(y) ? best : y;
    // The read of headquarters' row below must see the writes queued before this change.
    flush();
    AgentTables::recordConflict(m_target, {y, m_hqCode, table.name, change.keyText.left(2000), change.operation,
                                           rowJson(sourceRow), rowJson(rowAt(m_target, table, key)), winner,
                                           changeTime(m_source, change.id)});
    const Decided decided{change.id, latest, winner, best};
    writeDecided(m_target, y, table, id, decided);
    m_atHeadquarters.insert(id, decided);
    ++conflicts;
    if (table.direction == Direction::BothWays) {
        // Headquarters sends a type-2 branch's rows to nobody: the loser
        // gets the winner's version from it.
        if (winner != y)
            m_records.append({table.name, change.keyText, winner, y, &table, key, std::nullopt});
        else {
            // Each losing branch gets one record, however many changes it had. Headquarters is
            // left out, as it receives the winning row through this upload itself.
            QStringList losers;
            for (const Partner &p : std::as_const(partners)) {
                if (p.origin != m_hqCode && !losers.contains(p.origin))
                    losers << p.origin;
            }
            for (const QString &loser : std::as_const(losers))
                m_records.append({table.name, change.keyText, y, loser, &table, key, std::nullopt});
        }
    }
    return winner == y;
}

void TwoWay::applied(const Change &change, const PublishedTable &table, const KeyCondition &key, bool written)
{
    // Downloads leave no record, since a branch does not pass headquarters' changes on.
    if (!m_active || downloading() || !table.twoWay())
        return;
    // Everyone includes the branch itself, but decideDownload() recognises it as the origin and
    // turns the change away. `written` becomes the record's presence, so endBatch() need not read
    // the row.
    m_records.append({table.name, change.keyText, branch(),
                      table.direction == Direction::AllSites ? kEveryone : kNobody, &table, key, written});
}

// Each branch change applied at headquarters becomes a change of
// headquarters, with whose it is: a type-3 group's participants get it from
// there, and a type-2 branch's change is seen by the others' uploads.
void TwoWay::endBatch()
{
    for (const Record &r : std::as_const(m_records)) {
        // Records made by decideUpload() leave presence open, as the row's final state is known
        // only after the batch's writes. Those must have run by now, or this would read an older
        // state.
        const bool present = r.present ? *r.present : rowAt(m_target, *r.published, r.key).has_value();
        // The operation reflects whether the row exists now, so an insert is logged as "U" as
        // well.
        m_target.execute(QStringLiteral("insert into sys_change (tablename, operation, keywhere, change_time) "
                                        "values (?, ?, ?, ?)"),
                         {r.table, present ? QStringLiteral("U") : QStringLiteral("D"), r.keyText,
                          QDateTime::currentDateTime()});
        // Has to follow the insert directly: it gives the last identity value of the session, and
        // the origin row is tied to the change through it.
        const ResultSet id = m_target.execute(QStringLiteral("select @@identity")).resultSets.value(0);
        m_target.execute(QStringLiteral("insert into sync_origin (change_id, origin, audience) values (?, ?, ?)"),
                         {id.value(0, 0).toLongLong(), r.origin, r.audience});
    }
    m_records.clear();
}

QHash<QString, TwoWay::Decided> TwoWay::readDecided(Data::Provider &site, const QString &code)
{
    QHash<QString, Decided> decided;
    const ResultSet rows = site.execute(QStringLiteral("select tablename, keyvalue, through_id, partner_id, winner, "
                                                       "other from sync_decided where site = ?"),
                                        {code})
                               .resultSets.value(0);
    for (int r = 0; r < rows.rowCount(); ++r) {
        // The table name is trimmed and goes through rowId(), so the entries match the ids that
        // decide() builds; the key text is taken as stored.
        decided.insert(rowId(rows.value(r, 0).toString().trimmed(), rows.value(r, 1).toString()),
                       {rows.value(r, 2).toLongLong(), rows.value(r, 3).toLongLong(),
                        rows.value(r, 4).toString().trimmed(), rows.value(r, 5).toString().trimmed()});
    }
    return decided;
}

void TwoWay::writeDecided(Data::Provider &site, const QString &code, const PublishedTable &table, const QString &id,
                          const Decided &d)
{
    // Takes the key part back out of the id, from behind the first newline.
    const QString keyValue = id.mid(id.indexOf(u'\n') + 1);
    // Deleting first leaves one decision per site, table and key: a newer conflict replaces the
    // older one.
    site.execute(QStringLiteral("delete from sync_decided where site = ? and tablename = ? and keyvalue = ?"),
                 {code, table.name, keyValue});
    site.execute(QStringLiteral("insert into sync_decided (site, tablename, keyvalue, through_id, partner_id, winner, "
                                "other, recorded_time) values (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {code, table.name, keyValue, d.through, d.partner, d.winner, d.other, QDateTime::currentDateTime()});
}

} // namespace Sync
