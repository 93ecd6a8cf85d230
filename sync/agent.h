#pragma once

#include "catalogue.h"
#include "hqsync_export.h"

#include <QStringList>
#include <functional>
#include <map>
#include <memory>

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
    int changes = 0;
    int purged = 0;
    bool ok() const { return failedSites.isEmpty(); }
};

// One delivery round: reads the headquarters' catalogue, connects every
// site it routes to, delivers each link, purges what every subscriber has.
// A site that fails is reported and left for the next round; the others go on.
class HQSYNC_EXPORT Agent
{
public:
    explicit Agent(AgentOptions options);
    ~Agent();

    // Progress lines (a terminal's) and log lines (a log file's).
    void setProgress(std::function<void(const QString &)> progress) { m_progress = std::move(progress); }
    void setLog(std::function<void(const QString &)> log) { m_log = std::move(log); }

    RoundReport runOnce();

private:
    TADOConnection *connection(const QString &code, const Catalogue &catalogue, RoundReport &report);
    void captureAtBranches(const QList<Link> &links, const Catalogue &catalogue, RoundReport &report);
    void deliver(const Link &link, const Catalogue &catalogue, RoundReport &report);
    void purge(const QList<Link> &links, RoundReport &report);
    void fail(RoundReport &report, const QString &code, const QString &message);
    bool wanted(const Link &link) const;

    AgentOptions m_options;
    QString m_baseFolder;
    std::map<QString, std::unique_ptr<TADOConnection>> m_connections;
    QStringList m_unreachable;
    std::function<void(const QString &)> m_progress;
    std::function<void(const QString &)> m_log;
};

} // namespace Sync
