#pragma once

#include "platform/core/sqllexer.h"

// The server reads T-SQL with the one lexer of platform/core.
namespace Server::Internal {

using Sql::joinTokens;
using Sql::quoteName;
using Sql::quoteString;
using Sql::significant;
using Sql::Token;
using Sql::Tokens;
using Sql::tokenize;

} // namespace Server::Internal
