#pragma once

#include "platform_tds_export.h"

#include <QByteArray>
#include <QString>

namespace Tds {

// The encryption byte of PRELOGIN.
enum class Encryption : quint8 { Off = 0, On = 1, NotSupported = 2, Required = 3 };

struct Prelogin
{
    Encryption encryption = Encryption::NotSupported;
    bool mars = false;
    bool hasEncryption = false;
};

PLATFORM_TDS_EXPORT Prelogin parsePrelogin(const QByteArray &payload);
// The server's answer: its version, the encryption it chose, no instance
// name, no MARS.
PLATFORM_TDS_EXPORT QByteArray preloginReply(Encryption encryption);
// What the server answers to a client's encryption byte: `canEncrypt` when
// it has a certificate, `required` when it demands encryption. Throws
// ProtocolError when the two cannot agree.
PLATFORM_TDS_EXPORT Encryption negotiateEncryption(Encryption client, bool canEncrypt, bool required);

constexpr quint32 kTds74 = 0x74000004;

struct Login7
{
    quint32 tdsVersion = 0;
    quint32 packetSize = 0;
    quint32 clientPid = 0;
    bool integratedSecurity = false;
    bool readOnlyIntent = false;
    QString hostName;
    QString userName;
    QString password;
    QString appName;
    QString serverName;
    QString libraryName;
    QString language;
    QString database;
    QString newPassword; // asked to change the password
};

// Reads a LOGIN7 message; strings lose a trailing NUL that some clients
// send. Throws ProtocolError for lengths outside the message.
PLATFORM_TDS_EXPORT Login7 parseLogin7(const QByteArray &payload);
// The password bytes of LOGIN7 as the client obscures them.
PLATFORM_TDS_EXPORT QByteArray obscurePassword(const QString &password);
PLATFORM_TDS_EXPORT QString revealPassword(const QByteArray &bytes);

} // namespace Tds
