#pragma once

#include "platform_tds_export.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace Tds {

// Message types of the packet header.
enum class PacketType : quint8 {
    SqlBatch = 0x01,
    Rpc = 0x03,
    Reply = 0x04,
    Attention = 0x06,
    BulkLoad = 0x07,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    Sspi = 0x11,
    Prelogin = 0x12,
};

namespace PacketStatus {
constexpr quint8 EndOfMessage = 0x01;
constexpr quint8 Ignore = 0x02;
constexpr quint8 ResetConnection = 0x08;
constexpr quint8 ResetConnectionKeepTransaction = 0x10;
} // namespace PacketStatus

constexpr int kHeaderSize = 8;
constexpr int kSmallestPacket = 512;
constexpr int kLargestPacket = 32767;

// One request or reply: the packets of a message joined.
struct Message
{
    PacketType type = PacketType::SqlBatch;
    quint8 firstStatus = 0; // the status of its first packet (reset flags)
    QByteArray payload;
};

// Joins packets into messages. Bytes come in as the network hands them;
// each packet is checked against the packet size in force and each message
// against the largest message allowed, and a packet of another type in the
// middle of a message breaks the protocol (an attention comes on its own).
// Throws ProtocolError for anything it cannot take.
class PLATFORM_TDS_EXPORT PacketReader
{
public:
    PacketReader(int packetSize, qsizetype largestMessage) : m_packetSize(packetSize), m_largestMessage(largestMessage) {}

    void setPacketSize(int size) { m_packetSize = size; }
    int packetSize() const { return m_packetSize; }
    void append(const char *data, qsizetype size);
    // The next whole message, if the bytes so far hold one.
    std::optional<Message> next();
    // Bytes taken that are not yet a whole message.
    qsizetype pending() const { return m_buffer.size() - m_pos + m_partial.payload.size(); }

private:
    int m_packetSize;
    qsizetype m_largestMessage;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    Message m_partial;
    bool m_inMessage = false;
};

// Splits a message into packets of at most packetSize bytes, the last one
// marked as the end of the message unless more of it follows.
PLATFORM_TDS_EXPORT QByteArray packetize(PacketType type, QByteArrayView payload, int packetSize, quint16 spid,
                                         quint8 *packetId, bool endOfMessage = true);

} // namespace Tds
