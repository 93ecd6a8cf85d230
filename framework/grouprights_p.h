#pragma once

#include <QString>

namespace FrameworkInternal {

// Whether the current user's group has the additional right `right` (a row
// of group_other_power). Read afresh at each call; a failing query raises.
bool groupHasRight(const QString &right);

} // namespace FrameworkInternal
