#pragma once

#include "platform_tds_export.h"
#include "settings.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Tds {

class Connection;
class LoginThrottle;
class ServerLog;
class TlsContext;

// The server's socket: accepts clients and serves each on a thread of its
// own, up to the most connections allowed; past them a client's connection
// is closed at once.
class PLATFORM_TDS_EXPORT Listener
{
public:
    Listener(const Settings &settings, ServerLog &log);
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Loads the certificate when there is one, binds and listens; throws
    // std::runtime_error with the reason.
    void open();
    // The port listened on (the one the system chose when asked for 0).
    quint16 port() const { return m_port; }
    // Serves until stop(): then stops accepting, ends every connection
    // (rolling back its open transaction) and returns.
    void run();
    // Safe in a signal handler.
    void stop();
    int connectionCount();

private:
    struct Live
    {
        Connection *connection = nullptr;
        int fd = -1;
    };
    void accept();
    void reap();
    void endAll();

    Settings m_settings;
    ServerLog &m_log;
    std::unique_ptr<LoginThrottle> m_throttle;
    std::unique_ptr<TlsContext> m_tls;
    int m_fd = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    quint16 m_nextSpid = 51;
    std::mutex m_mutex;
    std::map<quint64, Live> m_live;
    std::map<quint64, std::thread> m_threads;
    std::vector<quint64> m_finished;
    quint64 m_nextId = 1;
    qint64 m_lastRefusalLogged = 0;
    qint64 m_refusedSinceLogged = 0;
};

} // namespace Tds
