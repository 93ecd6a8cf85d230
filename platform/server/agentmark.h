#pragma once

#include "platform_server_export.h"

#include <QString>

namespace Server {

class SessionPrivate;

namespace Internal {

// The condition by which a capture trigger leaves alone the writes of a
// connection marked as the delivery agent's (SET CONTEXT_INFO
// 0x485153594e43..., "HQSYNC"): they copy what another site captured, and
// recording them again would echo them back.
PLATFORM_SERVER_EXPORT QString agentMarkCondition();

// Whether a trigger, by its CREATE TRIGGER text (read with the lexer's
// SQLite dialect), can never fire on a marked connection: its WHEN clause is
// the mark's condition, alone or followed by AND NOT and one parenthesised
// condition. Any other text, however close, is taken to fire.
PLATFORM_SERVER_EXPORT bool triggerSkipsAgent(QStringView createTrigger);

// A marked connection whose triggers all skip it writes as if the tables
// had none, so SQLite need not run a trigger program per row to find its
// WHEN false. That holds only while no other connection can add a trigger:
// inside this connection's write transaction, which holds every database's
// write lock. Switches SQLite's triggers off then and on otherwise; call it
// when the transaction, the mark or the schema may have changed.
void switchAgentTriggers(SessionPrivate &d);

} // namespace Internal

} // namespace Server
