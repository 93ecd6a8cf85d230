#pragma once

#include "platform_server_export.h"
#include "platform/core/resultset.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace Server {

class Session;

// One `exec name args` as a procedure sees it.
struct ProcedureCall
{
    Session &session;
    QString schema;     // SQLite schema of the database the call runs in ("main" or an attached name)
    QString database;   // that database's name
    QVariantList args;  // the arguments, literals already evaluated
    BatchResult &result;
};

// A stored procedure: a C++ function. It throws EDatabaseError to fail the call.
using Procedure = std::function<void(ProcedureCall &call)>;

// Registers (or replaces) a procedure under a case-insensitive name. The
// built-ins cp_system_log, cp_create_trigger, cp_create_trigger_bmstock and
// cp_create_trigger_stock_detail are always registered. Sessions opened later
// list the procedure in sysobjects with type 'P'.
PLATFORM_SERVER_EXPORT void registerProcedure(const QString &name, Procedure procedure);
// The procedure of that name, or an empty function.
PLATFORM_SERVER_EXPORT Procedure findProcedure(const QString &name);
// Every registered name, sorted.
PLATFORM_SERVER_EXPORT QStringList procedureNames();

} // namespace Server
