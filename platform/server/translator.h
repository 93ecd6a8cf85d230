#pragma once

#include "lexer.h"
#include "sqltypes.h"
#include "translatorsession.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace Server::Internal {

// A possibly qualified object name: [database.][owner.]name.
struct ObjectName
{
    QString database; // empty: the current database
    QString name;
    QString schema;   // SQLite schema of the database
};

// Translates T-SQL statements and expressions into SQLite SQL on a token
// stream. Literals and delimited names pass through untouched; what cannot
// be translated fails with an EDatabaseError that names the construct.
class Translator
{
public:
    explicit Translator(TranslatorSession &d);

    // A query or data statement (SELECT, INSERT, UPDATE, DELETE, CREATE
    // VIEW, CREATE INDEX, DROP TABLE ...), significant tokens only.
    QString statement(const Tokens &sig);
    // CREATE TABLE name (...): column types, collations, length checks and
    // identity keys as the server keeps them.
    QString createTable(const Tokens &sig);
    // ALTER TABLE name ADD column definitions (one SQLite statement each).
    QStringList alterTable(const Tokens &sig);
    // A scalar expression.
    QString expression(const Tokens &sig);

    // When set, `alias.column` references are handed to it and replaced by
    // what it returns (used for the row alias of key expressions).
    std::function<QString(const QString &alias, const QString &column)> columnHook;

    // Reads [database.][owner.]name from sig at *i and advances *i.
    ObjectName objectName(const Tokens &sig, qsizetype *i) const;

private:
    // INSERT and UPDATE (also after WITH) with every value for a numeric,
    // bit or date-time column converted as the column's type stores it;
    // `at` is where the INSERT or UPDATE begins.
    Tokens convertStoredValues(const Tokens &sig);
    Tokens convertInserted(const Tokens &sig, qsizetype at);
    Tokens convertValuesRows(const Tokens &sig, qsizetype i, const QStringList &typeOf);
    Tokens convertUpdated(const Tokens &sig, qsizetype at);
    QHash<QString, QString> convertedColumns(const ObjectName &table, QStringList *order);
    // `query`: the statement is a SELECT, which reads sysproperties through
    // the temp schema.
    Tokens resolveNames(const Tokens &sig, bool query = false) const;
    void nameExpressionColumns(Tokens &t) const;
    void readDateLiterals(Tokens &t) const;
    QString translate(const Tokens &t, qsizetype from, qsizetype to);
    QString call(const QString &name, const Tokens &t, qsizetype open, qsizetype close);
    QString columnDefinition(const Tokens &t, const QString &table, const QStringList &tablePk, bool *identity);
    QString defaultExpression(const Tokens &t, const DeclaredType &type);
    QList<std::pair<qsizetype, qsizetype>> splitTopLevel(const Tokens &t, qsizetype from, qsizetype to,
                                                         const char *separator) const;

    TranslatorSession &d;
    int m_depth = 0; // nesting of translate() calls
};

// How deep parentheses, CASE and BEGIN ... END blocks, and statements inside
// IF and BEGIN, may nest: every recursion of the translator and the executor
// stays within it.
constexpr int kMaxNesting = 64;
// SQL Server's error for a statement nested too deeply, and its throw.
QString nestedTooDeeplyText();
[[noreturn]] void nestedTooDeeply();

// Counts one level of a recursion for as long as it lives; refuses the
// statement when the level is past kMaxNesting.
class NestingLevel
{
public:
    explicit NestingLevel(int &depth);
    ~NestingLevel() { --m_depth; }
    NestingLevel(const NestingLevel &) = delete;
    NestingLevel &operator=(const NestingLevel &) = delete;

private:
    int &m_depth;
};

// Index of the token closing the group opened at `open` ('(' or BEGIN/CASE);
// throws when there is none.
qsizetype matchingClose(const Tokens &sig, qsizetype open);
bool isBlockBegin(const Tokens &sig, qsizetype i);
// The SQL text of translated tokens.
QString emit(const Tokens &t, qsizetype from, qsizetype to);
[[noreturn]] void unsupported(const QString &construct, const QString &sql = {});
// A token carrying translated text as it is.
Token raw(const QString &text);
bool inSet(const Token &t, const QSet<QString> &set);
// The schema as SQLite names it: main, or the attached database's quoted name.
QString schemaSql(const QString &schema);
// The type of convert/cast or a column: words and arguments, lower case.
QString typeText(const Tokens &t, qsizetype from, qsizetype to);

} // namespace Server::Internal
