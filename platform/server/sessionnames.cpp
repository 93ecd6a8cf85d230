#include "session_p.h"
#include "statementnames.h"

#include "platform/core/sqllexer.h"
#include "platform/core/sqlnames.h"

#include <QByteArray>

#include <algorithm>

#include <sqlite3.h>

// SQLite's authorizer on every connection: a bare table name resolves in
// the current database only, as on SQL Server, never in another database
// of the folder that happens to hold a table of that name.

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

namespace {

// The statement whose names SQLite is resolving: the one being prepared,
// or else the one being stepped, which SQLite prepares again when the
// schema changed since it was prepared (another connection's DDL). Null for
// the server's own queries of the schema. The statement being prepared is
// read once: the authorizer asks once per column read.
const StatementNames *resolvingNames(SessionPrivate *d, std::optional<StatementNames> *scratch)
{
    if (d->preparing) {
        if (!d->preparingNames)
            d->preparingNames = statementNames(QString::fromUtf8(*d->preparing));
        return &*d->preparingNames;
    }
    if (!d->stepping)
        return nullptr;
    *scratch = statementNames(QString::fromUtf8(sqlite3_sql(d->stepping)));
    return &**scratch;
}

// Whether the database `schema` (any, when it is null) holds `table`.
bool holdsTable(SessionPrivate *d, const char *schema, const char *table)
{
    return sqlite3_table_column_metadata(d->db, schema, table, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
           == SQLITE_OK;
}

// Whether an unqualified table name that SQLite does not say where it found
// (a table read for no column: count(*), EXISTS) is missing from the
// current database and temp but held by another database of the folder,
// and the statement neither names it with that database nor defines a
// common table expression of that name.
bool onlyInAnotherDatabase(SessionPrivate *d, const StatementNames &names, const char *table)
{
    const auto exists = [d, table](const char *schema) { return holdsTable(d, schema, table); };
    if (exists("main") || exists("temp") || !exists(nullptr))
        return false;
    return !names.names(nullptr, table) || names.namesBare(table);
}

// Whether the statement names without a schema a table that the current
// database and temp lack: SQLite finds it in another database, also when
// the statement names that database's table elsewhere.
bool bareNameFoundElsewhere(SessionPrivate *d, const StatementNames &names, const char *table)
{
    if (!names.namesBare(table))
        return false;
    const auto exists = [d, table](const char *schema) { return holdsTable(d, schema, table); };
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
    std::optional<StatementNames> scratch;
    const StatementNames *names = resolvingNames(d, &scratch);
    if (!names)
        return false;   // no statement of ours
    if (!database)
        return onlyInAnotherDatabase(d, *names, table);
    return !names->names(database, table) || bareNameFoundElsewhere(d, *names, table);
}

// Notes, while a statement is prepared, whether running it changes the
// schema or the attached databases, or may undo such a change.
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
            if (d->unresolvedTable.isEmpty())
                d->unresolvedTable = QString::fromUtf8(first);
            return SQLITE_DENY;
        }
        break;
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_PRAGMA:
    case SQLITE_ANALYZE:
    case SQLITE_REINDEX:
        break;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        if (first && qstricmp(first, "ROLLBACK") == 0) {
            d->authorizingInvalidation = true;
            d->authorizingOtherChange = true;
        }
        break;
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
        d->authorizingInvalidation = true;
        d->authorizedTriggerChanges.append(
            {action == SQLITE_CREATE_TRIGGER || action == SQLITE_CREATE_TEMP_TRIGGER, QByteArray(first), QByteArray(database)});
        break;
    default: // CREATE/DROP of every other kind, ALTER TABLE, ATTACH, DETACH, virtual tables
        d->authorizingInvalidation = true;
        d->authorizingOtherChange = true;
        break;
    }
    return SQLITE_OK;
}

} // namespace Server::Internal
