#pragma once

#include "replication_core_export.h"
#include "capture/triggerdrift.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>

// The drift check on a connection of its own, in the thread pool, so that
// a window opens at once and shows the drift when it is known. The check
// reads the whole catalogue and every trigger; on a large catalogue that is
// most of an open.
struct DriftCheckResult
{
    QList<TriggerDrift> drift;
    QString error;          // the server's message when the check failed
    bool cancelled = false; // stopped before it ended: drift and error are empty
};

class REPLICATION_CORE_EXPORT BackgroundDriftCheck
{
public:
    // Starts the check on a new connection made from `connectionString`.
    explicit BackgroundDriftCheck(const QString &connectionString);
    // Cancels a check still running: it stops at its next read and its
    // result is dropped. Nothing waits for it.
    ~BackgroundDriftCheck();
    BackgroundDriftCheck(const BackgroundDriftCheck &) = delete;
    BackgroundDriftCheck &operator=(const BackgroundDriftCheck &) = delete;

    QFuture<DriftCheckResult> future() const { return m_future; }

private:
    std::shared_ptr<std::atomic_bool> m_cancelled;
    QFuture<DriftCheckResult> m_future;
};
