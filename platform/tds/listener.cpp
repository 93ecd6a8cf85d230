/*
 * Accepts TCP clients for the TDS server and runs every admitted one on its own thread. open()
 * prepares the socket and a wake pipe; run() then polls both, taking clients in accept() and
 * joining ended threads in reap(), until a byte from stop() makes it leave the loop and call
 * endAll(). The maps of live connections and threads and the list of finished ids are shared with
 * the connection threads, so m_mutex guards them. Joins happen with the mutex released, because a
 * connection thread takes it on its way out.
 */
#include "listener.h"

#include "connection.h"
#include "services.h"
#include "stream.h"
#include "tls.h"

#include <QDateTime>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace Tds {

namespace {

// Reads errno, so it must be called before another system call can overwrite it.
std::string systemError(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Gives an empty string for an address that is neither IPv4 nor IPv6, since the buffer starts
// zeroed.
QString peerOf(const sockaddr_storage &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto *in = reinterpret_cast<const sockaddr_in6 *>(&address);
        inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    }
    return QString::fromLatin1(text);
}

} // namespace

Listener::Listener(const Settings &settings, ServerLog &log)
    : m_settings(settings), m_log(log), m_throttle(std::make_unique<LoginThrottle>(settings.largestLoginDelayMs))
{
}

Listener::~Listener()
{
    // Connection threads use the mutex and hold the throttle and the TLS context, so they must be
    // gone before those members are destroyed. After run() there is nothing left to end and m_fd
    // is already -1.
    endAll();
    if (m_fd >= 0)
        ::close(m_fd);
    for (int fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void Listener::open()
{
    if (!m_settings.certificateFile.isEmpty())
        m_tls = std::make_unique<TlsContext>(m_settings.certificateFile, m_settings.keyFile);
    // Non-blocking, so stop() cannot hang on a full pipe, which wakes poll() anyway. When a later
    // step throws, the destructor closes what was opened.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(systemError("pipe"));
    sockaddr_storage address{};
    socklen_t length = 0;
    const QByteArray host = m_settings.address.toLatin1();
    auto *in4 = reinterpret_cast<sockaddr_in *>(&address);
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&address);
    // Takes numeric addresses only; a host name is refused, as nothing is looked up. in4 and in6
    // view the same storage, and the family written there picks the kind of socket.
    if (inet_pton(AF_INET, host.constData(), &in4->sin_addr) == 1) {
        in4->sin_family = AF_INET;
        in4->sin_port = htons(m_settings.port);
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, host.constData(), &in6->sin6_addr) == 1) {
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(m_settings.port);
        length = sizeof(sockaddr_in6);
    } else {
        throw std::runtime_error("not an IP address: " + host.toStdString());
    }
    m_fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error(systemError("socket"));
    // Lets a restarted server bind while connections of the former one linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0)
        throw std::runtime_error(systemError(("bind " + host.toStdString() + ":" + std::to_string(m_settings.port)).c_str()));
    if (::listen(m_fd, 256) != 0)
        throw std::runtime_error(systemError("listen"));
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&bound), &boundLength);
    m_port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in *>(&bound)->sin_port
                                              : reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port);
}

void Listener::stop()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
}

int Listener::connectionCount()
{
    std::lock_guard lock(m_mutex);
    return int(m_live.size());
}

void Listener::run()
{
    for (;;) {
        pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // The one-second timeout has ended threads joined even while no client comes.
        const int ready = ::poll(p, 2, 1000);
        reap();
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw std::runtime_error(systemError("poll"));
        if (p[1].revents)
            break;
        if (p[0].revents & POLLIN)
            accept();
    }
    ::close(m_fd);
    m_fd = -1;
    endAll();
}

void Listener::accept()
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr *>(&address), &length, SOCK_CLOEXEC);
    if (fd < 0)
        return; // the client left before it was taken, or no descriptor is left: the next one may do
    const QString peer = peerOf(address);
    // Held to the end: the new thread needs the mutex to sign off, so it cannot do that before
    // both maps have its entry.
    std::lock_guard lock(m_mutex);
    if (int(m_live.size()) >= m_settings.maxConnections) {
        ::close(fd);
        ++m_refusedSinceLogged;
        // At most one line a second, so a flood of clients does not flood the log. After a line at
        // 0 ms, four refusals by 900 ms are only counted, and one at 1000 ms logs all 5.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - m_lastRefusalLogged >= 1000) {
            m_log.line(QStringLiteral("refused %1 connection(s), the last from %2: %3 connections are open (--max-connections)")
                           .arg(m_refusedSinceLogged).arg(peer).arg(m_settings.maxConnections));
            m_lastRefusalLogged = now;
            m_refusedSinceLogged = 0;
        }
        return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us.
    timeval timeout{m_settings.sendTimeoutMs / 1000, (m_settings.sendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const quint64 id = m_nextId++;
    const quint16 spid = m_nextSpid;
    // Runs from 51 to 32000 and starts over, so numbers come round again; the maps are keyed by id
    // instead.
    m_nextSpid = m_nextSpid >= 32000 ? 51 : m_nextSpid + 1;
    auto connection = std::make_unique<Connection>(m_settings, m_log, *m_throttle, m_tls.get(), std::make_unique<SocketStream>(fd),
                                                   peer, spid);
    // Taken before the pointer moves into the thread, which owns the connection; m_live only
    // borrows it.
    m_live[id] = Live{connection.get(), fd};
    m_threads[id] = std::thread([this, id, c = std::move(connection)]() mutable {
        c->serve();
        {
            // The entry goes before the connection is destroyed, so endAll() never meets a
            // dangling pointer.
            std::lock_guard inner(m_mutex);
            m_live.erase(id);
            m_finished.push_back(id);
        }
        c.reset();
    });
}

void Listener::reap()
{
    std::vector<std::thread> done;
    {
        std::lock_guard lock(m_mutex);
        for (quint64 id : m_finished) {
            // An id whose thread endAll() has already taken is skipped.
            if (auto it = m_threads.find(id); it != m_threads.end()) {
                done.push_back(std::move(it->second));
                m_threads.erase(it);
            }
        }
        m_finished.clear();
    }
    for (std::thread &t : done)
        t.join();
}

void Listener::endAll()
{
    {
        // An entry in m_live means its connection still exists, and the mutex keeps it so during
        // this loop. The shutdown wakes a thread that is blocked on its socket.
        std::lock_guard lock(m_mutex);
        for (auto &[id, live] : m_live) {
            live.connection->stop();
            ::shutdown(live.fd, SHUT_RDWR);
        }
    }
    std::map<quint64, std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        // Moved out so the joins run unlocked; joining under the mutex would deadlock with a
        // thread waiting to erase its entry.
        threads.swap(m_threads);
        m_finished.clear();
    }
    for (auto &[id, t] : threads)
        t.join();
}

} // namespace Tds
