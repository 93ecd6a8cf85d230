#pragma once

#include "procedures.h"

namespace Server::Internal {

// Hands the server's own procedures to `add`.
void registerBuiltins(const std::function<void(const QString &, Procedure)> &add);

} // namespace Server::Internal
