#pragma once

#include <QString>

struct HostOptions;

// Starts the host's services for options: creates the demo server on first
// use, opens both connections and signs the user on. Throws Exception (an
// unknown user: "用户[<code>]不存在"). The log line names the connections
// with their secrets masked.
void startHostSession(const HostOptions &options);
QString describeSession(const HostOptions &options);
