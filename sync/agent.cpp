/*
 * Runs one delivery round between headquarters and its branches. The main thread opens
 * headquarters, reads the catalogue and compares what the connection strings say, then starts one
 * thread per branch; each connects, installs capture triggers, sends its links to headquarters and
 * then receives those from it. Lanes keep their connections and reports to themselves, while
 * m_lock guards the refused sites, identities and failures they share. After the threads are
 * joined, their reports are added up, headquarters is purged and the state of each site is written
 * there. An Exception while connecting or delivering is recorded against a site, so the other
 * lanes go on.
 */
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
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>
#include <limits>

namespace Sync {

Agent::Agent(AgentOptions options) : m_options(std::move(options))
{
}

// Defined here, where the full type is included: the maps of unique_ptr need it to destroy a
// TADOConnection, which agent.h only declares.
Agent::~Agent() = default;

// Wraps a callback so that lanes call it one at a time. The wrapper keeps `this` for the mutex, so
// it must not outlive the Agent.
std::function<void(const QString &)> Agent::serialized(std::function<void(const QString &)> f)
{
    // An empty callback stays empty, so the `if (m_log)` kind of test at each call still tells
    // whether one was set.
    if (!f)
        return {};
    return [this, f = std::move(f)](const QString &line) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        f(line);
    };
}

namespace {
// Null on the main thread. runLane points it at a map on its own stack, which is how connection()
// and deliver() work on the lane's connections without being passed them.
thread_local std::map<QString, std::unique_ptr<TADOConnection>> *t_laneConnections = nullptr;
}

Agent::Connections &Agent::connections()
{
    return t_laneConnections ? *t_laneConnections : m_connections;
}

// Records a failure in the caller's report and in the shared m_failures. Callers may already hold
// m_lock, and complain() takes it again through the serialized callbacks, so the mutex has to be
// recursive.
void Agent::fail(RoundReport &report, const QString &code, const QString &message)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!report.failedSites.contains(code))
        report.failedSites << code;
    // The first failure of a site is kept, cut to 4000 characters, and is what recordSiteStates
    // writes; later ones are only printed and logged.
    if (!m_failures.contains(code))
        m_failures.insert(code, message.left(4000));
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
    return wanted(link.source, link.target);
}

// One end named in the options is enough: with sites {B1}, HQ -> B1 and B1 -> HQ are wanted and HQ
// -> B2 is not. Naming headquarters itself wants every link that has it at one end.
bool Agent::wanted(const QString &source, const QString &target) const
{
    return m_options.sites.isEmpty() || m_options.sites.contains(source) || m_options.sites.contains(target);
}

// Returns the running thread's connection to `code`, opening it on first use, or null when the
// site is refused or cannot be reached. The pointer belongs to the map behind connections(), so it
// ends when that map is cleared.
TADOConnection *Agent::connection(const QString &code, const Catalogue &catalogue, RoundReport &report)
{
    {
        // Held for this look-up only: opening a site may take long, and the other lanes need the
        // lock meanwhile. The map searched next belongs to this thread and needs none.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // A site refused since it was opened (it shares its database with
        // one that connected later) is used no more.
        if (m_unreachable.contains(code))
            return nullptr;
    }
    if (auto it = connections().find(code); it != connections().end())
        return it->second.get();
    const QString connectionString =
        code == m_options.hqCode ? m_options.hqConnection : catalogue.sites().value(code).connectionString;
    try {
        auto opened = openSite(code, connectionString, code == m_options.hqCode ? QDir::currentPath() : m_baseFolder,
                               m_options.timeouts);
        // Headquarters skips this part, as runOnce has taken its identity and prepared its tables.
        // For a branch the identity is checked before AgentTables::ensure, so a refused database
        // gets no agent tables from this call.
        if (code != m_options.hqCode) {
            const QString identity = connectedIdentity(*opened, connectionString, m_baseFolder);
            if (!admitIdentity(code, identity, report))
                return nullptr;
            if (!m_options.dryRun)
                AgentTables::ensure(*opened->provider());
        }
        return connections().emplace(code, std::move(opened)).first->second.get();
    } catch (const Exception &e) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_unreachable << code;
        // A site that failed to open is in m_unreachable by now, so further calls in this round
        // return null at once instead of trying, and reporting, again.
        fail(report, code, QStringLiteral("cannot be reached, retried next round: ") + e.Message());
        return nullptr;
    }
}

// A site whose database is headquarters' or another site's is refused,
// and so is that other site: either row may be the wrong one, and
// delivering to both would mix their triggers and their progress.
bool Agent::admitIdentity(const QString &code, const QString &identity, RoundReport &report)
{
    // Held across the comparison and the insert, so that two lanes reaching one database at the
    // same moment cannot both find it free.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // An empty identity cannot be compared: the site is admitted and nothing is recorded for it.
    if (identity.isEmpty())
        return true;
    if (identity == m_hqIdentity) {
        refuseSite(report, code, QStringLiteral("its connection string reaches the database of headquarters (%1): %2")
                                     .arg(m_options.hqCode, identity));
        return false;
    }
    for (auto it = m_identities.cbegin(); it != m_identities.cend(); ++it) {
        // An entry under the same code is the site itself, not a clash.
        if (it.value() != identity || it.key() == code)
            continue;
        const QString other = it.key();
        refuseSite(report, code, QStringLiteral("its connection string reaches the database of site %1: %2")
                                     .arg(other, identity));
        // The other site's entry stays in m_identities. If A holds database X, B reaching X gets
        // both refused; C reaching X later is refused against A too, and A is not reported a
        // second time.
        if (!m_unreachable.contains(other)) {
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
    // Compares only what configuredIdentity makes of each connection string. The refusals stay in
    // m_unreachable after the identities are cleared, so connection() returns null for those sites
    // in their lanes.
    for (const QString &code : std::as_const(codes)) {
        if (!m_unreachable.contains(code))
            admitIdentity(code, configuredIdentity(catalogue.sites().value(code).connectionString, m_baseFolder), report);
    }
    // Each lane opens its site and admits what the site says it is.
    m_identities.clear();
}

// What the lanes of one round share: the job slots, headquarters as the
// target of one link at a time, and the lanes whose links to headquarters
// have not gone yet.
struct Agent::Round
{
    // At least one slot, since with none every lane would block at its first acquire.
    explicit Round(int jobs) : slots(qMax(1, jobs)) {}
    std::counting_semaphore<1024> slots;
    std::mutex toHeadquarters;
    std::mutex lock;
    std::condition_variable uploaded;
    int pendingUploads = 0;
};

RoundReport Agent::runOnce()
{
    RoundReport report;
    // An Agent can run round after round: refusals and failures of the last one are forgotten, so
    // each site gets a new try.
    m_connections.clear();
    m_unreachable.clear();
    m_identities.clear();
    m_failures.clear();
    m_completeAt.clear();
    std::unique_ptr<TADOConnection> hq;
    try {
        hq = openSite(m_options.hqCode, m_options.hqConnection, QDir::currentPath(), m_options.timeouts);
        m_baseFolder = embeddedFolder(resolveConnectionString(m_options.hqCode, m_options.hqConnection, QDir::currentPath()));
        m_hqIdentity = connectedIdentity(*hq, m_options.hqConnection, QDir::currentPath());
        if (!m_options.dryRun)
            AgentTables::ensureHeadquarters(*hq->provider());
    } catch (const Exception &e) {
        // Returns without recordSiteStates, as there is no headquarters connection to write the
        // failure through; it is only reported.
        fail(report, m_options.hqCode, QStringLiteral("headquarters cannot be reached: ") + e.Message());
        return report;
    }
    const Catalogue catalogue = Catalogue::read(*hq->provider());
    report.unknownSites = unknownSites(catalogue);
    // One unknown code ends the round for the known ones too, before any lane starts.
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
    const QList<Link> links = catalogue.links(m_options.hqCode);
    openSites(links, catalogue, report);
    // Must come before the lanes start: a first copy asked for here is made by firstCopies when
    // deliver() reaches the link.
    if (!m_options.dryRun)
        recordCarried(catalogue, report);
    // One lane per branch, each with connections of its own: what the
    // branches send goes first, one link into headquarters at a time, then
    // what headquarters sends, several branches at once. A branch still
    // connecting holds the links from headquarters up for a while only.
    QStringList branches;
    for (const Link &link : links) {
        // The end that is not headquarters. Links B1 -> HQ, HQ -> B1 and HQ -> B2 give two lanes,
        // B1 and B2.
        const QString branch = link.source == m_options.hqCode ? link.target : link.source;
        if (wanted(link) && !branches.contains(branch))
            branches << branch;
    }
    Round round(m_options.jobs);
    // Set to the full count before the first thread starts; otherwise an early lane could see zero
    // and send from headquarters while others had yet to upload.
    round.pendingUploads = int(branches.size());
    // Sized once and not resized while threads run, so each lane writes to its own element without
    // a lock.
    std::vector<RoundReport> laneReports(branches.size());
    std::vector<std::thread> lanes;
    lanes.reserve(branches.size());
    for (qsizetype i = 0; i < branches.size(); ++i) {
        lanes.emplace_back([this, &branches, &links, &catalogue, &round, &laneReports, i] {
            runLane(branches.at(i), links, catalogue, round, laneReports[i]);
        });
    }
    // The lambdas refer to locals of this function, so every lane must end before it goes on. From
    // here one thread is left, and the shared members are read without m_lock.
    for (std::thread &lane : lanes)
        lane.join();
    for (const RoundReport &lane : laneReports) {
        for (const QString &code : lane.failedSites) {
            if (!report.failedSites.contains(code))
                report.failedSites << code;
        }
        report.changes += lane.changes;
        report.refused += lane.refused;
        report.purged += lane.purged;
        report.copies += lane.copies;
        report.stopped = report.stopped || lane.stopped;
    }
    if (stopping())
        report.stopped = true;
    // Comes after the join because the lanes note in m_completeAt how far each branch has
    // everything of headquarters. A stopped round leaves purging to a later one.
    if (!m_options.dryRun && !report.stopped)
        purge(catalogue, report);
    // Uses the headquarters connection in m_connections, so it has to run before the map is
    // cleared.
    if (!m_options.dryRun)
        recordSiteStates(links);
    m_connections.clear();
    return report;
}

// Everything of one branch in one round, on a thread of its own: its
// connection and its own one to headquarters, the capture triggers, what
// it sends, what it receives, and the purge of what it sent.
void Agent::runLane(const QString &code, const QList<Link> &links, const Catalogue &catalogue, Round &round,
                    RoundReport &report)
{
    Connections mine;
    t_laneConnections = &mine;
    bool counted = true; // still among the lanes whose links to headquarters have not gone
    // Counts this lane off once, however often it is called. The count changes under round.lock,
    // so a lane about to wait cannot miss the notification.
    auto uploadsDone = [&] {
        if (!std::exchange(counted, false))
            return;
        std::lock_guard<std::mutex> guard(round.lock);
        --round.pendingUploads;
        round.uploaded.notify_all();
    };
    try {
        // The slot covers connecting and capturing, and is given back before the uploads: those
        // queue on toHeadquarters, and a lane waiting there should not keep another from
        // connecting.
        round.slots.acquire();
        TADOConnection *site = nullptr;
        try {
            site = connection(code, catalogue, report);
            if (site && connection(m_options.hqCode, catalogue, report)) {
                captureAtBranches(links, catalogue, report, code);
                if (!m_options.dryRun)
                    passOnOldBranchLinks(links, report, code, catalogue);
            }
        } catch (...) {
            round.slots.release();
            throw;
        }
        round.slots.release();
        // A failed connection to headquarters leaves no entry in the lane's map, and then nothing
        // is sent, received or purged.
        if (site && connections().count(m_options.hqCode)) {
            for (const Link &link : links) {
                if (link.source != code || !wanted(link) || stopping())
                    continue;
                // Taken anew for each link, so another branch may get in between two links of this
                // one.
                std::lock_guard<std::mutex> one(round.toHeadquarters);
                deliver(link, catalogue, report);
            }
        }
        uploadsDone();
        if (site && connections().count(m_options.hqCode)) {
            {
                // No slot is held while waiting. With jobs = 1, a waiting lane that kept it would
                // stop the others from connecting, and the wait could end only by timeout.
                std::unique_lock<std::mutex> wait(round.lock);
                // The result is not looked at: with uploadWaitSeconds = 10 and one of three
                // branches still connecting, the other two go on after ten seconds with
                // pendingUploads at 1.
                round.uploaded.wait_for(wait, std::chrono::seconds(m_options.uploadWaitSeconds),
                                        [&] { return round.pendingUploads == 0; });
            }
            round.slots.acquire();
            for (const Link &link : links) {
                if (link.target != code || !wanted(link))
                    continue;
                if (stopping()) {
                    // Marks the round as cut short, which skips the purge of this lane and, once
                    // the reports are merged, that of headquarters.
                    report.stopped = true;
                    break;
                }
                deliver(link, catalogue, report);
            }
            round.slots.release();
            if (stopping())
                report.stopped = true;
            if (!m_options.dryRun && !report.stopped)
                purgeLane(code, catalogue, report);
        }
    } catch (const Exception &e) {
        fail(report, code, QStringLiteral("failed, retried next round: ") + e.Message());
    } catch (const std::exception &e) {
        fail(report, code, QStringLiteral("failed, retried next round: ") + QString::fromLocal8Bit(e.what()));
    }
    // For a lane that threw before its uploads were done; without it the others would wait out the
    // full time. After a normal run it does nothing.
    uploadsDone();
    // Closes the connections on the thread that opened them, then unsets the pointer before the
    // map it points to goes out of scope.
    mine.clear();
    t_laneConnections = nullptr;
}

// At headquarters, for hqsync --status: each site's last failure and when,
// and when a round last went well for it.
void Agent::recordSiteStates(const QList<Link> &links)
{
    QStringList codes{m_options.hqCode};
    for (const Link &link : links) {
        for (const QString &code : {link.source, link.target}) {
            if (wanted(link) && !codes.contains(code))
                codes << code;
        }
    }
    // Adds sites that failed without having a wanted link, such as a subscriber with no enabled
    // row.
    for (auto it = m_failures.cbegin(); it != m_failures.cend(); ++it) {
        if (!codes.contains(it.key()))
            codes << it.key();
    }
    try {
        Data::Provider &hq = *m_connections.at(m_options.hqCode)->provider();
        const QDateTime now = QDateTime::currentDateTime();
        Data::AtomicScope transaction(hq);
        for (const QString &code : std::as_const(codes)) {
            const bool failed = m_failures.contains(code);
            // Only one side of the row changes: a failure leaves the last ok_time, and a good
            // round leaves the last error and its time. The values follow the order of the
            // placeholders, with the site last.
            const QString set = failed ? QStringLiteral("last_error = ?, error_time = ?") : QStringLiteral("ok_time = ?");
            const QVariantList values = failed ? QVariantList{m_failures.value(code), now, code} : QVariantList{now, code};
            if (hq.execute(QStringLiteral("update sync_site_state set %1 where site = ?").arg(set), values).rowsAffected > 0)
                continue;
            // Reached when the update matched no row: the first record of a site has null for the
            // side that has not happened yet.
            hq.execute(QStringLiteral("insert into sync_site_state (site, last_error, error_time, ok_time) values (?, ?, ?, ?)"),
                       {code, failed ? QVariant(m_failures.value(code)) : QVariant(), failed ? QVariant(now) : QVariant(),
                        failed ? QVariant() : QVariant(now)});
        }
        transaction.commit();
    } catch (const Exception &) {
        // Headquarters itself failed: its line is on standard error already.
    }
}

// Before anything is delivered: every branch that a wanted link reaches
// gets the capture triggers of the links sourced there, and loses those the
// agent installed for tables that no such link publishes any more.
void Agent::captureAtBranches(const QList<Link> &links, const Catalogue &catalogue, RoundReport &report,
                              const QString &only)
{
    // Built from all links, not just the wanted ones, so a round limited by --site does not take a
    // branch's other links for gone and drop their triggers.
    const QMap<QString, QList<PublishedTable>> bySource = BranchCapture::tablesBySource(links, m_options.hqCode);
    QStringList branches;
    for (const Link &link : links) {
        for (const QString &code : {link.source, link.target}) {
            if (code != m_options.hqCode && wanted(link) && !branches.contains(code))
                branches << code;
        }
    }
    for (const QString &code : std::as_const(branches)) {
        if (code != only)
            continue;
        TADOConnection *site = connection(code, catalogue, report);
        if (!site)
            continue;
        // A branch that is the source of no link gets an empty list here, and ensure() still runs,
        // so that triggers installed earlier can go.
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
        // Marks the site as failed but does not end the lane: its links are still delivered.
        for (const QString &error : done.errors)
            fail(report, code, error);
    }
}

void Agent::deliver(const Link &link, const Catalogue &catalogue, RoundReport &report)
{
    // Either may be null in mid-round, when another lane has found that a site shares its
    // database; the link is then skipped, the refusal being reported already.
    TADOConnection *source = connection(link.source, catalogue, report);
    TADOConnection *target = connection(link.target, catalogue, report);
    if (!source || !target)
        return;
    // Failures of the link are charged to the branch, whichever way it runs, so headquarters is
    // not marked as failed for them.
    const QString branch = link.source == m_options.hqCode ? link.target : link.source;
    try {
        if (!m_options.dryRun)
            applyForgotten(link);
        firstCopies(link, report);
        DeliveryOptions options;
        options.batchSize = m_options.batchSize;
        options.dryRun = m_options.dryRun;
        options.afterChange = m_options.afterChange;
        options.beforeBatch = m_options.beforeBatch;
        options.stopRequested = m_options.stopRequested;
        Delivery delivery(link, *source->provider(), *target->provider(), m_options.hqCode, options);
        const LinkReport done = delivery.run();
        report.changes += done.changes;
        // Refused changes do not put the site in failedSites, yet any of them makes
        // RoundReport::ok() false. Waiting lines, below, do not count against the round.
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
        // Caught per link, so the lane goes on with its next one. The totals are added only after
        // run() returns, so a delivery that throws adds nothing to the report's counts.
        fail(report, branch, QStringLiteral("delivery %1 -> %2 failed, retried next round: %3")
                                 .arg(link.source, link.target, e.Message()));
    }
}

} // namespace Sync
