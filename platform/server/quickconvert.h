#pragma once

#include "sqltypes.h"

#include <sqlite3.h>

namespace Server::Internal {

// The paths of the server's SQL functions that a capture trigger takes on
// every changed row, on the UTF-8 bytes instead of through QString. Each
// gives exactly what the general path gives, or declines (false) and
// leaves the value to it.

// The declared type of convert()'s type text, from a small cache; valid
// until the next call.
const DeclaredType &cachedDeclaredType(sqlite3_value *typeArg);
// convert() to a character type of an integer, and of a date-time in the
// server's own form to style 121.
bool convertToTextQuickly(sqlite3_context *ctx, const DeclaredType &t, sqlite3_value *v, sqlite3_value *styleArg);
// replace() of ASCII text without letters in valid UTF-8 text.
bool replaceBytes(sqlite3_context *ctx, sqlite3_value **argv);
// hq_concat(text, ...): the texts joined, NULL when one is NULL.
void hqConcat(sqlite3_context *ctx, int argc, sqlite3_value **argv);

} // namespace Server::Internal
