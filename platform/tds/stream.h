#pragma once

#include "platform_tds_export.h"

#include <QByteArray>
#include <QtGlobal>

namespace Tds {

// The bytes of one connection, both ways. Reads wait at most timeoutMs
// (-1: without end).
class PLATFORM_TDS_EXPORT Stream
{
public:
    virtual ~Stream();
    // Bytes read (at least one), 0 when the peer closed, -1 when the time
    // ran out. Throws ProtocolError when the connection broke.
    virtual qsizetype read(char *data, qsizetype size, int timeoutMs) = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // Whether a read would find bytes at once.
    virtual bool hasInput() = 0;
};

// A connected socket; closes it when destroyed.
class PLATFORM_TDS_EXPORT SocketStream final : public Stream
{
public:
    explicit SocketStream(int fd);
    ~SocketStream() override;
    qsizetype read(char *data, qsizetype size, int timeoutMs) override;
    void write(const QByteArray &bytes) override;
    bool hasInput() override;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace Tds
