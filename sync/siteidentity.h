#pragma once

#include "hqsync_export.h"

#include <QString>

class TADOConnection;

namespace Sync {

// What database a site's connection string reaches, as one text that is
// equal for two strings that reach the same database: the agent refuses a
// site that is headquarters itself or shares its database with another
// site, since each would take the other's triggers and progress for its own.
//
// From the text alone: an embedded server's folder (relative ones taken
// from `baseFolder`, links followed) and database; a SQL Server's server
// and database items, without case. Empty when the text names neither.
HQSYNC_EXPORT QString configuredIdentity(const QString &connectionString, const QString &baseFolder);

// From the open connection: on SQL Server the server's own name for itself
// and the database (@@SERVERNAME, DB_NAME()), which aliases of one server
// share; otherwise, or when those cannot be read, configuredIdentity().
HQSYNC_EXPORT QString connectedIdentity(TADOConnection &connection, const QString &connectionString,
                                        const QString &baseFolder);

} // namespace Sync
