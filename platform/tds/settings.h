#pragma once

#include <QString>

namespace Tds {

enum class EncryptionMode { Off, Request, Required };

// Everything a server's connections are bounded by, with the defaults of
// `hqserver`.
struct Settings
{
    QString folder;
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 1433;
    QString certificateFile;
    QString keyFile;
    EncryptionMode encryption = EncryptionMode::Request;
    int maxConnections = 256;
    int largestPacket = 32767;              // the largest packet size a client may ask for
    int loginTimeoutMs = 15000;             // from the connection to the end of its login
    int sendTimeoutMs = 60000;              // a reply the client does not read for that long closes it
    qsizetype largestRequest = 64 << 20;    // bytes of one request (a batch, a call with its values)
    int busyTimeoutMs = 10000;              // the sessions' wait for another connection's lock
    int largestLoginDelayMs = 8000;         // the growing delay after failed logins stops there
    QString defaultDatabase;                // for a login without one; empty: the folder's first
    QString serverName = QStringLiteral("hqserver");
};

} // namespace Tds
