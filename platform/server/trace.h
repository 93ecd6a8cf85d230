#pragma once

#include <QString>

namespace Server::Internal {

// When the environment variable HQCOPY_SQL_TRACE names a file, appends the
// batch to it as received, followed by a line holding only GO.
void writeTrace(const QString &batch);

} // namespace Server::Internal
