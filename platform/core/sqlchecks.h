#pragma once

#include "platform_core_export.h"

#include <QString>

// Checks of SQL text that a user writes and a program then places inside
// its own statements, made on the tokens of the one lexer: a check reads the
// text as the server will.
namespace Sql {

// Throws Exception unless `condition` (a published table's row condition)
// is one boolean expression over the table's columns: no statement
// separator, comment, variable, parameter marker, unbalanced parenthesis or
// statement word (select, exec, ...) outside literals and delimited names.
// The delivery agent places it inside "case when (...) then 1 else 0 end".
PLATFORM_CORE_EXPORT void checkRowCondition(const QString &table, const QString &condition);

} // namespace Sql
