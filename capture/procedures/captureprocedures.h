#pragma once

#include "capture_procedures_export.h"

namespace Capture {

// Registers cp_create_trigger and its variants with the server. The server
// does it itself when it loads this module; a program built without the
// server's library (the fuzz targets) calls it.
CAPTURE_PROCEDURES_EXPORT void registerProcedures();

} // namespace Capture
