/*
 * Finds, from headquarters' catalogue, the subscribers of one table and asks them in turn how far
 * they have received its changes. Progress comes from the site's own database over a connection
 * opened just for that read; the changes are then counted at headquarters against it. Because
 * sites are asked one after another, the waits for sites that do not answer add up.
 */
#include "waitingchanges.h"

#include "agenttables.h"
#include "linkstatus.h"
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
    // A set, so several links to the same site count once.
    QSet<QString> targets;
    for (const Link &link : catalogue.links(hqCode)) {
        if (link.source == hqCode && link.table(table))
            targets.insert(link.target);
    }
    return targets;
}

// The site's connection string with the login timeout for a person's wait,
// unless it gives its own (the embedded server has no login and ignores it).
QString withLoginTimeout(const QString &connectionString, int seconds)
{
    if (Data::hasLoginTimeout(connectionString))
        return connectionString;
    // With 5 seconds, "Server=a" becomes "Server=a;Connect Timeout=5". Text that already ends in a
    // semicolon gets no second one, and empty text gets none in front.
    QString text = connectionString.trimmed();
    if (!text.isEmpty() && !text.endsWith(u';'))
        text += u';';
    return text + QStringLiteral("Connect Timeout=%1").arg(seconds);
}

// The site's record of headquarters. Throws Exception.
LinkProgress progressAt(const Site &site, const WaitingOptions &options)
{
    // The connection closes when this function returns, so the progress is read completely before
    // that.
    const std::unique_ptr<TADOConnection> connection =
        openSite(site.code, withLoginTimeout(site.connectionString, options.loginTimeout), options.baseFolder);
    return LinkProgress::read(*connection->provider(), options.hqCode);
}

WaitingSite problemSite(const QString &code, const Catalogue &catalogue)
{
    // A missing row is assumed first and replaced when the catalogue lists the code as disabled.
    // The count stays empty, which is not the same as zero waiting changes.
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
    // An unknown table, or one that travels only towards headquarters, gives an empty list and no
    // error.
    if (!published || published->direction == Direction::ToHeadquarters)
        return {};
    const QSet<QString> targets = targetsFromHeadquarters(catalogue, published->name, options.hqCode);

    QList<WaitingSite> out;
    for (const QString &code : catalogue.subscribers(published->group)) {
        // Headquarters may subscribe to the group too, but it delivers nothing to itself.
        if (code == options.hqCode)
            continue;
        if (!targets.contains(code)) {
            out.append(problemSite(code, catalogue));
            continue;
        }
        const Site site = catalogue.sites().value(code);
        WaitingSite waiting{code, site.name, std::nullopt, WaitingProblem::None, QString(), std::nullopt};
        LinkProgress progress;
        // Only the site's part is inside the try. A failure while counting at headquarters would
        // concern every site, so it leaves the function.
        try {
            progress = progressAt(site, options);
        } catch (const Exception &e) {
            waiting.problem = WaitingProblem::Unreachable;
            waiting.detail = e.Message();
            out.append(waiting);
            continue;
        }
        // The numbers of hqsync --status.
        const TableStatus status = tableStatus(hq, options.hqCode, code, options.hqCode, {published->name}, progress).first();
        waiting.count = status.waiting;
        waiting.held = status.held;
        out.append(waiting);
    }
    return out;
}

} // namespace Sync
