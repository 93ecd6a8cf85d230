#pragma once

#include "platform_core_export.h"

#include <QByteArray>
#include <QString>

// The family's 8-bit text: GBK (encoded as GB18030, its superset, so that
// no character is ever lost on the way in and out).
namespace Gbk {

PLATFORM_CORE_EXPORT QByteArray encode(const QString &text);
PLATFORM_CORE_EXPORT QString decode(const QByteArray &bytes);
// Length of text in GBK bytes: what a char/varchar column of a Chinese
// SQL Server counts.
PLATFORM_CORE_EXPORT int byteCount(const QString &text);

} // namespace Gbk
