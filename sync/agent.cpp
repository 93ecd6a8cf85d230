#include "agent.h"

#include "agenttables.h"
#include "branchcapture.h"
#include "catalogue.h"
#include "delivery.h"
#include "siteconnection.h"
#include "siteidentity.h"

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
    complain(QStringLiteral("site %1: %2").arg(code, message));
}

// A line that someone must read whether or not a terminal is watching.
void Agent::complain(const QString &line)
{
    if (m_error)
        m_error(line);
    if (m_log)
        m_log(line);
}

// The --site codes that name neither headquarters nor a site of sub_site
// or sub_bm.
QStringList Agent::unknownSites(const Catalogue &catalogue) const
{
    QStringList unknown;
    for (const QString &code : m_options.sites) {
        if (code != m_options.hqCode && !catalogue.knowsSite(code))
            unknown << code;
    }
    return unknown;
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
    const QString connectionString = catalogue.sites().value(code).connectionString;
    try {
        auto opened = openSite(code, connectionString, m_baseFolder);
        const QString identity = connectedIdentity(*opened, connectionString, m_baseFolder);
        if (!admitIdentity(code, identity, report))
            return nullptr;
        if (!m_options.dryRun)
            AgentTables::ensure(*opened->provider());
        return m_connections.emplace(code, std::move(opened)).first->second.get();
    } catch (const Exception &e) {
        m_unreachable << code;
        fail(report, code, QStringLiteral("cannot be reached, retried next round: ") + e.Message());
        return nullptr;
    }
}

// A site whose database is headquarters' or another site's is refused,
// and so is that other site: either row may be the wrong one, and
// delivering to both would mix their triggers and their progress.
bool Agent::admitIdentity(const QString &code, const QString &identity, RoundReport &report)
{
    if (identity.isEmpty())
        return true;
    if (identity == m_hqIdentity) {
        refuseSite(report, code, QStringLiteral("its connection string reaches the database of headquarters (%1): %2")
                                     .arg(m_options.hqCode, identity));
        return false;
    }
    for (auto it = m_identities.cbegin(); it != m_identities.cend(); ++it) {
        if (it.value() != identity || it.key() == code)
            continue;
        const QString other = it.key();
        refuseSite(report, code, QStringLiteral("its connection string reaches the database of site %1: %2")
                                     .arg(other, identity));
        if (!m_unreachable.contains(other)) {
            m_connections.erase(other);
            refuseSite(report, other, QStringLiteral("its connection string reaches the database of site %1: %2")
                                          .arg(code, identity));
        }
        return false;
    }
    m_identities.insert(code, identity);
    return true;
}

void Agent::refuseSite(RoundReport &report, const QString &code, const QString &reason)
{
    m_unreachable << code;
    fail(report, code, QStringLiteral("refused, nothing delivered to or from it: ") + reason);
}

// Every site of the wanted links, opened before anything is written, so
// that two that reach one database are both refused before either is used.
// Sites whose connection strings already say so are refused unopened.
void Agent::openSites(const QList<Link> &links, const Catalogue &catalogue, RoundReport &report)
{
    QStringList codes;
    for (const Link &link : links) {
        for (const QString &code : {link.source, link.target}) {
            if (code != m_options.hqCode && wanted(link) && !codes.contains(code))
                codes << code;
        }
    }
    for (const QString &code : std::as_const(codes)) {
        if (!m_unreachable.contains(code))
            admitIdentity(code, configuredIdentity(catalogue.sites().value(code).connectionString, m_baseFolder), report);
    }
    m_identities.clear();
    for (const QString &code : std::as_const(codes))
        connection(code, catalogue, report);
}

RoundReport Agent::runOnce()
{
    RoundReport report;
    m_connections.clear();
    m_unreachable.clear();
    m_identities.clear();
    std::unique_ptr<TADOConnection> hq;
    try {
        hq = openSite(m_options.hqCode, m_options.hqConnection, QDir::currentPath());
        m_baseFolder = embeddedFolder(resolveConnectionString(m_options.hqCode, m_options.hqConnection, QDir::currentPath()));
        m_hqIdentity = connectedIdentity(*hq, m_options.hqConnection, QDir::currentPath());
        if (!m_options.dryRun)
            AgentTables::ensureHeadquarters(*hq->provider());
    } catch (const Exception &e) {
        fail(report, m_options.hqCode, QStringLiteral("headquarters cannot be reached: ") + e.Message());
        return report;
    }
    const Catalogue catalogue = Catalogue::read(*hq->provider());
    report.unknownSites = unknownSites(catalogue);
    if (!report.unknownSites.isEmpty()) {
        for (const QString &code : std::as_const(report.unknownSites))
            complain(QStringLiteral("site %1: no such site in sub_site or sub_bm; nothing delivered").arg(code));
        return report;
    }
    m_connections.emplace(m_options.hqCode, std::move(hq));
    for (const QString &code : catalogue.unreachableSubscribers()) {
        if (m_options.sites.isEmpty() || m_options.sites.contains(code))
            fail(report, code, QStringLiteral("subscribes to a group but has no enabled row in sub_site"));
    }
    // What the branches send first: headquarters then passes on, in the
    // same round, what a type-3 group's branch sent to the others.
    QList<Link> links = catalogue.links(m_options.hqCode);
    std::stable_partition(links.begin(), links.end(), [this](const Link &l) { return l.target == m_options.hqCode; });
    openSites(links, catalogue, report);
    captureAtBranches(links, catalogue, report);
    if (!m_options.dryRun)
        passOnOldBranchLinks(links, report);
    for (const Link &link : links) {
        if (wanted(link))
            deliver(link, catalogue, report);
    }
    if (!m_options.dryRun)
        purge(catalogue, report);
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
        if (!m_options.dryRun)
            applyForgotten(link);
        DeliveryOptions options{m_options.batchSize, m_options.dryRun, m_options.afterChange, m_options.beforeBatch};
        Delivery delivery(link, *source->provider(), *target->provider(), m_options.hqCode, options);
        const LinkReport done = delivery.run();
        report.changes += done.changes;
        report.refused += int(done.refusals.size());
        for (const QString &line : done.refusals)
            complain(QStringLiteral("site %1: %2").arg(link.target, line));
        for (const QString &line : done.waiting) {
            const QString text = QStringLiteral("site %1: %2").arg(link.target, line);
            if (m_progress)
                m_progress(text);
            if (m_log)
                m_log(text);
        }
        for (const QString &line : done.planned) {
            if (m_progress)
                m_progress(QStringLiteral("would apply ") + line);
        }
        for (auto it = done.tables.cbegin(); it != done.tables.cend(); ++it) {
            const TableCounts &c = it.value();
            const QString line = QStringLiteral("%1 -> %2 %3: %4 written, %5 deleted, %6 superseded, %7 conflicts, "
                                                "%8 refused, %9 waiting")
                                     .arg(link.source, link.target, it.key())
                                     .arg(c.written)
                                     .arg(c.deleted)
                                     .arg(c.superseded)
                                     .arg(c.conflicts)
                                     .arg(c.refused)
                                     .arg(c.waiting);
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

} // namespace Sync
