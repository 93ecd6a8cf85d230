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

bool isWord(const TokenView &t, std::initializer_list<const char *> words)
{
    return std::any_of(words.begin(), words.end(), [&t](const char *w) { return t.isWord(QLatin1StringView(w)); });
}

// A table's name without a schema at `i`: a name that neither follows nor
// precedes a '.', opens no call and is no keyword that may stand there.
bool isBareTableAt(const QList<TokenView> &t, qsizetype i)
{
    if (i >= t.size() || !t.at(i).isName())
        return false;
    if (t.at(i).kind == Token::Kind::Word && isWord(t.at(i), {"select", "set", "values", "default", "or", "only"}))
        return false;
    if (i > 0 && t.at(i - 1).isPunct(QLatin1StringView(".")))
        return false;
    return i + 1 == t.size() || !(t.at(i + 1).isPunct(QLatin1StringView(".")) || t.at(i + 1).isPunct(QLatin1StringView("(")));
}

// The words that end a FROM list at its depth.
bool endsFromList(const TokenView &t)
{
    return isWord(t, {"where", "group", "having", "order", "limit", "union", "except", "intersect", "window", "on",
                      "using", "returning", "values", "set", "select"});
}

// The tables that the statement names without a schema, where a table
// stands: after FROM, JOIN, INTO and UPDATE, and after a comma of a FROM
// list.
QList<QByteArray> bareTables(const QList<TokenView> &t)
{
    QList<QByteArray> names;
    QList<bool> inFromList{false}; // per depth of parentheses
    for (qsizetype i = 0; i < t.size(); ++i) {
        const TokenView &token = t.at(i);
        bool tableNext = false;
        if (token.isPunct(QLatin1StringView("("))) {
            inFromList.append(false);
        } else if (token.isPunct(QLatin1StringView(")"))) {
            if (inFromList.size() > 1)
                inFromList.removeLast();
        } else if (token.isWord(QLatin1StringView("from"))) {
            // IS [NOT] DISTINCT FROM compares two values.
            const bool comparison = i > 0 && t.at(i - 1).isWord(QLatin1StringView("distinct"));
            inFromList.last() = !comparison;
            tableNext = !comparison;
        } else if (isWord(token, {"join", "into", "update"})) {
            tableNext = true;
        } else if (token.isPunct(QLatin1StringView(","))) {
            tableNext = inFromList.last();
        } else if (endsFromList(token)) {
            inFromList.last() = false;
        }
        if (tableNext && isBareTableAt(t, i + 1))
            names.append(t.at(i + 1).name().toUtf8());
    }
    return names;
}

} // namespace

bool StatementNames::namesBare(const char *table) const
{
    const QUtf8StringView wanted(table);
    const auto same = [&wanted](const QByteArray &name) { return Sql::sameName(QUtf8StringView(name), wanted); };
    return std::any_of(bare.cbegin(), bare.cend(), same) && std::none_of(commonTables.cbegin(), commonTables.cend(), same);
}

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
    names.bare = bareTables(t);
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

// Whether the database `schema` (any, when it is null) holds `table`.
bool holdsTable(sqlite3 *db, const char *schema, const char *table)
{
    return sqlite3_table_column_metadata(db, schema, table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
           == SQLITE_OK;
}

// Whether an unqualified table name that SQLite does not say where it found
// (a table read for no column: count(*), EXISTS) is missing from the
// current database and temp but held by another database of the folder,
// and the statement neither names it with that database nor defines a
// common table expression of that name.
bool onlyInAnotherDatabase(sqlite3 *db, const StatementNames &names, const char *table)
{
    const auto exists = [db, table](const char *schema) { return holdsTable(db, schema, table); };
    if (exists("main") || exists("temp") || !exists(nullptr))
        return false;
    return !names.names(nullptr, table) || names.namesBare(table);
}

// Whether the statement names without a schema a table that the current
// database and temp lack: SQLite finds it in another database, also when
// the statement names that database's table elsewhere.
bool bareNameFoundElsewhere(sqlite3 *db, const StatementNames &names, const char *table)
{
    if (!names.namesBare(table))
        return false;
    const auto exists = [db, table](const char *schema) { return holdsTable(db, schema, table); };
    return !exists("main") && !exists("temp");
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
    return !names->names(database, table) || bareNameFoundElsewhere(d->handle(), *names, table);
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
