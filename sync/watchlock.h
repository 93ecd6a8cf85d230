#pragma once

#include "hqsync_export.h"

#include <QString>

namespace Data { class Provider; }

namespace Sync {

// One watching agent per headquarters (sync_watch there): hqsync --watch
// takes the watch before its first round, beats once a round and gives it
// back when it stops. A second one refuses to start, naming the first,
// unless the first has not beaten for three of its intervals (two
// minutes at least): then it was killed, and the watch is taken over.
// Times are headquarters' own, so the agents' clocks do not matter.
class HQSYNC_EXPORT WatchLock
{
public:
    // `holder`: who takes it ("hqsync pid 1234 on shop-hq").
    WatchLock(Data::Provider &hq, QString holder, int intervalSeconds);

    // Throws Exception naming the agent that watches already.
    void take();
    // False when another agent took the watch over meanwhile.
    bool beat();
    void release();

private:
    Data::Provider &m_hq;
    QString m_holder;
    int m_interval;
};

} // namespace Sync
