#include "waitingchanges.h"

#include "agenttables.h"
#include "siteconnection.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"

#include <QHash>
#include <QSet>

namespace Sync {

namespace {

// The sites that a link from headquarters carries `table` to.
QSet<QString> targetsFromHeadquarters(const Catalogue &catalogue, const QString &table, const QString &hqCode)
{
    QSet<QString> targets;
    for (const Link &link : catalogue.links(hqCode)) {
        if (link.source == hqCode && link.table(table))
            targets.insert(link.target);
    }
    return targets;
}

// Changes of `table` after `lastId` that go to `site`: not those that
// headquarters recorded for another site, or for nobody (twoway.h). Names
// are matched as delivery matches them: trimmed and without case.
qint64 changesAfter(Data::Provider &hq, const QString &table, qint64 lastId, const QString &site)
{
    const ResultSet origins = hq.execute(QStringLiteral("select OBJECT_ID('sync_origin')")).resultSets.value(0);
    const bool recorded = origins.rowCount() && !origins.value(0, 0).isNull();
    const ResultSet rows =
        recorded ? hq.execute(QStringLiteral("select c.tablename, count(*) from sys_change c "
                                             "left join sync_origin o on o.change_id = c.id where c.id > ? "
                                             "and (o.change_id is null or (o.origin <> ? "
                                             "and (o.audience = '*' or o.audience = ?))) group by c.tablename"),
                              {lastId, site, site})
                       .resultSets.value(0)
                 : hq.execute(QStringLiteral("select tablename, count(*) from sys_change where id > ? group by tablename"),
                              {lastId})
                       .resultSets.value(0);
    qint64 count = 0;
    for (int r = 0; r < rows.rowCount(); ++r) {
        if (Sql::sameName(rows.value(r, 0).toString().trimmed(), table))
            count += rows.value(r, 1).toLongLong();
    }
    return count;
}

// The site's connection string with the login timeout for a person's wait,
// unless it gives its own (the embedded server has no login and ignores it).
QString withLoginTimeout(const QString &connectionString, int seconds)
{
    if (Data::hasLoginTimeout(connectionString))
        return connectionString;
    QString text = connectionString.trimmed();
    if (!text.isEmpty() && !text.endsWith(u';'))
        text += u';';
    return text + QStringLiteral("Connect Timeout=%1").arg(seconds);
}

// The site's record of headquarters. Throws Exception.
LinkProgress progressAt(const Site &site, const WaitingOptions &options)
{
    const std::unique_ptr<TADOConnection> connection =
        openSite(site.code, withLoginTimeout(site.connectionString, options.loginTimeout), options.baseFolder);
    return LinkProgress::read(*connection->provider(), options.hqCode);
}

WaitingSite problemSite(const QString &code, const Catalogue &catalogue)
{
    WaitingSite site{code, catalogue.siteName(code), std::nullopt, WaitingProblem::NoSiteRow, QString(), std::nullopt};
    if (catalogue.disabledSites().contains(code))
        site.problem = WaitingProblem::Disabled;
    return site;
}

} // namespace

QList<WaitingSite> waitingChanges(Data::Provider &hq, const QString &table, const WaitingOptions &options)
{
    const Catalogue catalogue = Catalogue::read(hq);
    const PublishedTable *published = catalogue.table(table);
    if (!published || published->direction == Direction::ToHeadquarters)
        return {};
    const QSet<QString> targets = targetsFromHeadquarters(catalogue, published->name, options.hqCode);

    QList<WaitingSite> out;
    for (const QString &code : catalogue.subscribers(published->group)) {
        if (code == options.hqCode)
            continue;
        if (!targets.contains(code)) {
            out.append(problemSite(code, catalogue));
            continue;
        }
        const Site site = catalogue.sites().value(code);
        WaitingSite waiting{code, site.name, std::nullopt, WaitingProblem::None, QString(), std::nullopt};
        LinkProgress progress;
        try {
            progress = progressAt(site, options);
        } catch (const Exception &e) {
            waiting.problem = WaitingProblem::Unreachable;
            waiting.detail = e.Message();
            out.append(waiting);
            continue;
        }
        const qint64 last = progress.mark;
        waiting.count = changesAfter(hq, published->name, last, code);
        if (const HeldTable *held = progress.heldTable(published->name)) {
            waiting.held = *held;
            *waiting.count += Progress::changesOf(hq, published->name, held->fromId, last);
        }
        out.append(waiting);
    }
    return out;
}

} // namespace Sync
