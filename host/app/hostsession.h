#pragma once

#include <QString>

struct HostOptions;

// Starts the host's services for options: creates the demo server on first
// use, opens both connections (with the password, when they need one) and
// signs the user on. Throws Exception (an unknown user: "用户[<code>]不存在";
// a failed connection names the server and the driver's reason). The log line
// names the connections with their secrets masked.
void startHostSession(const HostOptions &options, const QString &password = {});
QString describeSession(const HostOptions &options);
