#pragma once

#include "platform_server_export.h"

struct sqlite3;

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// Subtype that marks a text value as a date-time (getdate(), convert(datetime)).
inline constexpr unsigned int kDateSubtype = 'D';
// Subtype that marks a number as a money value (a money column read by a
// change-capture expression), so that convert() formats it as SQL Server
// formats money.
inline constexpr unsigned int kMoneySubtype = 'M';

// Registers the collations HQCI (ASCII case-insensitive, trailing blanks
// ignored) and HQDT (date-time texts compared as date-times) and the hq_*
// functions that translated statements call.
void registerFunctions(SessionPrivate &d);

// The same collations and functions on a connection that is no session of
// ours (SQLite's shell, a browser): what the stored schemas, checks and
// capture triggers need. The functions that ask a session (object ids,
// column properties, the connection's context) answer as a connection
// without them: no object, no context. SQLite's result code.
PLATFORM_SERVER_EXPORT int registerStandaloneFunctions(sqlite3 *db);

} // namespace Server::Internal
