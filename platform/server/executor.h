#pragma once

#include "lexer.h"

#include "platform/core/resultset.h"

#include <QVariantList>

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// Splits a batch at GO lines and then into statements: at semicolons, after
// a closed BEGIN ... END block, and before a word that starts a new
// statement; never inside a literal, a parenthesis or a BEGIN/CASE ... END.
// Each statement keeps its blanks; empty statements are dropped.
QList<Tokens> splitStatements(const QString &batch);
QList<Tokens> splitStatements(const Tokens &tokens);

// Runs every statement of a batch.
void executeBatch(SessionPrivate &d, const QString &batch, const QVariantList &params, BatchResult &result);

} // namespace Server::Internal
