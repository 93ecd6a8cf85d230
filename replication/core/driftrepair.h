#pragma once

#include "replication_core_export.h"
#include "capture/triggerdrift.h"

#include <QList>

class TADOConnection;

// Repairs what the list read earlier shows, in one transaction that it
// opens itself: the drift is read again under the write lock, and when it is
// no longer what was read (another user saved meanwhile) nothing is changed
// and EDatabaseError tells so. Every statement goes to the sink, which runs
// it. Returns how many items were repaired.
REPLICATION_CORE_EXPORT int repairTriggerDrift(TADOConnection *connection, const QList<TriggerDrift> &readEarlier);
