#pragma once

#include "procedures.h"

namespace Server::Internal {

// sp_helpindex 'table': one row per index of the table, as SQL Server
// lists them (index_name, index_description, index_keys).
void helpIndex(ProcedureCall &call);

} // namespace Server::Internal
