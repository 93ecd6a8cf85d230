/*
 * Speaks TDS over a blocking loopback socket, leaving the framing to the caller. The normal order
 * is the one in login(): PRELOGIN, its reply, LOGIN7, its reply; then batch() sends statements and
 * read() fetches the answers. A test can alter the payloads from the static builders, or pass
 * send() raw bytes that skip the packet helper. Failures come back as false or as short data.
 */
#pragma once

#include "platform/tds/login.h"
#include "platform/tds/tokens.h"
#include "platform/tds/packet.h"
#include "platform/tds/wire.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A client that writes TDS by hand, for peers that break the protocol: it
// sends what it is told, packet by packet, and reads what comes back.
class RawClient
{
public:
    explicit RawClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect is only recorded; later sends then return false.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    // A copy would close the same descriptor twice.
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool connected() const { return m_connected; }

    // MSG_NOSIGNAL turns a write to a closed connection into false instead of a SIGPIPE that ends
    // the test program. A partial write counts as failure too.
    bool send(const QByteArray &bytes) { return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size(); }

    bool sendMessage(Tds::PacketType type, const QByteArray &payload, int packetSize = 4096)
    {
        return send(Tds::packetize(type, payload, packetSize, 0, &m_packetId));
    }

    // Everything the server sends within `ms`, up to the end of a message;
    // *closed says whether it closed the connection.
    QByteArray read(int ms, bool *closed = nullptr)
    {
        QByteArray all;
        QElapsedTimer clock;
        clock.start();
        if (closed)
            *closed = false;
        while (clock.elapsed() < ms) {
            pollfd p{m_fd, POLLIN, 0};
            // The remaining time can drop below zero between the two clock readings, and a
            // negative timeout makes poll() wait forever; hence at least 1 ms.
            if (::poll(&p, 1, int(qMax<qint64>(1, ms - clock.elapsed()))) <= 0)
                break;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error such as a reset; both count
            // as closed.
            if (n <= 0) {
                if (closed)
                    *closed = true;
                break;
            }
            all.append(buffer, n);
            // Without this each read would last its full time. A close that follows a complete
            // message is therefore seen only by the next read().
            if (endsMessage(all))
                break;
        }
        return all;
    }

    // PRELOGIN without encryption, then LOGIN7; true when the login was
    // acknowledged.
    bool login(const QString &user, const QString &password, const QString &database = QStringLiteral("zndata"))
    {
        if (!sendMessage(Tds::PacketType::Prelogin, prelogin()))
            return false;
        // The reply is consumed unexamined, so that the next read starts at the login's answer.
        read(10000);
        if (!sendMessage(Tds::PacketType::Login7, login7(user, password, database)))
            return false;
        return read(20000).contains(char(0xAD)); // LOGINACK
    }

    bool batch(const QString &sql)
    {
        Tds::Writer w;
        // 22 is the 4 bytes of this length plus one header of 18: length 4, type 2, descriptor 8,
        // request count 4.
        w.u32(22); // ALL_HEADERS with a transaction descriptor
        w.u32(18);
        w.u16(2);
        w.u64(0);
        w.u32(1);
        w.ucs2(sql);
        return sendMessage(Tds::PacketType::SqlBatch, w.take());
    }

    // PRELOGIN: a version and encryption "not supported".
    static QByteArray prelogin()
    {
        // Two entries of 5 bytes and the terminator take 11 bytes, so the version's 6 bytes start
        // at 11 and the encryption byte at 17.
        Tds::Writer w;
        w.u8(0); // version
        w.u16be(11);
        w.u16be(6);
        w.u8(1); // encryption
        w.u16be(17);
        w.u16be(1);
        w.u8(0xFF);
        w.bytes(QByteArray(6, '\0'));
        w.u8(2);
        return w.take();
    }

    // `optionFlags2` 0x80: integrated security asked for.
    static QByteArray login7(const QString &user, const QString &password, const QString &database, quint8 optionFlags2 = 0)
    {
        const QStringList fields = {QStringLiteral("raw"), user, QString(), QStringLiteral("rawclient"), QStringLiteral("srv"),
                                    QString(), QStringLiteral("lib"), QString(), database};
        QByteArray data;
        Tds::Writer offsets;
        // The fixed part is 94 bytes: 36 before the offset table, 9 entries of 4, and 22 after it.
        quint16 at = 94;
        for (int i = 0; i < fields.size(); ++i) {
            // An unused entry: zero offset and length, no data, and `at` stays put.
            if (i == 5) {
                offsets.u32(0);
                continue;
            }
            Tds::Writer text;
            text.ucs2(fields.at(i));
            const QByteArray bytes = i == 2 ? Tds::obscurePassword(password) : text.take();
            offsets.u16(at);
            // Offsets count bytes but lengths count characters: "raw" sits at 94 with length 3 and
            // takes 6 bytes, so the user name starts at 100.
            offsets.u16(quint16(i == 2 ? password.size() : fields.at(i).size()));
            data += bytes;
            at += quint16(bytes.size());
        }
        Tds::Writer w;
        w.u32(quint32(94 + data.size()));
        w.u32(Tds::kTds74);
        w.u32(4096);
        w.u32(0);
        w.u32(1);
        w.u32(0);
        w.u8(0); // option flags 1
        w.u8(optionFlags2);
        w.u8(0); // type flags
        w.u8(0); // option flags 3
        w.u32(0);
        w.u32(0x0409);
        w.bytes(offsets.data());
        w.bytes(QByteArray(6, '\0'));
        w.u32(0);
        w.u32(0);
        w.u32(0);
        w.u32(0);
        return w.take() + data;
    }

private:
    // Walks the packets by the big-endian length in bytes 2 and 3 of each header. With packets of
    // 4096 and 100 bytes it needs all 4196 bytes and the end flag on the second.
    static bool endsMessage(const QByteArray &bytes)
    {
        qsizetype at = 0;
        while (at + 8 <= bytes.size()) {
            const int length = quint8(bytes.at(at + 2)) << 8 | quint8(bytes.at(at + 3));
            // An incomplete packet means reading on; a length under 8 could otherwise keep the
            // walk from advancing.
            if (length < 8 || at + length > bytes.size())
                return false;
            if (bytes.at(at + 1) & Tds::PacketStatus::EndOfMessage && at + length == bytes.size())
                return true;
            at += length;
        }
        return false;
    }

    int m_fd = -1;
    bool m_connected = false;
    quint8 m_packetId = 1;
};
