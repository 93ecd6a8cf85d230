#pragma once

#include <QByteArray>
#include <QList>
#include <QStringView>

#include <utility>

namespace Server::Internal {

// The names a statement gives, read from its SQLite text with the lexer:
// the tables it names with their schema ("znsys".t, main.t, s.t.column),
// and the common table expressions it defines. Literals and comments name
// nothing.
struct StatementNames
{
    QList<std::pair<QByteArray, QByteArray>> qualified; // schema, table, in UTF-8 as SQLite names them
    QList<QByteArray> commonTables;

    // Whether the statement names `table` in `schema` (any schema when it
    // is null), or defines a common table expression `table` (schema null).
    bool names(const char *schema, const char *table) const;
};

StatementNames statementNames(QStringView sqliteText);

} // namespace Server::Internal
