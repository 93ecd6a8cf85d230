#pragma once

#include "lexer.h"

#include <QVariantList>

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// CREATE LOGIN, ALTER LOGIN and DROP LOGIN (sig: the statement's tokens
// without blanks). A password is a string literal or a parameter marker,
// which takes params[*next] and advances it.
void runLoginStatement(SessionPrivate &d, const Tokens &sig, const QVariantList &params, int *next);
bool isLoginStatement(const Tokens &sig);
// The batch's text with every string literal that follows PASSWORD or
// OLD_PASSWORD replaced by '******', for traces and error reports.
QString withoutPasswords(const QString &batch);

} // namespace Server::Internal
