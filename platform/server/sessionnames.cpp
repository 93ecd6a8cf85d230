#include "session_p.h"
#include "statementnames.h"

#include "platform/core/sqllexer.h"
#include "platform/core/sqlnames.h"

#include <QByteArray>

#include <algorithm>
#include <utility>

#include <sqlite3.h>

// SQLite's authorizer on every connection has one job, the name rule: a
// bare table name resolves in the current database only, as on SQL Server,
// never in another database of the folder that happens to hold a table of
// that name. What it reads are the names of the translated statement.

namespace Server::Internal {

namespace {

using Sql::Token;
using Sql::TokenView;

// The significant tokens of a SQLite text.
QList<TokenView> significantTokens(QStringView text)
{
    QList<TokenView> tokens;
    Sql::Lexer lexer(text, Sql::Dialect::Sqlite);
    for (TokenView t = lexer.nextSignificant(); t.kind != Token::Kind::End; t = lexer.nextSignificant())
        tokens.append(t);
    return tokens;
}

// Past a parenthesised group whose "(" is at `open`.
qsizetype pastGroup(const QList<TokenView> &t, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < t.size(); ++i) {
        if (t.at(i).isPunct(QLatin1StringView("(")))
            ++depth;
        else if (t.at(i).isPunct(QLatin1StringView(")")) && --depth == 0)
            return i + 1;
    }
    return t.size();
}

// The common table expressions that a WITH at `with` defines:
// name [(columns)] AS [NOT] [MATERIALIZED] (select), one after another.
void readCommonTables(const QList<TokenView> &t, qsizetype with, QList<QByteArray> *names)
{
    qsizetype i = with + 1;
    if (i < t.size() && t.at(i).isWord(QLatin1StringView("recursive")))
        ++i;
    while (i < t.size() && t.at(i).isName()) {
        names->append(t.at(i).name().toUtf8());
        ++i;
        if (i < t.size() && t.at(i).isPunct(QLatin1StringView("(")))
            i = pastGroup(t, i);
        if (i >= t.size() || !t.at(i).isWord(QLatin1StringView("as")))
            return;
        ++i;
        while (i < t.size() && (t.at(i).isWord(QLatin1StringView("not")) || t.at(i).isWord(QLatin1StringView("materialized"))))
            ++i;
        if (i >= t.size() || !t.at(i).isPunct(QLatin1StringView("(")))
            return;
        i = pastGroup(t, i);
        if (i >= t.size() || !t.at(i).isPunct(QLatin1StringView(",")))
            return;
        ++i;
    }
}

} // namespace

bool StatementNames::names(const char *schema, const char *table) const
{
    const QUtf8StringView wanted(table);
    for (const auto &[s, t] : qualified) {
        if ((!schema || Sql::sameName(QUtf8StringView(s), QUtf8StringView(schema))) && Sql::sameName(QUtf8StringView(t), wanted))
            return true;
    }
    if (schema)
        return false;
    return std::any_of(commonTables.cbegin(), commonTables.cend(),
                       [&wanted](const QByteArray &name) { return Sql::sameName(QUtf8StringView(name), wanted); });
}

StatementNames statementNames(QStringView sqliteText)
{
    StatementNames names;
    const QList<TokenView> t = significantTokens(sqliteText);
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i).isWord(QLatin1StringView("with")))
            readCommonTables(t, i, &names.commonTables);
        else if (i + 2 < t.size() && t.at(i).isName() && t.at(i + 1).isPunct(QLatin1StringView(".")) && t.at(i + 2).isName())
            names.qualified.append({t.at(i).name().toUtf8(), t.at(i + 2).name().toUtf8()});
    }
    return names;
}

NameRule::Resolving::Resolving(NameRule &rule, const QByteArray &utf8) : m_rule(rule), m_outer(std::exchange(rule.m_state, {}))
{
    m_rule.m_state.preparing = &utf8;
    m_rule.m_refused.clear();
}

NameRule::Resolving::Resolving(NameRule &rule, sqlite3_stmt *stmt) : m_rule(rule), m_outer(std::exchange(rule.m_state, {}))
{
    m_rule.m_state.stepping = stmt;
}

NameRule::Resolving::~Resolving()
{
    m_rule.m_state = std::move(m_outer);
}

const StatementNames *NameRule::resolving()
{
    if (!m_state.names) {
        if (m_state.preparing)
            m_state.names = statementNames(QString::fromUtf8(*m_state.preparing));
        else if (m_state.stepping)
            m_state.names = statementNames(QString::fromUtf8(sqlite3_sql(m_state.stepping)));
        else
            return nullptr;
    }
    return &*m_state.names;
}

void NameRule::refuse(const char *table)
{
    if (m_refused.isEmpty())
        m_refused = QString::fromUtf8(table);
}

QString NameRule::takeRefused()
{
    return std::exchange(m_refused, {});
}

namespace {

// Whether an unqualified table name that SQLite does not say where it found
// (a table read for no column: count(*), EXISTS) is missing from the
// current database and temp but held by another database of the folder,
// and the statement neither names it with that database nor defines a
// common table expression of that name.
bool onlyInAnotherDatabase(sqlite3 *db, const StatementNames &names, const char *table)
{
    const auto exists = [db, table](const char *schema) {
        return sqlite3_table_column_metadata(db, schema, table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
               == SQLITE_OK;
    };
    if (exists("main") || exists("temp") || !exists(nullptr))
        return false;
    return !names.names(nullptr, table);
}

// A table that SQLite found in another attached database although the
// statement did not name that database.
bool foundElsewhere(SessionPrivate *d, const char *table, const char *column, const char *database, const char *trigger)
{
    if (trigger || !table || qstrncmp(table, "sqlite_", 7) == 0)
        return false;   // a trigger's or view's own body, or the schema table
    if (database && (qstrcmp(database, "main") == 0 || qstrcmp(database, "temp") == 0))
        return false;
    if (!database && !(column && !*column))
        return false;
    const StatementNames *names = d->nameRule().resolving();
    if (!names)
        return false;   // no statement of ours
    if (!database)
        return onlyInAnotherDatabase(d->handle(), *names, table);
    return !names->names(database, table);
}

} // namespace

int authorizeNames(void *arg, int action, const char *first, const char *second, const char *database, const char *trigger)
{
    auto *d = static_cast<SessionPrivate *>(arg);
    switch (action) {
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (foundElsewhere(d, first, action == SQLITE_READ ? second : nullptr, database, trigger)) {
            d->nameRule().refuse(first);
            return SQLITE_DENY;
        }
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

} // namespace Server::Internal
