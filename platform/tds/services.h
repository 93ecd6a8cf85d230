#pragma once

#include "platform_tds_export.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QString>

#include <mutex>

namespace Tds {

// The server's log: one line per event, with its time, to a file or to
// standard error. Never given a password.
class PLATFORM_TDS_EXPORT ServerLog
{
public:
    // An empty path: standard error.
    explicit ServerLog(const QString &path = {});
    bool isOpen() const;
    void line(const QString &text);

private:
    std::mutex m_mutex;
    QFile m_file;
};

// Failed logins by client address: each failure makes the next try from
// that address wait longer (250 ms, doubled per failure, up to a limit);
// a successful login forgets them. Holds a bounded number of addresses.
class PLATFORM_TDS_EXPORT LoginThrottle
{
public:
    explicit LoginThrottle(int largestDelayMs) : m_largestDelayMs(largestDelayMs) {}
    int delayMs(const QString &address);
    void failed(const QString &address);
    void succeeded(const QString &address);

private:
    struct Failures
    {
        int count = 0;
        qint64 lastMs = 0;
    };
    std::mutex m_mutex;
    QHash<QString, Failures> m_failures;
    QElapsedTimer m_clock;
    int m_largestDelayMs;
};

} // namespace Tds
