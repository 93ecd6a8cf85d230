#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

struct sqlite3_stmt;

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

// The statement whose names SQLite is resolving, for the authorizer's name
// rule: the one being prepared, or else the one being stepped, which SQLite
// prepares again inside the step when the schema changed since it was
// prepared. Each is read once for as long as it is being resolved (the
// authorizer asks once per column read); the server's own queries of the
// schema are neither.
class NameRule
{
    struct State
    {
        const QByteArray *preparing = nullptr;
        sqlite3_stmt *stepping = nullptr;
        std::optional<StatementNames> names;
    };

public:
    // While it lives, SQLite prepares `utf8`, or steps `stmt` (and may
    // prepare it again); the statement resolved before is resolved again
    // afterwards.
    class Resolving
    {
    public:
        Resolving(NameRule &rule, const QByteArray &utf8);
        Resolving(NameRule &rule, sqlite3_stmt *stmt);
        ~Resolving();
        Resolving(const Resolving &) = delete;
        Resolving &operator=(const Resolving &) = delete;

    private:
        NameRule &m_rule;
        State m_outer;
    };

    // The names of the statement being resolved; null for none of ours.
    const StatementNames *resolving();
    // Notes a table the statement names unqualified that only another
    // database holds: the first one is what the statement fails with.
    void refuse(const char *table);
    // The table refused since last asked, and forgets it; empty for none.
    QString takeRefused();

private:
    State m_state;
    QString m_refused;
};

} // namespace Server::Internal
