#pragma once

#include "platform_server_export.h"
#include "platform/core/resultset.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace Server {

class ProcedureSession;
class Session;

// One `exec name args` as a procedure sees it.
struct ProcedureCall
{
    Session &session;
    ProcedureSession &server; // what the procedure may do on the session
    QString schema;     // SQLite schema of the database the call runs in ("main" or an attached name)
    QString database;   // that database's name
    QVariantList args;  // the arguments, literals already evaluated
    BatchResult &result;
};

// A stored procedure: a C++ function. It throws EDatabaseError to fail the call.
using Procedure = std::function<void(ProcedureCall &call)>;

// Registers (or replaces) a procedure under a case-insensitive name.
// Sessions opened later list the procedure in sysobjects with type 'P'.
//
// The built-in cp_system_log is always registered. So are the procedures of
// every procedure module: a shared library beside the server's own whose
// file name ends in "_procedures.so" and that exports
// `extern "C" void hq_register_procedures()`, which registers them. The
// server loads its modules before a session first asks for a procedure or
// opens, in every process, so that no program that opens a server can be
// without them.
PLATFORM_SERVER_EXPORT void registerProcedure(const QString &name, Procedure procedure);
// The procedure of that name, or an empty function.
PLATFORM_SERVER_EXPORT Procedure findProcedure(const QString &name);
// Every registered name, sorted.
PLATFORM_SERVER_EXPORT QStringList procedureNames();

} // namespace Server
