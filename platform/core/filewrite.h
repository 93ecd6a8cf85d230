#pragma once

#include "platform_core_export.h"

#include <QByteArray>
#include <QString>

namespace FileWrite {

// Writes the bytes as the whole new content of the file at `path`. A
// regular file (or a new one) is written beside itself and replaces the old
// one only when every write, the flush to the disk and the rename have
// succeeded: a failure leaves the old file as it was. A device or a pipe
// (/dev/stdout) is written as it is and never replaced by a file. Throws
// Exception naming the file and the reason.
PLATFORM_CORE_EXPORT void replaceFile(const QString &path, const QByteArray &bytes);

} // namespace FileWrite
