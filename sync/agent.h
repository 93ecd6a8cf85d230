#pragma once

#include "catalogue.h"
#include "hqsync_export.h"
#include "siteconnection.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class TADOConnection;

namespace Sync {

class Catalogue;
struct Link;

struct AgentOptions
{
    QString hqConnection;       // ADO-style; PWD=${HQ_SITE_<hqCode>_PWD} resolved at connect time
    QString hqCode = QString::fromLatin1(kDefaultHqCode);
    QStringList sites;          // deliver only links that touch these sites; empty: all
    bool dryRun = false;
    int batchSize = 5000;
    int retentionDays = 7;      // delivered changes older than this are purged
    std::function<void(qint64 changeId)> afterChange; // for tests
    std::function<void()> beforeBatch;                // for tests: a batch listed, its transaction not yet open
    std::function<void(qint64 rows)> afterCopyBatch;  // for tests: a first copy's batch committed
    // Asked before each batch and each link: true ends the round there,
    // after the batch in flight (SIGTERM under --watch).
    std::function<bool()> stopRequested;
    // Sites worked on at once (connecting, capturing, delivering); at
    // most one link into a site at a time, so those to headquarters go one
    // by one.
    int jobs = 1;
    // How long the links from headquarters wait for a branch that is still
    // connecting to send its changes first (seconds).
    int uploadWaitSeconds = 10;
    // How long a site reached through FreeTDS may take to answer, unless
    // its connection string says.
    SiteTimeouts timeouts;
};

struct RoundReport
{
    QStringList failedSites;
    QStringList unknownSites; // --site codes that the catalogue does not know: nothing was delivered
    int changes = 0;
    int refused = 0;          // changes recorded as refused instead of applied
    int purged = 0;
    int copies = 0;           // first copies finished this round
    bool stopped = false;     // ended early: a stop was asked for
    bool ok() const { return failedSites.isEmpty() && unknownSites.isEmpty() && refused == 0; }
};

// One delivery round: reads the headquarters' catalogue, connects every
// site it routes to, delivers each link, purges what every subscriber has.
// A site that fails is reported and left for the next round; the others go on.
class HQSYNC_EXPORT Agent
{
public:
    explicit Agent(AgentOptions options);
    ~Agent();

    // Progress lines (a terminal's), log lines (a log file's) and failure
    // lines, each with its reason (standard error's; they go to the log too).
    // Called from several threads at once, one at a time.
    void setProgress(std::function<void(const QString &)> progress) { m_progress = serialized(std::move(progress)); }
    void setLog(std::function<void(const QString &)> log) { m_log = serialized(std::move(log)); }
    void setError(std::function<void(const QString &)> error) { m_error = serialized(std::move(error)); }

    RoundReport runOnce();

private:
    using Connections = std::map<QString, std::unique_ptr<TADOConnection>>;
    struct Round;
    std::function<void(const QString &)> serialized(std::function<void(const QString &)> f);
    // The connections of the running thread: each site's lane has its own
    // (Qt's ODBC connections serve the thread that opened them).
    Connections &connections();
    void runLane(const QString &code, const QList<Link> &links, const Catalogue &catalogue, Round &round,
                 RoundReport &report);
    bool stopping() const { return m_options.stopRequested && m_options.stopRequested(); }
    TADOConnection *connection(const QString &code, const Catalogue &catalogue, RoundReport &report);
    void openSites(const QList<Link> &links, const Catalogue &catalogue, RoundReport &report);
    bool admitIdentity(const QString &code, const QString &identity, RoundReport &report);
    void refuseSite(RoundReport &report, const QString &code, const QString &reason);
    void captureAtBranches(const QList<Link> &links, const Catalogue &catalogue, RoundReport &report, const QString &only);
    void deliver(const Link &link, const Catalogue &catalogue, RoundReport &report);
    void purge(const Catalogue &catalogue, RoundReport &report);
    void purge(const QString &source, const QList<Route> &routes, RoundReport &report);
    // In a branch's lane: purges what it sent, and notes up to where it has
    // everything of headquarters, for headquarters' purge.
    void purgeLane(const QString &code, const Catalogue &catalogue, RoundReport &report);
    // What a switched-off site keeps of `source`, or why it is not known.
    std::optional<qint64> keptFor(const Route &route, QString *why);
    void applyForgotten(const Link &link);
    void note(const QString &line);
    void passOnOldBranchLinks(const QList<Link> &links, RoundReport &report, const QString &branch,
                              const Catalogue &catalogue);
    // First copies (agentcopies.cpp): what starts to be carried asks for
    // one; each link makes those asked for before its changes go.
    void recordCarried(const Catalogue &catalogue, RoundReport &report);
    void firstCopies(const Link &link, RoundReport &report);
    bool wanted(const QString &source, const QString &target) const;
    void fail(RoundReport &report, const QString &code, const QString &message);
    void complain(const QString &line);
    QStringList unknownSites(const Catalogue &catalogue) const;
    bool wanted(const Link &link) const;

    AgentOptions m_options;
    QString m_baseFolder;
    Connections m_connections;          // the main thread's: headquarters
    std::recursive_mutex m_lock;        // what the lanes share below, and the callbacks
    QMap<QString, qint64> m_completeAt; // branch -> up to where it has everything of headquarters, from its lane
    QStringList m_unreachable;          // sites not reached, or refused, this round
    QString m_hqIdentity;               // the database headquarters is
    QMap<QString, QString> m_identities; // site code -> the database it reaches
    QMap<QString, QString> m_failures;   // site code -> its first failure this round
    void recordSiteStates(const QList<Link> &links);
    std::function<void(const QString &)> m_progress;
    std::function<void(const QString &)> m_log;
    std::function<void(const QString &)> m_error;
};

} // namespace Sync
