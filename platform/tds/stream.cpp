/*
 * Moves bytes over a socket, waiting with poll before a read and looping on send until a whole
 * buffer is out. Interrupted calls are retried; other failures become ProtocolError, except that a
 * peer's reset while reading counts as an ordinary close.
 */
#include "stream.h"

#include "wire.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Tds {

Stream::~Stream() = default;

SocketStream::SocketStream(int fd) : m_fd(fd) {}

SocketStream::~SocketStream()
{
    ::close(m_fd);
}

qsizetype SocketStream::read(char *data, qsizetype size, int timeoutMs)
{
    pollfd p{m_fd, POLLIN, 0};
    for (;;) {
        // An interrupted wait starts again with the full timeout.
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw ProtocolError(QStringLiteral("The connection broke: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (ready == 0)
            return -1;
        break;
    }
    for (;;) {
        const ssize_t n = ::recv(m_fd, data, size_t(size), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == ECONNRESET || errno == ENOTCONN || errno == EPIPE))
            return 0;
        if (n < 0)
            throw ProtocolError(QStringLiteral("The connection broke: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return n;
    }
}

void SocketStream::write(const QByteArray &bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // On a blocking socket this is how an expired send timeout shows. Part of the reply may
        // already be sent.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            throw ProtocolError(QStringLiteral("The client stopped reading its reply."));
        if (n < 0)
            throw ProtocolError(QStringLiteral("The connection broke: %1.").arg(QString::fromLocal8Bit(std::strerror(errno))));
        at += n;
    }
}

bool SocketStream::hasInput()
{
    pollfd p{m_fd, POLLIN, 0};
    // Poll also reports a hangup or an error, so true can mean that the next read finds the
    // connection closed.
    return ::poll(&p, 1, 0) > 0;
}

} // namespace Tds
