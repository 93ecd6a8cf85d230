#pragma once

#include "platform_core_export.h"

#include <QString>

// Transact-SQL's quoting, in one place for every layer that writes T-SQL:
// string literals, delimited names and the reserved words that need them.
namespace Tsql {

// A string literal: the text in apostrophes, every apostrophe inside
// doubled, so that no value can end the literal.
PLATFORM_CORE_EXPORT QString literal(const QString &text);
// The text with every apostrophe doubled, for a literal built in pieces.
PLATFORM_CORE_EXPORT QString doubledQuotes(const QString &text);
// A delimited name: [name], every ] inside doubled.
PLATFORM_CORE_EXPORT QString bracketed(const QString &name);
// A reserved keyword of Transact-SQL: a table or column of that name must
// be delimited, even after a dot.
PLATFORM_CORE_EXPORT bool isReservedWord(const QString &name);
// A regular identifier that is no reserved word: usable without brackets.
PLATFORM_CORE_EXPORT bool isRegularIdentifier(const QString &name);
// The name as it is when regular, else bracketed.
PLATFORM_CORE_EXPORT QString identifier(const QString &name);

} // namespace Tsql
