#pragma once

#include "chainstatus.h"
#include "hqsync_export.h"

#include <QString>
#include <QStringList>

namespace Sync {

// What the administrator decides about what waits at a site, and what they
// are shown of it: hqsync --retry, --skip, --forget and --status. Each call
// connects to headquarters and the sites it needs, writes in one
// transaction per site, and returns its lines; it throws Exception when it
// can do nothing (a site that is not there, nothing of that kind waits).
class HQSYNC_EXPORT Administration
{
public:
    Administration(const QString &hqConnection, const QString &hqCode);

    // Every change refused at `site` goes again at the next round, with the
    // changes of its table that wait behind it.
    QStringList retry(const QString &site);
    // The refused change `changeId` waiting at `site` is dropped, recorded in
    // the site's sync_conflict; its table's later changes go at the next round.
    QStringList skip(const QString &site, qint64 changeId);
    // Drops what waits for `site` because a link to it is off: all of it
    // when the site is switched off in sub_site or has no row there
    // (recorded at headquarters: retention takes it for the site's record,
    // and the site, on again, starts after it), else the changes of its
    // switched-off groups and tables.
    QStringList forget(const QString &site);
    // Asks for the first copy of every table (or of `table` alone) that the
    // links between `site` and headquarters carry, each way they carry it:
    // made at the next round. `keepExtra`: rows of the site that
    // headquarters does not have stay.
    QStringList reload(const QString &site, const QString &table, bool keepExtra);
    // For every link, one line on what waits at its target, then one per
    // table, wait and failure (chainStatus().lines()).
    QStringList status();
    // Per site, link and table: what waits, the last change applied and
    // when, the last failure and when, a first copy that runs.
    ChainStatus chainStatus();

private:
    QString m_hqConnection;
    QString m_hqCode;
};

} // namespace Sync
