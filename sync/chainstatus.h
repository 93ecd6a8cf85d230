#pragma once

#include "hqsync_export.h"
#include "linkprogress.h"
#include "linkstatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace Sync {

// How far every site of a chain is (hqsync --status): per site, its last
// failure as the agent recorded it at headquarters, and per link and table
// what waits.
struct HQSYNC_EXPORT ChainStatus
{
    struct Link
    {
        QString source;
        QString target;
        QString state;         // empty: on; else why nothing goes ("site switched off in sub_site", ...)
        bool siteOff = false;  // the site is switched off or has no row: nothing was read
        QString unreadable;    // why the link's record could not be read, empty when it was
        qint64 mark = 0;       // the last change the target went past
        QDateTime appliedTime; // when the mark last moved
        QList<TableStatus> tables;
        QList<Gap> gaps;
    };
    struct Site
    {
        QString code;
        QString name;
        QString lastError;   // as the agent's last failing round said it
        QDateTime errorTime;
        QDateTime okTime;    // the last round that went well for it
        QList<Link> links;   // to and from it

        // A failure since its last good round, a link that cannot be read,
        // or a refused change that waits.
        bool hasError() const;
        // Minutes the oldest change that waits for it, or from it, has waited.
        double lagMinutes(const QDateTime &now) const;
    };
    QString hqCode;
    QDateTime now;
    QList<Site> sites;

    // One line per link, then one per table, per wait and per failure.
    QStringList lines() const;
    QByteArray json() const;
    // One line for every site further behind than `maxLagMinutes`
    // (negative: no limit).
    QStringList behind(int maxLagMinutes) const;
    // 1 when a site has an error, or one is further behind than
    // `maxLagMinutes` (negative: no limit); else 0.
    int exitCode(int maxLagMinutes) const;
};

} // namespace Sync
