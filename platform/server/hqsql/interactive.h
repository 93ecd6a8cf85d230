#pragma once

#include "scripttext.h"

#include <functional>

class QString;
struct BatchResult;

namespace Server { class Session; }

namespace Hqsql {

struct InteractiveOutput
{
    std::function<void(const BatchResult &)> results; // result sets and messages of a batch
    std::function<void(const QString &)> error;        // one error, without its line end
};

// Reads statements from standard input until EXIT, QUIT or its end, runs
// each batch at GO, and goes on after an error (as sqlcmd does without -b).
// With a terminal it prompts "1> ", "2> ", … and offers line editing and a
// history where the build has them. The result is 0, or 1 when a batch, an
// include or a line failed.
int runInteractive(Server::Session &session, CodePages codePages, const InteractiveOutput &output);
// The same on any server: `execute` runs one batch (and throws EDatabaseError).
int runInteractive(const std::function<BatchResult(const QString &)> &execute, CodePages codePages,
                   const InteractiveOutput &output);

} // namespace Hqsql
