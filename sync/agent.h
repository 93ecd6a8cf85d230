#pragma once

#include "catalogue.h"
#include "hqsync_export.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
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
};

struct RoundReport
{
    QStringList failedSites;
    QStringList unknownSites; // --site codes that the catalogue does not know: nothing was delivered
    int changes = 0;
    int refused = 0;          // changes recorded as refused instead of applied
    int purged = 0;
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
    void setProgress(std::function<void(const QString &)> progress) { m_progress = std::move(progress); }
    void setLog(std::function<void(const QString &)> log) { m_log = std::move(log); }
    void setError(std::function<void(const QString &)> error) { m_error = std::move(error); }

    RoundReport runOnce();

private:
    TADOConnection *connection(const QString &code, const Catalogue &catalogue, RoundReport &report);
    void openSites(const QList<Link> &links, const Catalogue &catalogue, RoundReport &report);
    bool admitIdentity(const QString &code, const QString &identity, RoundReport &report);
    void refuseSite(RoundReport &report, const QString &code, const QString &reason);
    void captureAtBranches(const QList<Link> &links, const Catalogue &catalogue, RoundReport &report);
    void deliver(const Link &link, const Catalogue &catalogue, RoundReport &report);
    void purge(const Catalogue &catalogue, RoundReport &report);
    void purge(const QString &source, const QList<Route> &routes, RoundReport &report);
    // What a switched-off site keeps of `source`, or why it is not known.
    std::optional<qint64> keptFor(const Route &route, QString *why);
    void applyForgotten(const Link &link);
    void note(const QString &line);
    void passOnOldBranchLinks(const QList<Link> &links, RoundReport &report);
    void fail(RoundReport &report, const QString &code, const QString &message);
    void complain(const QString &line);
    QStringList unknownSites(const Catalogue &catalogue) const;
    bool wanted(const Link &link) const;

    AgentOptions m_options;
    QString m_baseFolder;
    std::map<QString, std::unique_ptr<TADOConnection>> m_connections;
    QStringList m_unreachable;          // sites not reached, or refused, this round
    QString m_hqIdentity;               // the database headquarters is
    QMap<QString, QString> m_identities; // site code -> the database it reaches
    std::function<void(const QString &)> m_progress;
    std::function<void(const QString &)> m_log;
    std::function<void(const QString &)> m_error;
};

} // namespace Sync
