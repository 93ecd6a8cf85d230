#pragma once

#include <QByteArray>
#include <QList>
#include <QStringView>

#include <utility>

namespace Server::Internal {

// The names a statement gives, read from its SQLite text with the lexer:
// the tables it names with their schema ("znsys".t, main.t, s.t.column),
// the tables it names without one (after FROM, JOIN, INTO, UPDATE or a
// comma of a FROM list), and the common table expressions it defines.
// Literals and comments name nothing.
struct StatementNames
{
    QList<std::pair<QByteArray, QByteArray>> qualified; // schema, table, in UTF-8 as SQLite names them
    QList<QByteArray> bare;
    QList<QByteArray> commonTables;

    // Whether the statement names `table` in `schema` (any schema when it
    // is null), or defines a common table expression `table` (schema null).
    bool names(const char *schema, const char *table) const;
    // Whether the statement names the table `table` without a schema, and
    // defines no common table expression of that name.
    bool namesBare(const char *table) const;
};

StatementNames statementNames(QStringView sqliteText);

} // namespace Server::Internal
