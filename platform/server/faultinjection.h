#pragma once

#include <QString>

namespace Server::Internal {

// Counts one statement for the test hook of Session::failStatement() and
// throws the injected server error when it is the one to fail. Cheap while
// no fault is armed.
void countStatement(const QString &statement);

} // namespace Server::Internal
