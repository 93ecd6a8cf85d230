#pragma once

#include "platform_core_export.h"

#include <QString>

namespace BuildVersion {

// The version of hqcopy that this build is, as the project's CMake file
// gives it ("0.1.0"); every tool's --version shows it.
PLATFORM_CORE_EXPORT QString text();

} // namespace BuildVersion
