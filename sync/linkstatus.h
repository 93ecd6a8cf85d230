#pragma once

#include "firstcopy.h"
#include "hqsync_export.h"
#include "linkprogress.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Data { class Provider; }

namespace Sync {

// How far one table of a link is: what hqsync --status shows and the
// window's pending-changes command counts, read from the same numbers.
struct HQSYNC_EXPORT TableStatus
{
    QString table;
    // Changes of the table at the source that the target has not applied:
    // those after its mark that go to it (not those headquarters recorded
    // for another site), and those below the mark that wait there.
    qint64 waiting = 0;
    QDateTime oldestWaiting;  // when the oldest of them was captured; invalid when none waits
    qint64 lastApplied = 0;   // the last change of the table the target went past (0: none still at the source)
    std::optional<HeldTable> held;
    std::optional<CopyRecord> copy; // the target's record of its first copy
    bool copyAsked = false;         // a first copy waits at headquarters to be made

    // Minutes the oldest waiting change has waited at `now`; 0 when none waits.
    double lagMinutes(const QDateTime &now) const;
};

// The status of each of `tables` that `sourceCode` sends to `targetCode`,
// the target's record being `progress`; headquarters is `hqCode`. Reads
// only; throws Exception when the source cannot be read.
HQSYNC_EXPORT QList<TableStatus> tableStatus(Data::Provider &source, const QString &sourceCode,
                                             const QString &targetCode, const QString &hqCode,
                                             const QStringList &tables, const LinkProgress &progress);

} // namespace Sync
