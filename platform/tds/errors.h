#pragma once

#include "platform_tds_export.h"
#include "tokens.h"

namespace Tds {

// The server's error text with SQL Server's number and severity for it
// (50000 and 16 for a text SQL Server has no number for).
PLATFORM_TDS_EXPORT ServerMessage errorMessage(const QString &text);

} // namespace Tds
