#pragma once

#include "hqsync_export.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace Data { class Provider; }

namespace Sync {

// The agent's own records at every site it writes to:
//   sync_applied (source, last_id, applied_time): the last change applied
//     from each source site, written in the transaction that applies it;
//   sync_conflict: every change that met a change of the same row at the
//     target, with both versions and the winner, and every change refused;
//   sync_held, sync_gap: what waits below the last change applied
//     (linkprogress.h);
//   sync_decided, and at headquarters sync_origin: the decided conflicts of
//     rows that travel both ways, and whose change headquarters recorded
//     for the others (twoway.h);
//   sync_copy: the first copy of each table from each source (firstcopy.h);
//     at headquarters sync_linked, the tables each link carried when the
//     agent last looked, and sync_reload, the first copies asked for.
class HQSYNC_EXPORT AgentTables
{
public:
    // Creates the tables when missing; at headquarters also its own
    // (sync_forgotten, sync_origin).
    static void ensure(Data::Provider &site);
    static void ensureHeadquarters(Data::Provider &hq);
    // The id of the last change applied from `source` (0: none). A site
    // without the table has none. Lock::Update holds the record until the
    // running transaction ends (inside one, on SQL Server).
    enum class Lock { None, Update };
    static qint64 lastApplied(Data::Provider &site, const QString &source, Lock lock = Lock::None);
    static void setLastApplied(Data::Provider &site, const QString &source, qint64 id);

    struct Conflict
    {
        QString source;
        QString target;
        QString table;
        QString key;       // the key condition as captured
        QString operation; // of the change at the source
        QString sourceRow; // JSON, or empty when the row is gone at the source
        QString targetRow; // JSON, or empty when the row is gone at the target
        QString winner;    // site code whose version stays
        QDateTime changeTime;
    };
    static void recordConflict(Data::Provider &site, const Conflict &conflict);

    // At headquarters, sync_forgotten: up to which change of `source` the
    // administrator dropped what a switched-off `site` had not received
    // (hqsync --forget). Retention takes it for the site's record; the site,
    // once on again, starts after it.
    static std::optional<qint64> forgotten(Data::Provider &hq, const QString &site, const QString &source);
    static void setForgotten(Data::Provider &hq, const QString &site, const QString &source, qint64 lastId);
    static void clearForgotten(Data::Provider &hq, const QString &site, const QString &source);

    // The id of the last change a site captured (0: none).
    static qint64 lastChange(Data::Provider &site);
};

} // namespace Sync
