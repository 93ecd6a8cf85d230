#pragma once

#include "hqsync_export.h"

#include <QString>

namespace Sync {


// Throws Exception unless `condition` (a published table's row condition)
// is one boolean expression over the table's columns: no statement
// separator, comment, variable, parameter marker, unbalanced parenthesis or
// statement word (select, exec, ...) outside string literals. The agent
// places it inside "case when (...) then 1 else 0 end".
HQSYNC_EXPORT void checkRowCondition(const QString &table, const QString &condition);

} // namespace Sync
