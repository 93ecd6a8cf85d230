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

// How long a site reached through FreeTDS may keep the agent waiting
// when its connection string does not say (Connect Timeout, Timeout): a
// server that accepts the connection and then never answers fails the
// site instead of holding the round.
struct SiteTimeouts
{
    int loginSeconds = 30;
    int statementSeconds = 300; // for each answer of the server
};

// A FreeTDS connection string with the timeouts that it does not give, and
// TDS_Version=7.4 unless it gives a version: FreeTDS's autodetection of the
// version tries again without a timer, so that a server that never answers
// holds the login for ever whatever its timeout. Any other string as it is.
HQSYNC_EXPORT QString withTimeouts(const QString &connectionString, const SiteTimeouts &timeouts);

// Opens a site's connection, marked as the agent's, with `timeouts` where
// its connection string reaches FreeTDS. Throws Exception, whose message
// never shows the password.
HQSYNC_EXPORT std::unique_ptr<TADOConnection> openSite(const QString &siteCode, const QString &connectionString,
                                                       const QString &baseFolder, const SiteTimeouts &timeouts = {});

} // namespace Sync
