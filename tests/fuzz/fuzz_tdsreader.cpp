// The network server's reader of what a client sends: bytes are cut into
// packets with a packet size taken from the input, joined into messages, and
// each message read as the request of its type. Whatever the bytes, the
// reader either hands out messages or refuses with a protocol error: it never
// reads outside its input, never takes a message past the largest allowed,
// and a value of a type it reads is written again without a crash.

#include "fuzzsupport.h"

#include "platform/tds/login.h"
#include "platform/tds/packet.h"
#include "platform/tds/requests.h"
#include "platform/tds/types.h"
#include "platform/tds/wire.h"

namespace {

constexpr qsizetype kLargest = 1 << 16;

void readRequest(const Tds::Message &m)
{
    switch (m.type) {
    case Tds::PacketType::Prelogin: Tds::parsePrelogin(m.payload); break;
    case Tds::PacketType::Login7: {
        const Tds::Login7 l = Tds::parseLogin7(m.payload);
        Fuzz::require(l.userName.size() <= m.payload.size(), "a user name longer than its message");
        break;
    }
    case Tds::PacketType::SqlBatch: Tds::parseSqlBatch(m.payload); break;
    case Tds::PacketType::TransactionManager: Tds::parseTransactionRequest(m.payload); break;
    case Tds::PacketType::Rpc:
        for (const Tds::RpcCall &call : Tds::parseRpc(m.payload, kLargest))
            for (const Tds::RpcParameter &p : call.parameters) {
                Tds::Writer w;
                try {
                    Tds::writeValue(w, p.type, p.value);
                } catch (const Tds::ValueError &) {
                    // A value that its own type cannot hold again (a long text as a short one): refused, fine.
                }
            }
        break;
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int packetSize = 512 + (data[0] | data[1] << 8) % (Tds::kLargestPacket - 512 + 1);
    Tds::PacketReader reader(packetSize, kLargest);
    const char *bytes = reinterpret_cast<const char *>(data + 2);
    const qsizetype n = qsizetype(size) - 2;
    try {
        // Handed over in uneven pieces, as a network does.
        for (qsizetype at = 0; at < n;) {
            const qsizetype piece = qMin<qsizetype>(n - at, 1 + (at * 7) % 97);
            reader.append(bytes + at, piece);
            at += piece;
            while (const std::optional<Tds::Message> m = reader.next()) {
                Fuzz::require(m->payload.size() <= kLargest, "a message past the largest allowed");
                try {
                    readRequest(*m);
                } catch (const Tds::ProtocolError &) {
                } catch (const Tds::ValueError &) {
                }
            }
        }
    } catch (const Tds::ProtocolError &) {
    }
    return 0;
}
