// The agent's retention: what a round may purge at each source, and what
// a site that the administrator forgot starts from.

#include "agent.h"

#include "agenttables.h"
#include "catalogue.h"
#include "linkprogress.h"

#include "platform/core/exception.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"

#include <QDateTime>

#include <limits>

namespace Sync {

void Agent::note(const QString &line)
{
    if (m_progress)
        m_progress(line);
    if (m_log)
        m_log(line);
}

// Deletes at each source the changes that every site it has a route to,
// on or off, has applied and that are older than the retention period. A
// source with a site that was not reached, or that is switched off and not
// forgotten, keeps what that site has not received, and the log says how
// many changes wait for it.
void Agent::purge(const Catalogue &catalogue, RoundReport &report)
{
    QMap<QString, QList<Route>> bySource;
    for (const Route &route : catalogue.routes(m_options.hqCode))
        bySource[route.source] << route;
    for (auto it = bySource.cbegin(); it != bySource.cend(); ++it) {
        // A branch's lane purged what it sent.
        if (it.key() != m_options.hqCode || !connections().count(it.key()))
            continue;
        try {
            purge(it.key(), it.value(), report);
        } catch (const Exception &e) {
            fail(report, it.key(), QStringLiteral("purging delivered changes failed: ") + e.Message());
        }
    }
}

void Agent::purge(const QString &source, const QList<Route> &routes, RoundReport &report)
{
    Data::Provider &at = *connections().at(source)->provider();
    qint64 complete = std::numeric_limits<qint64>::max();
    bool known = true;
    for (const Route &route : routes) {
        QString why;
        const std::optional<qint64> kept = keptFor(route, &why);
        if (kept) {
            complete = qMin(complete, *kept);
            continue;
        }
        known = false;
        if (!why.isEmpty()) {
            const qint64 waiting = Progress::changesOf(at, {}, 1);
            note(QStringLiteral("site %1: %2; %3 changes of %4 are kept for it (hqsync --forget %1 drops them)")
                     .arg(route.target, why)
                     .arg(waiting)
                     .arg(source));
        }
    }
    if (!known)
        return;
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-m_options.retentionDays);
    const BatchResult done =
        at.execute(QStringLiteral("delete from sys_change where id <= ? and change_time < ?"), {complete, cutoff});
    report.purged += int(qMax<qint64>(0, done.rowsAffected));
    if (source == m_options.hqCode && done.rowsAffected > 0) {
        at.execute(QStringLiteral("delete from sync_origin where change_id <= ? and change_id not in "
                                  "(select id from sys_change where id <= ?)"),
                   {complete, complete});
    }
}

// Up to which change of the route's source its target has everything: read
// at a target reached this round, forgotten by the administrator for one
// that is switched off. Empty when it is not known: `why` then says why
// the target is off, or stays empty for a target not reached this round.
std::optional<qint64> Agent::keptFor(const Route &route, QString *why)
{
    if (route.state == Route::State::SiteOff || route.state == Route::State::NoSiteRow) {
        const std::optional<qint64> forgotten =
            AgentTables::forgotten(*connections().at(m_options.hqCode)->provider(), route.target, route.source);
        if (!forgotten)
            *why = route.state == Route::State::SiteOff ? QStringLiteral("switched off in sub_site")
                                                        : QStringLiteral("no row in sub_site");
        return forgotten;
    }
    if (!connections().count(route.target)) {
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            if (route.source == m_options.hqCode && m_completeAt.contains(route.target))
                return m_completeAt.value(route.target); // as its lane read it
        }
        if (route.state == Route::State::TablesOff)
            *why = QStringLiteral("every group or table that reaches it from %1 is switched off").arg(route.source);
        return std::nullopt;
    }
    return LinkProgress::read(*connections().at(route.target)->provider(), route.source).completeUpTo();
}

void Agent::purgeLane(const QString &code, const Catalogue &catalogue, RoundReport &report)
{
    QList<Route> sent;
    for (const Route &route : catalogue.routes(m_options.hqCode)) {
        if (route.source == code) {
            sent << route;
        } else if (route.target == code && route.source == m_options.hqCode && connections().count(code)) {
            QString why;
            const std::optional<qint64> kept = keptFor(route, &why);
            if (kept) {
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                m_completeAt.insert(code, *kept);
            }
        }
    }
    if (sent.isEmpty() || !connections().count(code))
        return;
    try {
        purge(code, sent, report);
    } catch (const Exception &e) {
        fail(report, code, QStringLiteral("purging delivered changes failed: ") + e.Message());
    }
}

// A site that the administrator forgot while it was switched off starts,
// once on again, after what was forgotten.
void Agent::applyForgotten(const Link &link)
{
    Data::Provider &hq = *connections().at(m_options.hqCode)->provider();
    const std::optional<qint64> forgotten = AgentTables::forgotten(hq, link.target, link.source);
    if (!forgotten)
        return;
    Data::Provider &target = *connections().at(link.target)->provider();
    {
        Data::AtomicScope transaction(target);
        Progress::forgetUpTo(target, link.source, *forgotten);
        transaction.commit();
    }
    AgentTables::clearForgotten(hq, link.target, link.source);
    note(QStringLiteral("site %1: starts after change #%2 of %3, as hqsync --forget left it")
             .arg(link.target)
             .arg(*forgotten)
             .arg(link.source));
}

} // namespace Sync
