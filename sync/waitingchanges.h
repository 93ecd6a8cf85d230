#pragma once

#include "catalogue.h"
#include "hqsync_export.h"
#include "linkprogress.h"

#include <QList>
#include <QString>
#include <optional>

namespace Data { class Provider; }

namespace Sync {

// Why a site's waiting changes cannot be counted.
enum class WaitingProblem {
    None,
    Unreachable, // the site cannot be connected to, or its records cannot be read
    NoSiteRow,   // sub_bm names it, sub_site has no row for it
    Disabled,    // its sub_site row is switched off
};

// How many changes of one table headquarters still has to deliver to one site.
struct HQSYNC_EXPORT WaitingSite
{
    QString code;
    QString name;                 // sub_site.bm_name, empty without a row
    std::optional<qint64> count;  // empty when it cannot be known
    WaitingProblem problem = WaitingProblem::None;
    QString detail;               // Unreachable: the error, never a password
    // The table waits at the site below its mark (a refused change, the
    // group switched off for a while); those changes are in `count`.
    std::optional<HeldTable> held;
};

struct HQSYNC_EXPORT WaitingOptions
{
    QString hqCode = QString::fromLatin1(kDefaultHqCode);
    // What a relative embedded Data Source of sub_site is relative to (the
    // headquarters' server folder); empty: the working folder.
    QString baseFolder;
    // Seconds a SQL Server site may take to accept the login, unless its
    // connection string gives its own Connect Timeout: a person waits.
    int loginTimeout = 5;
};

// For every site that the catalogue at `hq` routes `table` to from
// headquarters, in code order: the changes of the table in hq's sys_change
// after the last one that the site's sync_applied records from
// headquarters (all of them when it records none), and those below it
// that wait there (sync_held). A site that cannot be
// read is reported with its problem and does not stop the others. Reads
// only; throws Exception when headquarters itself cannot be read.
HQSYNC_EXPORT QList<WaitingSite> waitingChanges(Data::Provider &hq, const QString &table,
                                                const WaitingOptions &options = {});

} // namespace Sync
