#pragma once

#include "hqsync_export.h"

#include <QString>
#include <memory>

class TADOConnection;

namespace Sync {

// The first bytes of CONTEXT_INFO on the agent's connections ("HQSYNC"):
// capture triggers record nothing that such a connection writes.
inline constexpr char kAgentMark[] = "0x485153594e43";

// Throws Exception when the connection string holds a password itself
// (PWD=, Password=) instead of naming an environment variable for it.
HQSYNC_EXPORT void checkNoPassword(const QString &connectionString);

// Replaces every ${NAME} by the environment variable NAME (throws when it
// is not set) and makes a relative embedded Data Source relative to
// `baseFolder`. The result is for opening a connection only: it is never
// logged or stored.
HQSYNC_EXPORT QString resolveConnectionString(const QString &connectionString, const QString &baseFolder);

// The folder of an embedded connection string, empty for any other.
HQSYNC_EXPORT QString embeddedFolder(const QString &connectionString);

// Opens a site's connection, marked as the agent's. Throws Exception.
HQSYNC_EXPORT std::unique_ptr<TADOConnection> openSite(const QString &connectionString, const QString &baseFolder);

} // namespace Sync
