/*
 * Reads and writes the messages that open a TDS connection: PRELOGIN, where both sides settle
 * encryption, and LOGIN7, which carries the user, password and client details. The encryption byte
 * that parsePrelogin() finds can go through negotiateEncryption(), whose result is what
 * preloginReply() sends. Both formats keep a table of offsets and lengths ahead of the data,
 * counted from the start of the message, so each parser checks or bounds them by the message. The
 * functions share no state.
 */
#include "login.h"

#include "wire.h"

#include <QList>

namespace Tds {

namespace {

enum PreloginOption : quint8 { Version = 0, EncryptionOption = 1, Instance = 2, ThreadId = 3, Mars = 4, Terminator = 0xFF };

// The version the server announces: that of the SQL Server release whose
// TDS 7.4 it speaks (11.0, with a build number of its own).
constexpr quint8 kMajor = 11, kMinor = 0;
constexpr quint16 kBuild = 2100;

// Strips every NUL at the end but leaves those inside the string.
QString withoutTrailingNul(QString s)
{
    while (s.endsWith(QChar(0)))
        s.chop(1);
    return s;
}

} // namespace

// Walks a table of 5-byte entries (token, offset, length) up to the terminator; tokens other than
// encryption and MARS are skipped. A repeated option overrides the earlier one, and a missing one
// leaves the default.
Prelogin parsePrelogin(const QByteArray &payload)
{
    Prelogin p;
    Reader r(payload);
    for (int options = 0;; ++options) {
        if (options > 64)
            throw ProtocolError(QStringLiteral("A PRELOGIN message with too many options."));
        const quint8 token = r.u8();
        if (token == Terminator)
            break;
        const quint16 offset = r.u16be();
        const quint16 length = r.u16be();
        // Summed as qsizetype, since two 16-bit values can exceed 65535. An option may end exactly
        // at the end of the message.
        if (qsizetype(offset) + length > payload.size())
            throw ProtocolError(QStringLiteral("A PRELOGIN option points outside the message."));
        if (token == EncryptionOption && length >= 1) {
            const quint8 e = quint8(payload.at(offset));
            if (e > 3 && e != 0x20 && e != 0x21) // 0x20/0x21: client certificate asked for
                throw ProtocolError(QStringLiteral("A PRELOGIN encryption value of %1.").arg(e));
            // The low two bits hold the choice: 0x20 becomes Off and 0x21 becomes On.
            p.encryption = Encryption(e & 0x03);
            p.hasEncryption = true;
        } else if (token == Mars && length >= 1) {
            p.mars = payload.at(offset) != 0;
        }
    }
    return p;
}

QByteArray preloginReply(Encryption encryption)
{
    struct Option
    {
        quint8 token;
        QByteArray data;
    };
    const char versionBytes[] = {char(kMajor), char(kMinor), char(kBuild >> 8), char(kBuild & 0xff), 0, 0};
    const QByteArray version(versionBytes, sizeof versionBytes);
    const QList<Option> options = {
        {Version, version},
        {EncryptionOption, QByteArray(1, char(encryption))},
        {Instance, QByteArray(1, 0)},
        {ThreadId, {}},
        {Mars, QByteArray(1, 0)},
    };
    Writer w;
    // Data starts after the table: 5 options of 5 bytes and the terminator make 26. The version's
    // 6 bytes put encryption at 32, the instance at 33, and the empty thread id and MARS both at
    // 34.
    quint16 offset = quint16(options.size() * 5 + 1);
    for (const Option &o : options) {
        w.u8(o.token);
        w.u16be(offset);
        w.u16be(quint16(o.data.size()));
        offset += quint16(o.data.size());
    }
    w.u8(Terminator);
    for (const Option &o : options)
        w.bytes(o.data);
    return w.take();
}

Encryption negotiateEncryption(Encryption client, bool canEncrypt, bool required)
{
    // Without a certificate, a client that merely offers encryption or lacks it goes on in plain
    // text; one that insists is turned away.
    if (!canEncrypt) {
        if (client == Encryption::On || client == Encryption::Required)
            throw ProtocolError(QStringLiteral("The client requires encryption and the server has no certificate."));
        return Encryption::NotSupported;
    }
    switch (client) {
    case Encryption::Off:
        return required ? Encryption::Required : Encryption::Off;
    case Encryption::On:
    case Encryption::Required:
        return Encryption::On;
    case Encryption::NotSupported:
        if (required)
            throw ProtocolError(QStringLiteral("The server requires encryption and the client does not support it."));
        return Encryption::NotSupported;
    }
    // Reached only by a value outside the enum, which the mask in parsePrelogin() rules out.
    return Encryption::NotSupported;
}

Login7 parseLogin7(const QByteArray &payload)
{
    Reader r(payload);
    const quint32 length = r.u32();
    // The fixed part read below takes 90 bytes, so a minimum of 94 keeps all of it inside the
    // message.
    if (length > quint32(payload.size()) || length < 94)
        throw ProtocolError(QStringLiteral("A LOGIN7 length of %1 bytes in a message of %2.").arg(length).arg(payload.size()));
    Login7 l;
    l.tdsVersion = r.u32();
    l.packetSize = r.u32();
    r.skip(4); // client program version
    l.clientPid = r.u32();
    r.skip(4); // connection id
    r.u8();    // option flags 1
    const quint8 flags2 = r.u8();
    const quint8 typeFlags = r.u8();
    r.u8(); // option flags 3
    r.skip(8); // time zone, LCID
    l.integratedSecurity = flags2 & 0x80;
    l.readOnlyIntent = typeFlags & 0x20;
    // A second reader, cut at the declared length, follows the offsets while r keeps its place in
    // the table.
    Reader whole(payload.constData(), length);
    // Each call consumes the next 4-byte entry, so the calls must stay in wire order, with a skip
    // for every unused entry. Lengths count UTF-16 units, hence twice as many bytes for a
    // password. An empty field's offset is not looked at.
    const auto field = [&](bool obscured = false) {
        const quint16 offset = r.u16();
        const quint16 characters = r.u16();
        if (characters == 0)
            return QString();
        whole.seek(offset);
        if (obscured)
            return revealPassword(whole.bytes(qsizetype(characters) * 2));
        return withoutTrailingNul(whole.ucs2(characters));
    };
    l.hostName = field();
    l.userName = field();
    l.password = field(true);
    l.appName = field();
    l.serverName = field();
    r.skip(4); // extension
    l.libraryName = field();
    l.language = field();
    l.database = field();
    r.skip(6); // client id
    r.skip(4); // SSPI
    r.skip(4); // file to attach
    l.newPassword = field(true);
    return l;
}

// Swaps the halves of each UTF-16 byte, then XORs with 0xA5: "a" is 61 00, which becomes 16 00 and
// then B3 A5.
QByteArray obscurePassword(const QString &password)
{
    Writer w;
    w.ucs2(password);
    QByteArray b = w.take();
    for (char &c : b) {
        const quint8 v = quint8(c);
        c = char((((v << 4) & 0xf0) | (v >> 4)) ^ 0xA5);
    }
    return b;
}

// Undoes obscurePassword() in reverse order, XOR first and swap second: B3 gives 16, then 61. An
// odd last byte is left out.
QString revealPassword(const QByteArray &bytes)
{
    QByteArray b = bytes;
    for (char &c : b) {
        const quint8 v = quint8(c) ^ 0xA5;
        c = char(((v << 4) & 0xf0) | (v >> 4));
    }
    Reader r(b);
    return r.ucs2(b.size() / 2);
}

} // namespace Tds
