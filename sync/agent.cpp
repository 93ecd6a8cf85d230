#include "agent.h"

#include "agenttables.h"
#include "branchcapture.h"
#include "catalogue.h"
#include "delivery.h"
#include "siteconnection.h"

#include "platform/core/exception.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"

#include <QDateTime>
#include <QDir>
#include <QSet>

#include <algorithm>
#include <limits>

namespace Sync {

Agent::Agent(AgentOptions options) : m_options(std::move(options))
{
}

Agent::~Agent() = default;

void Agent::fail(RoundReport &report, const QString &code, const QString &message)
{
    if (!report.failedSites.contains(code))
        report.failedSites << code;
    const QString line = QStringLiteral("site %1: %2").arg(code, message);
    if (m_progress)
        m_progress(line);
    if (m_log)
        m_log(line);
}

bool Agent::wanted(const Link &link) const
{
    return m_options.sites.isEmpty() || m_options.sites.contains(link.source) || m_options.sites.contains(link.target);
}

TADOConnection *Agent::connection(const QString &code, const Catalogue &catalogue, RoundReport &report)
{
    if (auto it = m_connections.find(code); it != m_connections.end())
        return it->second.get();
    if (m_unreachable.contains(code))
        return nullptr;
    try {
        auto opened = openSite(code, catalogue.sites().value(code).connectionString, m_baseFolder);
        if (!m_options.dryRun)
            AgentTables::ensure(*opened->provider());
        return m_connections.emplace(code, std::move(opened)).first->second.get();
    } catch (const Exception &e) {
        m_unreachable << code;
        fail(report, code, QStringLiteral("cannot be reached, retried next round: ") + e.Message());
        return nullptr;
    }
}

RoundReport Agent::runOnce()
{
    RoundReport report;
    m_connections.clear();
    m_unreachable.clear();
    std::unique_ptr<TADOConnection> hq;
    try {
        hq = openSite(m_options.hqCode, m_options.hqConnection, QDir::currentPath());
        m_baseFolder = embeddedFolder(resolveConnectionString(m_options.hqCode, m_options.hqConnection, QDir::currentPath()));
        if (!m_options.dryRun)
            AgentTables::ensure(*hq->provider());
    } catch (const Exception &e) {
        fail(report, m_options.hqCode, QStringLiteral("headquarters cannot be reached: ") + e.Message());
        return report;
    }
    const Catalogue catalogue = Catalogue::read(*hq->provider());
    m_connections.emplace(m_options.hqCode, std::move(hq));
    for (const QString &code : catalogue.unreachableSubscribers()) {
        if (m_options.sites.isEmpty() || m_options.sites.contains(code))
            fail(report, code, QStringLiteral("subscribes to a group but has no enabled row in sub_site"));
    }
    const QList<Link> links = catalogue.links(m_options.hqCode);
    captureAtBranches(links, catalogue, report);
    for (const Link &link : links) {
        if (wanted(link))
            deliver(link, catalogue, report);
    }
    if (!m_options.dryRun)
        purge(links, report);
    m_connections.clear();
    return report;
}

// Before anything is delivered: every branch that a wanted link reaches
// gets the capture triggers of the links sourced there, and loses those the
// agent installed for tables that no such link publishes any more.
void Agent::captureAtBranches(const QList<Link> &links, const Catalogue &catalogue, RoundReport &report)
{
    const QMap<QString, QList<PublishedTable>> bySource = BranchCapture::tablesBySource(links, m_options.hqCode);
    QStringList branches;
    for (const Link &link : links) {
        for (const QString &code : {link.source, link.target}) {
            if (code != m_options.hqCode && wanted(link) && !branches.contains(code))
                branches << code;
        }
    }
    for (const QString &code : std::as_const(branches)) {
        TADOConnection *site = connection(code, catalogue, report);
        if (!site)
            continue;
        const CaptureReport done = BranchCapture(*site, m_options.dryRun).ensure(bySource.value(code));
        for (const QString &line : done.planned) {
            if (m_progress)
                m_progress(QStringLiteral("would %1 at %2").arg(line, code));
        }
        for (const QString &line : done.done) {
            const QString text = QStringLiteral("site %1: %2").arg(code, line);
            if (m_progress)
                m_progress(text);
            if (m_log)
                m_log(text);
        }
        for (const QString &error : done.errors)
            fail(report, code, error);
    }
}

void Agent::deliver(const Link &link, const Catalogue &catalogue, RoundReport &report)
{
    TADOConnection *source = connection(link.source, catalogue, report);
    TADOConnection *target = connection(link.target, catalogue, report);
    if (!source || !target)
        return;
    const QString branch = link.source == m_options.hqCode ? link.target : link.source;
    try {
        DeliveryOptions options{m_options.batchSize, m_options.dryRun, m_options.afterChange, m_options.beforeBatch};
        Delivery delivery(link, *source->provider(), *target->provider(), m_options.hqCode, options);
        const LinkReport done = delivery.run();
        report.changes += done.changes;
        for (const QString &line : done.planned) {
            if (m_progress)
                m_progress(QStringLiteral("would apply ") + line);
        }
        for (auto it = done.tables.cbegin(); it != done.tables.cend(); ++it) {
            const TableCounts &c = it.value();
            const QString line = QStringLiteral("%1 -> %2 %3: %4 written, %5 deleted, %6 superseded, %7 conflicts, "
                                                "%8 refused")
                                     .arg(link.source, link.target, it.key())
                                     .arg(c.written)
                                     .arg(c.deleted)
                                     .arg(c.superseded)
                                     .arg(c.conflicts)
                                     .arg(c.refused);
            if (m_progress)
                m_progress(line);
            if (m_log)
                m_log(line);
        }
    } catch (const Exception &e) {
        fail(report, branch, QStringLiteral("delivery %1 -> %2 failed, retried next round: %3")
                                 .arg(link.source, link.target, e.Message()));
    }
}

// Deletes at each source the changes that every target of it has applied
// and that are older than the retention period. A source with a target not
// reached this round keeps everything.
void Agent::purge(const QList<Link> &links, RoundReport &report)
{
    QMap<QString, QStringList> targets;
    for (const Link &link : links)
        targets[link.source] << link.target;
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-m_options.retentionDays);
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        const QString &source = it.key();
        const bool allReached = m_connections.count(source)
                                && std::all_of(it.value().cbegin(), it.value().cend(),
                                               [&](const QString &code) { return m_connections.count(code) > 0; });
        if (!allReached)
            continue;
        try {
            qint64 delivered = std::numeric_limits<qint64>::max();
            for (const QString &code : it.value())
                delivered = qMin(delivered, AgentTables::lastApplied(*m_connections.at(code)->provider(), source));
            const BatchResult done = m_connections.at(source)->provider()->execute(
                QStringLiteral("delete from sys_change where id <= ? and change_time < ?"), {delivered, cutoff});
            report.purged += int(qMax<qint64>(0, done.rowsAffected));
        } catch (const Exception &e) {
            fail(report, source, QStringLiteral("purging delivered changes failed: ") + e.Message());
        }
    }
}

} // namespace Sync
