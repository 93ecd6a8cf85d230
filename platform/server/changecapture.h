#pragma once

#include "platform_server_export.h"

#include <QSet>
#include <QString>

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// Drops the change-capture trigger `name` of a schema: the SQLite triggers
// name$ins, name$upd and name$del it consists of, or a plain trigger of
// that name. Returns false when there was none.
bool dropCaptureTrigger(SessionPrivate &d, const QString &schema, const QString &name);

// What a key or join expression may use beside literals, numbers and
// alias.column: these operators and punctuation, and these words (lower
// case). db/mssql's procedures list the same.
PLATFORM_SERVER_EXPORT const QSet<QString> &keyExpressionOperators();
PLATFORM_SERVER_EXPORT const QSet<QString> &keyExpressionWords();

// T-SQL definitions of the server's own tables, also used by the db/ scripts.
QString changeTableDefinition(const QString &qualifiedName);
QString logTableDefinition(const QString &qualifiedName);

} // namespace Server::Internal
