/*
 * Writes timestamped log lines, and counts failed logins per address to work out how long the next
 * try must wait. The throttle only reports that wait: the caller does the waiting, then reports
 * the outcome through failed or succeeded.
 */
#include "services.h"

#include <QDateTime>

#include <cstdio>

namespace Tds {

namespace {

constexpr int kFirstDelayMs = 250;
constexpr int kMostAddresses = 10000;
constexpr qint64 kForgetAfterMs = 15 * 60 * 1000;

} // namespace

ServerLog::ServerLog(const QString &path)
{
    if (!path.isEmpty()) {
        m_file.setFileName(path);
        m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }
}

bool ServerLog::isOpen() const
{
    // Without a path, standard error counts as open; false means a named file could not be opened.
    return m_file.fileName().isEmpty() || m_file.isOpen();
}

void ServerLog::line(const QString &text)
{
    const QByteArray out = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' + text + u'\n').toUtf8();
    std::lock_guard lock(m_mutex);
    if (m_file.isOpen()) {
        m_file.write(out);
        m_file.flush();
    } else {
        std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
        std::fflush(stderr);
    }
}

int LoginThrottle::delayMs(const QString &address)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_failures.constFind(address);
    if (it == m_failures.constEnd() || it->count == 0)
        return 0;
    // Three failures give 250, 500, then 1000 ms. Stopping at the limit also keeps the doubling
    // from overflowing.
    qint64 delay = kFirstDelayMs;
    for (int i = 1; i < it->count && delay < m_largestDelayMs; ++i)
        delay *= 2;
    return int(qMin<qint64>(delay, m_largestDelayMs));
}

void LoginThrottle::failed(const QString &address)
{
    std::lock_guard lock(m_mutex);
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    // Only a new address at the cap prunes. If no entry is stale, an arbitrary one makes room.
    if (m_failures.size() >= kMostAddresses && !m_failures.contains(address)) {
        for (auto it = m_failures.begin(); it != m_failures.end();)
            it = now - it->lastMs > kForgetAfterMs ? m_failures.erase(it) : std::next(it);
        if (m_failures.size() >= kMostAddresses)
            m_failures.erase(m_failures.begin());
    }
    Failures &f = m_failures[address];
    if (f.count < 64)
        ++f.count;
    f.lastMs = now;
}

void LoginThrottle::succeeded(const QString &address)
{
    std::lock_guard lock(m_mutex);
    m_failures.remove(address);
}

} // namespace Tds
