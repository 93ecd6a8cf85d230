#pragma once

#include "platform_tds_export.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QString>

#include <mutex>
#include <semaphore>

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

    // Held while a password is checked: each check takes tens of
    // megabytes for a moment, so only a few run at once, whatever the
    // number of clients logging in.
    class HashSlot
    {
    public:
        explicit HashSlot(LoginThrottle &t) : m_t(t) { m_t.m_hashing.acquire(); }
        ~HashSlot() { m_t.m_hashing.release(); }
        HashSlot(const HashSlot &) = delete;
        HashSlot &operator=(const HashSlot &) = delete;

    private:
        LoginThrottle &m_t;
    };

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
    std::counting_semaphore<64> m_hashing{4};
};

} // namespace Tds
