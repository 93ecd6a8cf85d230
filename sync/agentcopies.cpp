// The agent's first copies: a site that starts subscribing to a group, or
// a table that joins a group that sites subscribe to, asks for one at
// headquarters (sync_reload), and so does hqsync --reload; each link makes
// the copies asked of it before its changes go (firstcopy.h).

#include "agent.h"

#include "agenttables.h"
#include "catalogue.h"
#include "firstcopy.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"

#include <QDateTime>

#include <set>

namespace Sync {

namespace {

using Carried = Catalogue::Carried;

// The mark that says since when sync_linked holds what the links carry.
const Carried kSince{QStringLiteral("*"), QStringLiteral("*"), QStringLiteral("*")};

Carried folded(const Carried &c)
{
    return {c.source, c.target, Sql::nameKey(c.table)};
}

} // namespace

// Compares what the catalogue carries now with what it carried when the
// agent last looked. What starts to be carried asks for a first copy; what
// is carried no more is forgotten, so that it asks again should it come
// back. On the first round ever, everything is taken as carried already:
// what the sites hold was there before the agent kept count.
void Agent::recordCarried(const Catalogue &catalogue, RoundReport &report)
{
    Data::Provider &hq = *connections().at(m_options.hqCode)->provider();
    try {
        const ResultSet rows = hq.execute(QStringLiteral("select source, target, tablename from sync_linked")).resultSets.value(0);
        std::set<Carried> before;
        bool since = false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            const Carried c{rows.value(r, 0).toString().trimmed(), rows.value(r, 1).toString().trimmed(),
                            rows.value(r, 2).toString().trimmed()};
            if (c.source == kSince.source && c.target == kSince.target)
                since = true;
            else
                before.insert(folded(c));
        }
        const QList<Carried> now = catalogue.carried(m_options.hqCode);
        std::set<Carried> nowFolded;
        Data::AtomicScope transaction(hq);
        const QDateTime time = QDateTime::currentDateTime();
        auto insert = [&](const Carried &c) {
            hq.execute(QStringLiteral("insert into sync_linked (source, target, tablename, linked_time) values (?, ?, ?, ?)"),
                       {c.source, c.target, c.table, time});
        };
        if (!since)
            insert(kSince);
        for (const Carried &c : now) {
            nowFolded.insert(folded(c));
            if (before.count(folded(c)) || !wanted(c.source, c.target))
                continue;
            insert(c);
            if (!since)
                continue;
            hq.execute(QStringLiteral("insert into sync_reload (source, target, tablename, keep_extra, requested_time) "
                                      "values (?, ?, ?, 0, ?)"),
                       {c.source, c.target, c.table, time});
            note(QStringLiteral("%1 -> %2 %3: starts to be carried; a first copy of its rows is made")
                     .arg(c.source, c.target, c.table));
        }
        for (const Carried &c : before) {
            if (!nowFolded.count(c)) {
                hq.execute(QStringLiteral("delete from sync_linked where source = ? and target = ? and tablename = ?"),
                           {c.source, c.target, c.table});
            }
        }
        transaction.commit();
    } catch (const Exception &e) {
        fail(report, m_options.hqCode, QStringLiteral("recording what the links carry failed: ") + e.Message());
    }
}

void Agent::firstCopies(const Link &link, RoundReport &report)
{
    Data::Provider &hq = *connections().at(m_options.hqCode)->provider();
    // A dry run creates no table of the agent's: none, nothing asked for.
    if (m_options.dryRun
        && hq.execute(QStringLiteral("select OBJECT_ID('sync_reload')")).resultSets.value(0).value(0, 0).isNull())
        return;
    const ResultSet requests = hq.execute(QStringLiteral("select id, tablename, keep_extra from sync_reload "
                                                         "where source = ? and target = ? order by id"),
                                          {link.source, link.target})
                                   .resultSets.value(0);
    if (requests.rowCount() == 0)
        return;
    const QString branch = link.source == m_options.hqCode ? link.target : link.source;
    const bool upload = link.target == m_options.hqCode;
    QMap<QString, int> latest; // table name key -> the row of its latest request
    for (int r = 0; r < requests.rowCount(); ++r)
        latest[Sql::nameKey(requests.value(r, 1).toString().trimmed())] = r;
    for (int r = 0; r < requests.rowCount(); ++r) {
        const qint64 id = requests.value(r, 0).toLongLong();
        const QString name = requests.value(r, 1).toString().trimmed();
        const PublishedTable *table = link.table(name);
        const bool superseded = latest.value(Sql::nameKey(name)) != r;
        if (superseded || (!table && !link.offTable(name))) {
            if (!m_options.dryRun)
                hq.execute(QStringLiteral("delete from sync_reload where id = ?"), {id});
            continue;
        }
        if (!table)
            continue; // switched off: made once it is on again
        const QString head = QStringLiteral("%1 -> %2 %3: ").arg(link.source, link.target, table->name);
        if (m_options.dryRun) {
            if (m_progress)
                m_progress(QStringLiteral("would make the first copy of ") + head.chopped(2));
            continue;
        }
        // A branch's rows of a table that travels both ways reach
        // headquarters first, so that the copy towards the branch holds them.
        if (!upload && table->twoWay()) {
            const ResultSet before = hq.execute(QStringLiteral("select count(*) from sync_reload where source = ? and "
                                                               "target = ? and tablename = ?"),
                                                {link.target, link.source, table->name})
                                         .resultSets.value(0);
            if (before.value(0, 0).toLongLong() > 0) {
                note(head + QStringLiteral("its first copy waits until the rows of %1 have reached headquarters").arg(branch));
                continue;
            }
        }
        FirstCopy::Options options;
        options.batchSize = m_options.batchSize;
        options.removeExtra = !upload && requests.value(r, 2).toInt() == 0;
        options.recordAtHeadquarters = upload && table->twoWay();
        options.audience = table->direction == Direction::AllSites ? QStringLiteral("*") : QStringLiteral("-");
        options.afterBatch = [this, head](qint64 rows) {
            if (m_progress)
                m_progress(head + QStringLiteral("first copy, %1 rows so far").arg(rows));
            if (m_options.afterCopyBatch)
                m_options.afterCopyBatch(rows);
        };
        const FirstCopy::Mode mode = upload && table->twoWay() ? FirstCopy::Mode::InsertMissing : FirstCopy::Mode::Write;
        try {
            Data::Provider &source = *connections().at(link.source)->provider();
            Data::Provider &target = *connections().at(link.target)->provider();
            const CopyReport done = FirstCopy(*table, link.source, source, target, mode, options).run(id);
            hq.execute(QStringLiteral("delete from sync_reload where id = ?"), {id});
            ++report.copies;
            note(head + QStringLiteral("first copy done: %1 rows written, %2 removed; ").arg(done.rows).arg(done.removed)
                 + (done.throughId > 0 ? QStringLiteral("its changes after #%1 follow").arg(done.throughId)
                                       : QStringLiteral("its changes follow")));
        } catch (const Exception &e) {
            fail(report, branch, head + QStringLiteral("the first copy stopped, it goes on next round: ") + e.Message());
        }
    }
}

} // namespace Sync
