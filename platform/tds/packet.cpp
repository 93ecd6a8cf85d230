/*
 * Turns the byte stream of a connection into whole messages and cuts outgoing messages into
 * packets. Received bytes go into PacketReader::append(), and next() is then called until it
 * returns nothing, as one read may hold several messages or only part of a packet. Between calls
 * the reader keeps unread bytes in m_buffer and the message being joined in m_partial. packetize()
 * goes the other way and keeps no state but the caller's packet number.
 */
#include "packet.h"

#include "wire.h"

#include <QtEndian>

namespace Tds {

namespace {

// Accepts only what a client may send: Reply is in the enum but is refused here, being the
// server's own type.
bool knownType(quint8 type)
{
    switch (PacketType(type)) {
    case PacketType::SqlBatch:
    case PacketType::Rpc:
    case PacketType::Attention:
    case PacketType::BulkLoad:
    case PacketType::TransactionManager:
    case PacketType::Login7:
    case PacketType::Sspi:
    case PacketType::Prelogin:
        return true;
    case PacketType::Reply:
        break;
    }
    return false;
}

} // namespace

void PacketReader::append(const char *data, qsizetype size)
{
    // With everything consumed the buffer starts afresh instead of growing behind m_pos.
    if (m_pos > 0 && m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    m_buffer.append(data, size);
}

std::optional<Message> PacketReader::next()
{
    for (;;) {
        if (m_buffer.size() - m_pos < kHeaderSize)
            return std::nullopt;
        // The header is only peeked at: m_pos stays put until the whole packet is there, so a
        // later call starts from it again. Checking before that wait refuses a bad length without
        // collecting its bytes.
        const uchar *header = reinterpret_cast<const uchar *>(m_buffer.constData() + m_pos);
        const quint8 type = header[0];
        const quint8 status = header[1];
        const quint16 length = qFromBigEndian<quint16>(header + 2);
        if (!knownType(type))
            throw ProtocolError(QStringLiteral("A packet of unknown type 0x%1.").arg(type, 2, 16, QLatin1Char('0')));
        // Also keeps the body size from going negative and makes every packet move m_pos forward.
        if (length < kHeaderSize)
            throw ProtocolError(QStringLiteral("A packet length of %1 bytes is shorter than its header.").arg(length));
        if (length > m_packetSize)
            throw ProtocolError(QStringLiteral("A packet of %1 bytes is larger than the negotiated packet size of %2.")
                                    .arg(length).arg(m_packetSize));
        if (m_buffer.size() - m_pos < length)
            return std::nullopt;
        const QByteArray body = m_buffer.mid(m_pos + kHeaderSize, length - kHeaderSize);
        m_pos += length;
        // Drops consumed bytes only when they outweigh the rest, so each removal moves less than
        // it frees. At 70000 of 100000 bytes the last 30000 move down; at 70000 of 200000 nothing
        // does.
        if (m_pos > 65536 && m_pos * 2 > m_buffer.size()) {
            m_buffer.remove(0, m_pos);
            m_pos = 0;
        }
        if (m_inMessage && PacketType(type) != m_partial.type && PacketType(type) != PacketType::Attention)
            throw ProtocolError(QStringLiteral("A packet of type 0x%1 inside a message of type 0x%2.")
                                    .arg(type, 2, 16, QLatin1Char('0'))
                                    .arg(quint8(m_partial.type), 2, 16, QLatin1Char('0')));
        if (PacketType(type) == PacketType::Attention) {
            // A cancel may cut a request short: what came of it is dropped.
            m_partial = {};
            m_inMessage = false;
            return Message{PacketType::Attention, status, {}};
        }
        if (!m_inMessage) {
            m_partial = {};
            m_partial.type = PacketType(type);
            m_partial.firstStatus = status;
            m_inMessage = true;
        }
        // Tested before the append, so the joined message never exceeds the limit.
        if (m_partial.payload.size() + body.size() > m_largestMessage)
            throw ProtocolError(QStringLiteral("A request larger than the largest allowed of %1 bytes.").arg(m_largestMessage));
        m_partial.payload.append(body);
        if (status & PacketStatus::EndOfMessage) {
            m_inMessage = false;
            Message done = std::move(m_partial);
            m_partial = {};
            // A message its sender marked to be ignored is dropped whole.
            if (status & PacketStatus::Ignore)
                continue;
            return done;
        }
    }
}

QByteArray packetize(PacketType type, QByteArrayView payload, int packetSize, quint16 spid, quint8 *packetId, bool endOfMessage)
{
    // packetSize must be above the 8 header bytes, or the chunk would not be positive. With 512, a
    // payload of 1000 bytes gives packets of 512 and 504 bytes, headers included.
    const qsizetype chunk = packetSize - kHeaderSize;
    QByteArray out;
    out.reserve(payload.size() + (payload.size() / chunk + 1) * kHeaderSize);
    qsizetype at = 0;
    // Runs at least once, so an empty payload still yields one packet, a bare header.
    do {
        const qsizetype n = qMin(chunk, payload.size() - at);
        const bool last = at + n >= payload.size();
        uchar header[kHeaderSize];
        header[0] = quint8(type);
        header[1] = last && endOfMessage ? PacketStatus::EndOfMessage : 0;
        qToBigEndian(quint16(n + kHeaderSize), header + 2);
        qToBigEndian(spid, header + 4);
        // The caller's counter carries on across calls and wraps from 255 to 0.
        header[6] = (*packetId)++;
        header[7] = 0;
        out.append(reinterpret_cast<const char *>(header), kHeaderSize);
        out.append(payload.constData() + at, n);
        at += n;
    } while (at < payload.size());
    return out;
}

} // namespace Tds
