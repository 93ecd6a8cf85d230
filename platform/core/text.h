#pragma once

#include "platform_core_export.h"

#include <QString>

// Text helpers with the family's rules.
namespace Text {

// Blanks and control characters (everything up to U+0020) count as blank;
// other white space such as the ideographic space does not.
inline bool isBlank(QChar c)
{
    return c.unicode() <= u' ';
}

// The text without leading and trailing blanks (as isBlank defines them).
PLATFORM_CORE_EXPORT QString trim(const QString &text);

// ASCII letters only change case; every other character stays as it is.
PLATFORM_CORE_EXPORT QString asciiUpper(const QString &text);
PLATFORM_CORE_EXPORT QString asciiLower(const QString &text);

} // namespace Text
