/*
 * Hands out the version, which HQCOPY_VERSION must supply as a string literal.
 */
#include "buildversion.h"

namespace BuildVersion {

QString text()
{
    return QStringLiteral(HQCOPY_VERSION);
}

} // namespace BuildVersion
