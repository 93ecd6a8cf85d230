#pragma once

#include "lexer.h"

#include "platform/core/resultset.h"

namespace Server {

using Internal::Token;
using Internal::Tokens;

class SessionPrivate;

// BACKUP DATABASE <db> TO DISK = [N]'<file>' [WITH …] and
// RESTORE DATABASE <db> FROM DISK = '<file>' [WITH …], through SQLite's
// online backup API: a backup is a consistent copy of the database as one
// transaction saw it, taken while other connections go on writing; a
// restore replaces the database's file content, and only when no other
// connection has it open. A file name that is not absolute is taken in the
// server's folder. A backup file holds one backup; another backup to the
// same file replaces it.
void runBackupStatement(SessionPrivate &d, const Tokens &sig, BatchResult &result);

// DBCC CHECKDB [( <db> )] [WITH NO_INFOMSGS]: SQLite's integrity check of
// the database (the current one without a name or with 0); a damaged
// database fails with what the check found. NO_INFOMSGS leaves out the
// message of a database found sound.
void runCheckDb(SessionPrivate &d, const Tokens &sig, BatchResult &result);

} // namespace Server
