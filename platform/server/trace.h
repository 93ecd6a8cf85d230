#pragma once

#include <QString>

namespace Server::Internal {

// When the environment variable HQCOPY_SQL_TRACE names a file, appends the
// batch to it as received, followed by a line holding only GO.
void writeTrace(const QString &batch);
// Whether batches are traced: a batch is made fit for the trace (its
// passwords masked) only then.
bool tracing();

} // namespace Server::Internal
