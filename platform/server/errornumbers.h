#pragma once

#include "platform_server_export.h"

#include "platform/core/exception.h"

namespace Server::Internal {

// Gives a failure that has no message number yet SQL Server's number,
// severity and state for its text (the server's texts are SQL Server's),
// or 50000, severity 16 for a text SQL Server has no number for. The one
// place where the server's failures get their numbers.
PLATFORM_SERVER_EXPORT void numberFailure(EDatabaseError &failure);

// Runs `work`; a failure leaves it numbered.
template<typename Work>
auto numberedFailures(Work &&work)
{
    try {
        return work();
    } catch (EDatabaseError &failure) {
        numberFailure(failure);
        throw;
    }
}

} // namespace Server::Internal
