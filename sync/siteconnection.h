#pragma once

#include "hqsync_export.h"

#include "capture/procedures/agentmark.h"

#include <QString>
#include <memory>

class TADOConnection;

namespace Sync {

// The first bytes of CONTEXT_INFO on the agent's connections ("HQSYNC"),
// as SET CONTEXT_INFO writes them: capture triggers record nothing that such
// a connection writes.
inline constexpr const auto &kAgentMark = Capture::kAgentMarkLiteral;

// The environment variable that holds the password of site `code`:
// HQ_SITE_<code>_PWD. A connection string names it as its password
// (PWD=${HQ_SITE_001_PWD}); no other variable and no other item is read.
HQSYNC_EXPORT QString passwordVariable(const QString &siteCode);

// Throws Exception when the connection string of the site holds a password
// itself (PWD=, Password=, read as the ODBC driver manager reads them)
// instead of naming the site's password variable, or names a variable
// anywhere else.
HQSYNC_EXPORT void checkNoPassword(const QString &siteCode, const QString &connectionString);

// The connection string with the site's password variable put in (throws
// when it is not set) and a relative embedded Data Source made relative to
// `baseFolder`. The result is for opening a connection only: it is never
// logged or stored.
HQSYNC_EXPORT QString resolveConnectionString(const QString &siteCode, const QString &connectionString,
                                              const QString &baseFolder);

// The folder of an embedded connection string, empty for any other.
HQSYNC_EXPORT QString embeddedFolder(const QString &connectionString);

// Opens a site's connection, marked as the agent's. Throws Exception, whose
// message never shows the password.
HQSYNC_EXPORT std::unique_ptr<TADOConnection> openSite(const QString &siteCode, const QString &connectionString,
                                                       const QString &baseFolder);

} // namespace Sync
