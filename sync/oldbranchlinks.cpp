// Headquarters passes a type-3 group's changes from branch to branch
// (twoway.h). Before it did, the agent delivered them straight from one
// branch to the other, and each branch kept a record of every other one in
// its sync_applied. What such a record says a branch has not received yet,
// and headquarters has applied, goes to it from headquarters now: nothing
// that was on its way when the agent changed is lost.

#include "agent.h"

#include "agenttables.h"
#include "catalogue.h"
#include "keycondition.h"
#include "keyedread.h"

#include "platform/core/exception.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"

#include <QDateTime>

namespace Sync {

namespace {

struct Pending
{
    qint64 id = 0;
    const PublishedTable *table = nullptr;
    QString keyText;
    KeyCondition key;
};

// The source's changes of `tables` after `after` up to `upTo`.
QList<Pending> changesOf(Data::Provider &source, const QList<PublishedTable> &tables, qint64 after, qint64 upTo)
{
    const ResultSet rows = source
                               .execute(QStringLiteral("select id, tablename, keywhere from sys_change "
                                                       "where id > ? and id <= ? order by id"),
                                        {after, upTo})
                               .resultSets.value(0);
    QList<Pending> out;
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QString name = rows.value(r, 1).toString().trimmed();
        for (const PublishedTable &t : tables) {
            if (t.name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            try {
                out.append({rows.value(r, 0).toLongLong(), &t, rows.value(r, 2).toString(),
                            parseKeyCondition(rows.value(r, 2).toString(), t.keys)});
            } catch (const Exception &) {
                // Refused on its way to headquarters already.
            }
        }
    }
    return out;
}

} // namespace

void Agent::passOnOldBranchLinks(const QList<Link> &links, RoundReport &report, const QString &branch,
                                 const Catalogue &catalogue)
{
    Data::Provider &hq = *connections().at(m_options.hqCode)->provider();
    for (const Link &link : links) {
        if (link.source != m_options.hqCode || link.target != branch || !wanted(link) || !connections().count(link.target))
            continue;
        QList<PublishedTable> allSites;
        for (const PublishedTable &t : link.tables) {
            if (t.direction == Direction::AllSites)
                allSites << t;
        }
        if (allSites.isEmpty())
            continue;
        const QString y = link.target;
        Data::Provider &target = *connections().at(y)->provider();
        const ResultSet records = target
                                      .execute(QStringLiteral("select source, last_id from sync_applied where source <> ?"),
                                               {m_options.hqCode})
                                      .resultSets.value(0);
        for (int r = 0; r < records.rowCount(); ++r) {
            const QString x = records.value(r, 0).toString().trimmed();
            if (!catalogue.sites().contains(x) || !connection(x, catalogue, report))
                continue; // not reached this round: next time
            try {
                const QList<Pending> pending = changesOf(*connections().at(x)->provider(), allSites,
                                                         records.value(r, 1).toLongLong(),
                                                         AgentTables::lastApplied(hq, x));
                {
                    Data::AtomicScope transaction(hq);
                    for (const Pending &p : pending) {
                        const bool present = KeyedRead(hq, *p.table).exists({&p.key}).value(0);
                        hq.execute(QStringLiteral("insert into sys_change (tablename, operation, keywhere, change_time) "
                                                  "values (?, ?, ?, ?)"),
                                   {p.table->name, present ? QStringLiteral("U") : QStringLiteral("D"), p.keyText,
                                    QDateTime::currentDateTime()});
                        const ResultSet id = hq.execute(QStringLiteral("select @@identity")).resultSets.value(0);
                        hq.execute(QStringLiteral("insert into sync_origin (change_id, origin, audience) values (?, ?, ?)"),
                                   {id.value(0, 0).toLongLong(), x, y});
                    }
                    transaction.commit();
                }
                target.execute(QStringLiteral("delete from sync_applied where source = ?"), {x});
                if (!pending.isEmpty()) {
                    note(QStringLiteral("site %1: %2 changes of %3 that headquarters has go on to it from there")
                             .arg(y)
                             .arg(pending.size())
                             .arg(x));
                }
            } catch (const Exception &e) {
                fail(report, y, QStringLiteral("passing on what %1 sent before failed, retried next round: %2")
                                    .arg(x, e.Message()));
            }
        }
    }
}

} // namespace Sync
