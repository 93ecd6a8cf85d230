#pragma once

#include "capture_procedures_export.h"
#include "platform/core/sqllexer.h"

#include <QSet>
#include <QString>
#include <QStringList>

namespace Server {
struct TableColumn;
}

namespace Capture {

// What a key or join expression may use beside literals, numbers and
// alias.column: these operators and punctuation, and these words (lower
// case). db/mssql's procedures list the same.
CAPTURE_PROCEDURES_EXPORT const QSet<QString> &keyExpressionOperators();
CAPTURE_PROCEDURES_EXPORT const QSet<QString> &keyExpressionWords();

// What a key or join expression may hold: one expression over the columns
// of the table's rows (aliases), literals and functions.
struct ExpressionRules
{
    QString what;                        // "key expression", "key join"
    QStringList aliases;                 // the row aliases
    const QList<Server::TableColumn> &columns; // the table's columns
    QString table;
};

// Refuses anything in a key or join expression but one expression over the
// row aliases: every token must be an allowed ASCII word, an ASCII number,
// ASCII punctuation, a literal or `alias.column` naming a column of the
// table. Whatever else would make a trigger that SQLite accepts but that
// fails every later write of the table.
void validateExpression(const ExpressionRules &rules, const Sql::Tokens &tokens);

} // namespace Capture
