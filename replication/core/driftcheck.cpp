#include "driftcheck.h"

#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"

#include <QPromise>
#include <QThreadPool>

namespace {

DriftCheckResult runCheck(const QString &connectionString, const std::atomic_bool &cancelled)
{
    DriftCheckResult result;
    try {
        if (!cancelled) {
            TADOConnection connection;
            connection.SetConnectionString(connectionString);
            connection.Open();
            result.drift = checkTriggerDrift(&connection, &cancelled);
        }
    } catch (const Exception &error) {
        result.error = error.Message();
    } catch (const std::exception &error) {
        result.error = QString::fromLocal8Bit(error.what());
    }
    if (cancelled)
        return {{}, {}, true};
    return result;
}

// One check at a time. A check that a closed window cancelled still reads
// the whole schema while its connection opens: windows opened one after
// another would each add a schema's worth of memory to the process, and
// their checks would compete for the same pages.
QThreadPool &checkPool()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

} // namespace

BackgroundDriftCheck::BackgroundDriftCheck(const QString &connectionString)
    : m_cancelled(std::make_shared<std::atomic_bool>(false))
{
    auto promise = std::make_shared<QPromise<DriftCheckResult>>();
    m_future = promise->future();
    promise->start();
    checkPool().start([promise, connectionString, cancelled = m_cancelled] {
        promise->addResult(runCheck(connectionString, *cancelled));
        promise->finish();
    });
}

BackgroundDriftCheck::~BackgroundDriftCheck()
{
    *m_cancelled = true;
}
