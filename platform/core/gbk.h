#pragma once

#include "platform_core_export.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The family's 8-bit text: GBK (encoded as GB18030, its superset, so that
// no character is ever lost on the way in and out).
namespace Gbk {

PLATFORM_CORE_EXPORT QByteArray encode(const QString &text);
// Appends the encoding of text to out (what encode() gives).
PLATFORM_CORE_EXPORT void appendEncoded(QByteArray &out, QStringView text);
PLATFORM_CORE_EXPORT QString decode(const QByteArray &bytes);
// Decodes only text that is GBK throughout: otherwise no text, and
// *invalidAt (when given) is the offset of the first byte that starts no
// valid sequence, or of an incomplete one at the end.
PLATFORM_CORE_EXPORT std::optional<QString> decodeStrict(const QByteArray &bytes, qsizetype *invalidAt = nullptr);
// Length of text in GBK bytes: what a char/varchar column of a Chinese
// SQL Server counts.
PLATFORM_CORE_EXPORT int byteCount(const QString &text);

} // namespace Gbk
