#pragma once

#include "capture/triggerstatements.h"
#include "capture_export.h"

class TADOConnection;

namespace TriggerSql {

// The catalogue that the key-column query reads on the server behind the
// connection, from the server's product version. Asked once per open
// connection; a connection that was closed asks again, since it may reach
// another server now.
CAPTURE_EXPORT Catalog serverCatalog(TADOConnection *connection);

} // namespace TriggerSql
