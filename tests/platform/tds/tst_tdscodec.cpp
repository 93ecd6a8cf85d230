// The protocol's codecs without a network: packets joined and refused,
// PRELOGIN and LOGIN7 read, and values written and read in each wire type.

#include "platform/tds/catalog.h"
#include "platform/tds/login.h"
#include "platform/tds/packet.h"
#include "platform/tds/requests.h"
#include "platform/tds/services.h"
#include "platform/tds/types.h"
#include "platform/tds/wire.h"

#include <QDateTime>
#include <QTest>

using namespace Tds;

// QFETCH and addColumn carry a TypeInfo inside a QVariant, which needs the type known to Qt's
// meta-type system. Without this the tables with a TypeInfo column do not work.
Q_DECLARE_METATYPE(Tds::TypeInfo)

namespace {

// Builds one packet by hand: type, status, a two-byte length, four zero bytes, then the body. The
// length counts the header too. Passing declaredLength, zero included, writes that number instead
// of the true one, so a row can make the header disagree with the bytes that follow.
QByteArray packet(quint8 type, quint8 status, const QByteArray &body, int declaredLength = -1)
{
    QByteArray p;
    p.append(char(type));
    p.append(char(status));
    const int length = declaredLength >= 0 ? declaredLength : int(body.size()) + kHeaderSize;
    // High byte first, unlike the little-endian integers inside the messages: 608 is written as 02
    // 60.
    p.append(char(length >> 8));
    p.append(char(length & 0xff));
    p.append(QByteArray(4, '\0'));
    return p + body;
}

// Describes a column or parameter type for writeValue and readValue. The length is in bytes even
// for the national types, so NChar with length 4 holds two characters.
TypeInfo type(quint8 code, quint32 length, quint8 precision = 0, quint8 scale = 0)
{
    TypeInfo t;
    t.code = code;
    t.length = length;
    t.precision = precision;
    t.scale = scale;
    // The character types also carry a collation; it bears on the bytes text is written as, and
    // the rows expecting GBK bytes count on the server's own being set here.
    if (code == Type::BigVarChar || code == Type::NVarChar || code == Type::BigChar || code == Type::NChar)
        t.collation = serverCollation();
    return t;
}

// Returns the bytes writeValue makes for one value. A ValueError passes through to the caller,
// which is what valuesRefused waits for.
QByteArray written(const TypeInfo &t, const QVariant &v)
{
    Writer w;
    writeValue(w, t, v);
    return w.take();
}

// Gives the text as little-endian UTF-16 with no length in front, so a caller that needs a length
// has to write it separately.
QByteArray ucs2(const QString &s)
{
    Writer w;
    w.ucs2(s);
    return w.take();
}

// A LOGIN7 message with the given strings at their offsets.
QByteArray login7(const QString &user, const QString &password, const QString &database, quint8 flags2 = 0)
{
    // The order is that of the offset table in the message. The password's place, index 2, is left
    // empty because the loop puts the obscured bytes there instead.
    const QStringList fields = {QStringLiteral("host"), user, QString(), QStringLiteral("app"), QStringLiteral("srv"),
                                QString(), QStringLiteral("lib"), QString(), database};
    QByteArray data;
    Writer offsets;
    // The strings start right after the fixed part: 36 bytes of leading fields, nine offset and
    // length pairs of 4 bytes, 6 bytes of client id and four 32-bit fields make 36 + 36 + 6 + 16 =
    // 94.
    quint16 at = 94;
    for (int i = 0; i < fields.size(); ++i) {
        if (i == 5) { // extension
            offsets.u16(0);
            offsets.u16(0);
            continue;
        }
        const QByteArray bytes = i == 2 ? obscurePassword(password) : ucs2(fields.at(i));
        offsets.u16(at);
        // Lengths are in characters while offsets move on in bytes. "host" is entered as offset
        // 94, length 4, and takes 8 bytes, so the user name begins at 102.
        offsets.u16(quint16((i == 2 ? password.size() : fields.at(i).size())));
        data += bytes;
        at += quint16(bytes.size());
    }
    Writer w;
    // The total counts the fixed part, this field included, and all the strings.
    // loginOutsideItself overwrites its low two bytes.
    w.u32(quint32(94 + data.size()));
    w.u32(kTds74);
    w.u32(4096);
    w.u32(0);
    w.u32(1234);
    w.u32(0);
    w.u8(0);
    w.u8(flags2);
    w.u8(0);
    w.u8(0);
    w.u32(0);
    w.u32(0x0409);
    w.bytes(offsets.data());
    w.bytes(QByteArray(6, '\0')); // client id
    w.u32(0);                     // SSPI
    w.u32(0);                     // file to attach
    w.u32(0);                     // new password
    w.u32(0);                     // long SSPI
    QByteArray out = w.take();
    // Ties the literal 94 used for the offsets and the total to what was really written. A field
    // added or dropped above would otherwise shift the strings away from their offsets.
    Q_ASSERT(out.size() == 94);
    return out + data;
}

} // namespace

// Qt Test runs each private slot as a test of its own; a slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row. The class has no data members, so
// the tests share nothing and can run in any order.
class TstTdsCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A message split over packets comes out whole; several in one read
    // come out one by one.
    void packetsJoin()
    {
        // The first argument is the negotiated packet size, header included, and the second the
        // largest whole message, as the error texts in packetsRefused_data show.
        PacketReader reader(512, 1 << 20);
        const QByteArray bytes = packet(0x01, 0, "ab") + packet(0x01, PacketStatus::EndOfMessage, "cd")
                                 + packet(0x03, PacketStatus::EndOfMessage, "ef");
        // Handed over a byte at a time, as a slow network may.
        QList<Message> messages;
        for (char c : bytes) {
            reader.append(&c, 1);
            // Drained after each byte, since next() gives nothing until a message is complete. The
            // first message must appear only with the last byte of the second packet.
            while (std::optional<Message> m = reader.next())
                messages << *m;
        }
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0).payload, QByteArray("abcd"));
        QCOMPARE(int(messages.at(0).type), 0x01);
        QCOMPARE(messages.at(1).payload, QByteArray("ef"));
    }

    void packetsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // A body of 600 bytes and a header of 8 make 608, past the 512 the reader is given.
        QTest::newRow("larger than negotiated") << packet(0x01, 1, QByteArray(600, 'x'))
                                                << "A packet of 608 bytes is larger than the negotiated packet size of 512.";
        // The bytes really sent are a full header; it is the length written in it, 4, that is
        // below the header's own 8 bytes.
        QTest::newRow("shorter than its header") << packet(0x01, 1, {}, 4) << "A packet length of 4 bytes is shorter than its header.";
        QTest::newRow("unknown type") << packet(0x42, 1, "x") << "A packet of unknown type 0x42.";
        // 0x04 is the type of a server's reply, so it is refused on this side just like a number
        // that is no type at all.
        QTest::newRow("reply type from a client") << packet(0x04, 1, "x") << "A packet of unknown type 0x04.";
        QTest::newRow("other type inside a message") << packet(0x01, 0, "x") + packet(0x03, 1, "y")
                                                     << "A packet of type 0x03 inside a message of type 0x01.";
        // Each packet is 408 bytes and fits in 512, so neither is refused for its own size.
        // Together the payloads make 800 bytes, past the 600 allowed for a message.
        QTest::newRow("message past the largest") << packet(0x01, 0, QByteArray(400, 'x')) + packet(0x01, 1, QByteArray(400, 'x'))
                                                  << "A request larger than the largest allowed of 600 bytes.";
    }

    void packetsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // The message limit is kept at 600 here so that two ordinary packets can pass it.
        PacketReader reader(512, 600);
        reader.append(bytes.constData(), bytes.size());
        try {
            // The loop goes on until the reader throws or runs dry. Running dry means the bytes
            // were accepted, which fails the row.
            while (reader.next()) {
            }
            QFAIL("no error");
        } catch (const ProtocolError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    // A cancel in the middle of a request drops what came of it.
    void attentionInsideMessage()
    {
        PacketReader reader(512, 1 << 20);
        // The first packet lacks the end mark, so its request is still open when type 0x06
        // arrives. Another type there, such as 0x03, is refused; this one is let through and ends
        // the open request.
        const QByteArray bytes = packet(0x01, 0, "half") + packet(0x06, 1, {}) + packet(0x01, 1, "next");
        reader.append(bytes.constData(), bytes.size());
        std::optional<Message> first = reader.next();
        QVERIFY(first);
        QCOMPARE(int(first->type), 0x06);
        std::optional<Message> second = reader.next();
        QVERIFY(second);
        // The payload must not be "halfnext": the bytes gathered before the cancel may not leak
        // into the next request.
        QCOMPARE(second->payload, QByteArray("next"));
    }

    void packetize_data()
    {
        QTest::addColumn<int>("payload");
        QTest::addColumn<int>("packets");
        // An empty payload still takes one packet, as the end mark needs a header to travel in.
        // Otherwise a packet of 512 carries 504 bytes: 504 fills one, 505 needs two, and 5000
        // needs ten because nine hold 4536.
        QTest::newRow("empty") << 0 << 1;
        QTest::newRow("one full packet") << 504 << 1;
        QTest::newRow("one byte more") << 505 << 2;
        QTest::newRow("many") << 5000 << 10;
    }

    // Replies are cut at the packet size, the last packet marked, and read
    // back as they were.
    void packetize()
    {
        QFETCH(int, payload);
        QFETCH(int, packets);
        QByteArray data(payload, '\0');
        // A changing pattern lets lost or swapped pieces show. It repeats after 256 bytes, and 504
        // is no multiple of that, so neighbouring packets differ.
        for (int i = 0; i < payload; ++i)
            data[i] = char(i * 7);
        quint8 id = 1;
        // The name is qualified because this slot is also called packetize and would hide the
        // function. The packet id is passed by pointer and moves on by one for each packet, so a
        // caller can carry it into its next reply.
        const QByteArray out = Tds::packetize(PacketType::SqlBatch, data, 512, 51, &id);
        QCOMPARE(int(id), 1 + packets);
        QCOMPARE(out.size(), payload + packets * kHeaderSize);
        // Byte 1 is the first packet's status. It has the end mark only when that packet is also
        // the last one.
        QCOMPARE(quint8(out.at(1)), packets == 1 ? PacketStatus::EndOfMessage : 0);
        PacketReader reader(512, 1 << 20);
        // The reader is given the same 512 the reply was cut at, so a packet cut too large would
        // be refused here.
        reader.append(out.constData(), out.size());
        const std::optional<Message> m = reader.next();
        QVERIFY(m);
        QCOMPARE(m->payload, data);
    }

    void encryption_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<bool>("certificate");
        QTest::addColumn<bool>("required");
        // The numbers are those of the PRELOGIN encryption field: 0 off, 1 on, 2 not supported, 3
        // required. An answer of 0 encrypts just the login.
        QTest::addColumn<int>("answer"); // -1: no agreement
        QTest::newRow("no certificate, client off") << 0 << false << false << 2;
        QTest::newRow("no certificate, client not supported") << 2 << false << false << 2;
        QTest::newRow("no certificate, client on") << 1 << false << false << -1;
        // Without a certificate there is nothing to encrypt with, so a client that insists is
        // turned away, while one that can do without gets "not supported".
        QTest::newRow("no certificate, client required") << 3 << false << false << -1;
        QTest::newRow("certificate, client off: the login") << 0 << true << false << 0;
        QTest::newRow("certificate, client on") << 1 << true << false << 1;
        QTest::newRow("certificate, client not supported") << 2 << true << false << 2;
        QTest::newRow("required, client off") << 0 << true << true << 3;
        // The mirror case: here it is the server that insists and the client that cannot encrypt.
        QTest::newRow("required, client not supported") << 2 << true << true << -1;
    }

    void encryption()
    {
        QFETCH(int, client);
        QFETCH(bool, certificate);
        QFETCH(bool, required);
        QFETCH(int, answer);
        try {
            const Encryption e = negotiateEncryption(Encryption(client), certificate, required);
            QCOMPARE(int(e), answer);
        } catch (const ProtocolError &) {
            // A refusal is right just in the rows marked -1. Such a row that returns an answer
            // instead fails at the comparison above.
            QCOMPARE(answer, -1);
        }
    }

    // The reply to PRELOGIN reads back with the encryption chosen.
    void preloginReplyReadsBack()
    {
        const Prelogin p = parsePrelogin(preloginReply(Encryption::NotSupported));
        QVERIFY(p.hasEncryption);
        QCOMPARE(int(p.encryption), int(Encryption::NotSupported));
        // One option entry, type 1 at offset 0x40 with length 1, then the 0xFF that closes the
        // list. The message has 6 bytes, so offset 64 lies outside it. The size is given because
        // the literal contains zero bytes.
        QVERIFY_THROWS_EXCEPTION(ProtocolError, parsePrelogin(QByteArray("\x01\x00\x40\x00\x01\xff", 6)));
    }

    void login()
    {
        // The password has a letter outside ASCII, so its length in characters and its bytes on
        // the wire must both be handled right. The NUL after the database name is counted in that
        // field's length.
        const Login7 l = parseLogin7(login7(QStringLiteral("hq"), QStringLiteral("Pässwort1!"), QStringLiteral("types") + QChar(0)));
        QCOMPARE(l.userName, QStringLiteral("hq"));
        QCOMPARE(l.password, QStringLiteral("Pässwort1!"));
        QCOMPARE(l.database, QStringLiteral("types")); // the trailing NUL some clients send is dropped
        QCOMPARE(l.tdsVersion, kTds74);
        QCOMPARE(l.packetSize, 4096u);
        QVERIFY(!l.integratedSecurity);
        // Bit 0x80 of the second flags byte asks for integrated security. The names are left
        // empty, as such a client sends none.
        QVERIFY(parseLogin7(login7({}, {}, {}, 0x80)).integratedSecurity);
    }

    void loginOutsideItself_data()
    {
        QTest::addColumn<int>("offsetAt");
        QTest::addColumn<int>("value");
        // The offset table starts at byte 36 with the host name, so the user name's offset is at
        // 40 and its length at 42. Byte 0 begins the declared length of the whole message. Each
        // value put there is far larger than this message of 140 bytes.
        QTest::newRow("offset past the end") << 40 << 0x7000;
        QTest::newRow("length past the end") << 42 << 0x4000;
        QTest::newRow("declared length past the message") << 0 << 0x7fff;
    }

    // Every offset and length of LOGIN7 is checked against the message.
    void loginOutsideItself()
    {
        QFETCH(int, offsetAt);
        QFETCH(int, value);
        QByteArray bytes = login7(QStringLiteral("hq"), QStringLiteral("pw"), QStringLiteral("zndata"));
        // Low byte first, as LOGIN7 stores its integers. For the declared length the two upper
        // bytes stay zero.
        bytes[offsetAt] = char(value & 0xff);
        bytes[offsetAt + 1] = char(value >> 8);
        QVERIFY_THROWS_EXCEPTION(ProtocolError, parseLogin7(bytes));
    }

    // The password crosses as each byte's nibbles swapped and XOR 0xA5.
    void passwordObscured()
    {
        // The letter is 61 00 in UTF-16. 0x61 swapped is 0x16, and XOR 0xA5 gives 0xB3; the zero
        // byte becomes 0xA5.
        QCOMPARE(obscurePassword(QStringLiteral("a")).toHex(), QByteArray("b3a5"));
        QCOMPARE(revealPassword(obscurePassword(QStringLiteral("密码 x"))), QStringLiteral("密码 x"));
    }

    void values_data()
    {
        QTest::addColumn<TypeInfo>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("bytes"); // hex
        QTest::addColumn<QVariant>("readBack");
        const QDateTime noon(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC);
        // The first byte is the length of the value that follows, and a length of 0 stands for
        // NULL in these types.
        QTest::newRow("int") << type(Type::IntN, 4) << QVariant(qlonglong(-2)) << QByteArray("04feffffff") << QVariant(qlonglong(-2));
        QTest::newRow("int NULL") << type(Type::IntN, 4) << QVariant() << QByteArray("00") << QVariant();
        QTest::newRow("bigint") << type(Type::IntN, 8) << QVariant(qlonglong(1) << 40) << QByteArray("080000000000010000")
                                << QVariant(qlonglong(1) << 40);
        // A one-byte integer is unsigned: 0xFF reads back as 255, not -1.
        QTest::newRow("tinyint") << type(Type::IntN, 1) << QVariant(qlonglong(255)) << QByteArray("01ff") << QVariant(qlonglong(255));
        QTest::newRow("bit") << type(Type::BitN, 1) << QVariant(true) << QByteArray("0101") << QVariant(true);
        QTest::newRow("bit NULL") << type(Type::BitN, 1) << QVariant() << QByteArray("00") << QVariant();
        // A sign byte, 1 for positive and 0 for negative, then the value scaled to an integer:
        // 123.45 at scale 2 is 12345, 0x3039. The mantissa fills the type's width, so the length
        // stays 9 for small numbers too.
        QTest::newRow("decimal(10,2)") << type(Type::DecimalN, 9, 10, 2) << QVariant(123.45) << QByteArray("09013930000000000000")
                                       << QVariant(123.45);
        QTest::newRow("decimal negative") << type(Type::DecimalN, 5, 5, 1) << QVariant(-0.5) << QByteArray("050005000000")
                                          << QVariant(-0.5);
        // With scale 0 the value is expected back as an integer rather than a double.
        QTest::newRow("decimal(18,0) integer") << type(Type::NumericN, 9, 18, 0) << QVariant(qlonglong(42))
                                               << QByteArray("09012a00000000000000") << QVariant(qlonglong(42));
        QTest::newRow("decimal NULL") << type(Type::DecimalN, 9, 10, 2) << QVariant() << QByteArray("00") << QVariant();
        // Money counts ten-thousandths, so 1.2345 is 12345. The eight-byte form puts the high four
        // bytes first and each half is little-endian; the four-byte form is a plain integer.
        QTest::newRow("money") << type(Type::MoneyN, 8) << QVariant(1.2345) << QByteArray("080000000039300000") << QVariant(1.2345);
        QTest::newRow("money negative") << type(Type::MoneyN, 8) << QVariant(-1.0) << QByteArray("08fffffffff0d8ffff") << QVariant(-1.0);
        QTest::newRow("smallmoney") << type(Type::MoneyN, 4) << QVariant(2.5) << QByteArray("04a8610000") << QVariant(2.5);
        QTest::newRow("float") << type(Type::FltN, 8) << QVariant(0.5) << QByteArray("08000000000000e03f") << QVariant(0.5);
        QTest::newRow("real") << type(Type::FltN, 4) << QVariant(0.5) << QByteArray("040000003f") << QVariant(0.5);
        QTest::newRow("datetime epoch") << type(Type::DateTimeN, 8) << QVariant(QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC))
                                        << QByteArray("080000000000000000")
                                        << QVariant(QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC));
        // 2024-02-29 is day 45349 (0xB125); noon is 12,960,000 ticks (0xC5C100).
        QTest::newRow("datetime noon") << type(Type::DateTimeN, 8) << QVariant(noon) << QByteArray("0825b1000000c1c500") << QVariant(noon);
        // A tick is 1/300 of a second, so 3 ms becomes tick 1, which is 3.33 ms and reads back as
        // 3.
        QTest::newRow("datetime 3 ms") << type(Type::DateTimeN, 8)
                                       << QVariant(QDateTime(QDate(1900, 1, 1), QTime(0, 0, 0, 3), Qt::UTC))
                                       << QByteArray("080000000001000000")
                                       << QVariant(QDateTime(QDate(1900, 1, 1), QTime(0, 0, 0, 3), Qt::UTC));
        // The day count is signed: the day before the epoch is -1, with the time still counted
        // forward from midnight.
        QTest::newRow("datetime before 1900") << type(Type::DateTimeN, 8)
                                              << QVariant(QDateTime(QDate(1899, 12, 31), QTime(0, 0), Qt::UTC))
                                              << QByteArray("08ffffffff00000000")
                                              << QVariant(QDateTime(QDate(1899, 12, 31), QTime(0, 0), Qt::UTC));
        // Four bytes hold a 16-bit day and a 16-bit minute. One minute and thirty seconds goes up
        // to minute 2, so the value read back differs from the one written.
        QTest::newRow("smalldatetime rounds to the minute") << type(Type::DateTimeN, 4)
                                                            << QVariant(QDateTime(QDate(1900, 1, 2), QTime(0, 1, 30), Qt::UTC))
                                                            << QByteArray("0401000200")
                                                            << QVariant(QDateTime(QDate(1900, 1, 2), QTime(0, 2), Qt::UTC));
        // The length counts bytes: four characters, but the first takes two in GBK, hence 5.
        QTest::newRow("varchar GBK") << type(Type::BigVarChar, 30) << QVariant(QStringLiteral("中a'[")) << QByteArray("0500d6d061275b")
                                     << QVariant(QStringLiteral("中a'["));
        QTest::newRow("varchar empty") << type(Type::BigVarChar, 30) << QVariant(QString(u""_qs)) << QByteArray("0000")
                                       << QVariant(QString(u""_qs));
        // Here NULL is the length 0xFFFF, because 0 is a valid length for text.
        QTest::newRow("varchar NULL") << type(Type::BigVarChar, 30) << QVariant() << QByteArray("ffff") << QVariant();
        // Padding is by bytes: the character takes two of the four, so two spaces follow, and they
        // stay in the value read back.
        QTest::newRow("char padded") << type(Type::BigChar, 4) << QVariant(QStringLiteral("中")) << QByteArray("0400d6d02020")
                                     << QVariant(QStringLiteral("中  "));
        QTest::newRow("nchar padded") << type(Type::NChar, 4) << QVariant(QStringLiteral("a")) << QByteArray("040061002000")
                                      << QVariant(QStringLiteral("a "));
        QTest::newRow("nvarchar") << type(Type::NVarChar, 60) << QVariant(QStringLiteral("中a")) << QByteArray("04002d4e6100")
                                  << QVariant(QStringLiteral("中a"));
        // The (max) form has an eight-byte total, then chunks each with a four-byte length, then a
        // chunk length of 0 as the end. NULL is a total of all ones with nothing after it.
        QTest::newRow("varchar(max)") << type(Type::BigVarChar, kMaxLength) << QVariant(QStringLiteral("ab"))
                                      << QByteArray("0200000000000000020000006162" "00000000") << QVariant(QStringLiteral("ab"));
        QTest::newRow("nvarchar(max) NULL") << type(Type::NVarChar, kMaxLength) << QVariant() << QByteArray("ffffffffffffffff")
                                            << QVariant();
        QTest::newRow("varbinary") << type(Type::BigVarBinary, 10) << QVariant(QByteArray("\x00\x01", 2)) << QByteArray("02000001")
                                   << QVariant(QByteArray("\x00\x01", 2));
        // The first three groups are stored little-endian and the last eight bytes in the order
        // they are written, so 01020304 begins as 04 03 02 01.
        QTest::newRow("uniqueidentifier") << type(Type::Guid, 16) << QVariant(QStringLiteral("01020304-0506-0708-090A-0B0C0D0E0F10"))
                                          << QByteArray("10040302010605080709" "0a0b0c0d0e0f10")
                                          << QVariant(QStringLiteral("01020304-0506-0708-090A-0B0C0D0E0F10"));
    }

    // What the server writes for a value, and what it reads from the same
    // bytes in a parameter.
    void values()
    {
        QFETCH(TypeInfo, type);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, bytes);
        QFETCH(QVariant, readBack);
        const QByteArray out = written(type, value);
        QCOMPARE(out.toHex(), bytes);
        Reader r(out);
        const QVariant back = readValue(r, type, 1 << 20);
        // The reader must use up exactly what the writer made; a byte left over would be taken as
        // the start of the next value in a row.
        QVERIFY(r.atEnd());
        QCOMPARE(back.isNull(), readBack.isNull());
        // Going through double makes QCOMPARE allow for rounding, which decimals and money need
        // after being scaled to integers and back.
        if (readBack.typeId() == QMetaType::Double)
            QCOMPARE(back.toDouble(), readBack.toDouble());
        else if (!readBack.isNull())
            QCOMPARE(back, readBack);
    }

    void valuesRefused_data()
    {
        QTest::addColumn<TypeInfo>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("number");
        // The numbers are SQL Server's own: 245 for a failed conversion, 8115 for arithmetic
        // overflow, 8152 for text that would be cut.
        QTest::newRow("text in an int") << type(Type::IntN, 4) << QVariant(QStringLiteral("abc")) << 245;
        QTest::newRow("int past a smallint") << type(Type::IntN, 2) << QVariant(qlonglong(40000)) << 8115;
        // Five bytes of storage could hold 1234, but a precision of 3 allows at most 999, so it is
        // the precision that has to be checked.
        QTest::newRow("decimal past its precision") << type(Type::DecimalN, 5, 3, 0) << QVariant(1234.0) << 8115;
        // Two characters, but three bytes in GBK, against a column of two bytes.
        QTest::newRow("text past its column") << type(Type::BigVarChar, 2) << QVariant(QStringLiteral("中a")) << 8152;
        QTest::newRow("money past its range") << type(Type::MoneyN, 4) << QVariant(1e12) << 8115;
    }

    // A value that cannot be its column's type is refused, never cut.
    void valuesRefused()
    {
        QFETCH(TypeInfo, type);
        QFETCH(QVariant, value);
        QFETCH(int, number);
        try {
            written(type, value);
            QFAIL("written");
        } catch (const ValueError &e) {
            QCOMPARE(e.number, number);
        }
    }

    void parameterValues_data()
    {
        QTest::addColumn<QByteArray>("typeAndValue"); // hex: TYPE_INFO, then the value
        QTest::addColumn<QVariant>("value");
        // Type 0x63, the largest length, five bytes of collation, then a four-byte length in bytes
        // and the text. NULL is a length of all ones.
        QTest::newRow("ntext statement") << QByteArray("63ffffff7f0904d000340400000061006200") << QVariant(QStringLiteral("ab"));
        QTest::newRow("ntext NULL") << QByteArray("63ffffff7f0904d00034ffffffff") << QVariant();
        // The fixed type 0x38 has no length, neither in its type nor before its value.
        QTest::newRow("int4 fixed") << QByteArray("3807000000") << QVariant(qlonglong(7));
        // datetime2(7): 12:00:00 is 432,000,000,000 units of 100 ns, on 2024-02-29
        // (day 738,944 of the calendar, 0x0B4680).
        QTest::newRow("datetime2(7)") << QByteArray("2a070800e034956480460b") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC));
        // The type gives just the scale; the value's own length byte is 0 for NULL.
        QTest::newRow("datetime2 NULL") << QByteArray("2a0700") << QVariant();
        QTest::newRow("date") << QByteArray("280380460b") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC));
        // The length 0xFFFF marks the (max) form. The total is 3, in chunks of 2 and 1 that have
        // to be joined.
        QTest::newRow("varbinary(max) in chunks") << QByteArray("a5ffff" "0300000000000000" "0200000001020100000003" "00000000")
                                                  << QVariant(QByteArray("\x01\x02\x03", 3));
        // The byte E9 is read by the collation sent with the type, not by the server's: alone it
        // is no whole character in GBK.
        QTest::newRow("varchar Latin collation") << QByteArray("a71e00" "0904d00034" "0100e9") << QVariant(QStringLiteral("é"));
    }

    // Parameter types that only clients send: read from the bytes a client
    // writes.
    void parameterValues()
    {
        QFETCH(QByteArray, typeAndValue);
        QFETCH(QVariant, value);
        const QByteArray bytes = QByteArray::fromHex(typeAndValue);
        Reader r(bytes);
        // The type comes first in the bytes and decides how the value is read, so the two calls
        // share one reader and cannot change places.
        const TypeInfo t = readTypeInfo(r);
        const QVariant v = readValue(r, t, 1 << 20);
        QVERIFY(r.atEnd());
        QCOMPARE(v.isNull(), value.isNull());
        if (!value.isNull())
            QCOMPARE(v, value);
    }

    void parametersOutside_data()
    {
        QTest::addColumn<QByteArray>("typeAndValue");
        // The value claims 10 bytes and one is there.
        QTest::newRow("varchar length past the end") << QByteArray("a71e000904d000340a0061");
        // The declared total, 65535, is past the 4096 that parametersOutside allows, so no data
        // need follow for it to be refused.
        QTest::newRow("max value past the largest") << QByteArray("a7ffff0904d00034" "ffff000000000000");
        // This total means the length is not known beforehand, so the limit has to be applied to
        // the chunk, which claims 65535 bytes.
        QTest::newRow("chunk past the largest") << QByteArray("a5ffff" "feffffffffffffff" "ffff0000");
        QTest::newRow("decimal of precision 40") << QByteArray("6a112800");
        // The type itself is a valid four-byte integer; it is the value's own length of 3 that
        // fits no integer.
        QTest::newRow("int of 3 bytes") << QByteArray("260403010203");
        QTest::newRow("unknown type") << QByteArray("0901");
    }

    void parametersOutside()
    {
        QFETCH(QByteArray, typeAndValue);
        const QByteArray bytes = QByteArray::fromHex(typeAndValue);
        Reader r(bytes);
        // readTypeInfo runs first, as an argument, so a ProtocolError from either the type or the
        // value satisfies the row.
        QVERIFY_THROWS_EXCEPTION(ProtocolError, readValue(r, readTypeInfo(r), 4096));
    }

    void catalogBatches_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("name"); // empty: not a catalogue call
        QTest::addColumn<QString>("arguments");
        // Arguments without a name are keyed by their position, counted from 1.
        QTest::newRow("by position") << "sp_datatype_info_100 11" << "sp_datatype_info_100" << "1=11";
        // Names lose their @ and a doubled quote becomes a single one. The expected pairs are in
        // sorted order, not in that of the batch.
        QTest::newRow("exec, by name") << "exec sp_columns @table_name = N'spzlk', @column_name = 'a''b'" << "sp_columns"
                                       << "column_name=a'b;table_name=spzlk";
        QTest::newRow("bare name") << "sp_pkeys spzlk" << "sp_pkeys" << "1=spzlk";
        // Schema and brackets are dropped from the name, and NULL comes out as an argument with no
        // text rather than as a missing one.
        QTest::newRow("qualified") << "EXEC [dbo].[sp_tables] NULL" << "sp_tables" << "1=";
        QTest::newRow("another procedure") << "sp_who" << "" << "";
        QTest::newRow("more after it") << "sp_tables; drop table t" << "" << "";
        QTest::newRow("an expression argument") << "sp_columns 'a' + 'b'" << "" << "";
    }

    // A batch that only calls a catalogue procedure is recognised; anything
    // more goes to the server as a batch.
    void catalogBatches()
    {
        QFETCH(QString, sql);
        QFETCH(QString, name);
        QFETCH(QString, arguments);
        const std::optional<Catalog::BatchCall> call = Catalog::parseBatch(sql);
        QCOMPARE(call.has_value(), !name.isEmpty());
        if (!call)
            return;
        QCOMPARE(call->name, name);
        QStringList pairs;
        for (auto it = call->arguments.constBegin(); it != call->arguments.constEnd(); ++it)
            pairs << it.key() + u'=' + it.value().toString();
        // Sorted so the comparison does not depend on the order in which the container gives its
        // keys.
        pairs.sort();
        QCOMPARE(pairs.join(u';'), arguments);
    }

    void catalogPatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("empty matches all") << "" << "spzlk" << true;
        // Matching ignores case.
        QTest::newRow("percent") << "sp%" << "SPZLK" << true;
        QTest::newRow("underscore is one character") << "sp_lk" << "spzlk" << true;
        // Brackets make the underscore stand for itself, so it no longer matches the z.
        QTest::newRow("escaped underscore") << "sp[_]lk" << "spzlk" << false;
        QTest::newRow("escaped underscore matches itself") << "sp[_]lk" << "sp_lk" << true;
        QTest::newRow("regular expression characters are literal") << "a.b" << "axb" << false;
        // The pattern has to cover the whole text, not just its beginning.
        QTest::newRow("whole text") << "sp" << "spzlk" << false;
    }

    void catalogPatterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QCOMPARE(Catalog::matches(pattern, text), matches);
    }

    // Each failure from an address doubles its next wait, up to the limit;
    // a login that succeeds forgets them. Other addresses do not wait.
    void loginThrottle()
    {
        LoginThrottle throttle(1000);
        const QString a = QStringLiteral("10.0.0.1");
        QList<int> delays;
        for (int i = 0; i < 5; ++i) {
            // The wait is read before the failure is recorded, so the first is 0. After that come
            // 250, 500 and 1000, and the fifth would be 2000 but stops at the limit of 1000 given
            // above.
            delays << throttle.delayMs(a);
            throttle.failed(a);
        }
        QCOMPARE(delays, (QList<int>{0, 250, 500, 1000, 1000}));
        QCOMPARE(throttle.delayMs(QStringLiteral("10.0.0.2")), 0);
        throttle.succeeded(a);
        QCOMPARE(throttle.delayMs(a), 0);
    }
};

// Runs without a GUI application, so no display is needed. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstTdsCodec)
#include "tst_tdscodec.moc"
