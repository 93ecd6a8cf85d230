#include "changecapture.h"

#include "platform/core/sqlnames.h"
#include "platform/core/tsql.h"

#include "agentmark.h"
#include "builtins.h"
#include "helpindex.h"
#include "lexer.h"
#include "session_p.h"
#include "sqltypes.h"
#include "translator.h"

#include "platform/core/exception.h"

#include <QSet>

#include <algorithm>

namespace Server::Internal {

namespace {

enum class Variant {
    Plain,       // every update: 'U' (and 'D' of the old key when the key changes)
    Stock,       // bmstock: as Plain, but updates that change no value are not recorded
    StockDetail, // stock_detail: every update as 'D' of the old key and 'I' of the new one
};

struct Column
{
    QString name;
    DeclaredType type;
};

// The T-SQL name of a server table in the call's database.
QString tsqlName(const ProcedureCall &call, const char *table)
{
    return Tsql::bracketed(call.database) + QStringLiteral(".dbo.") + QLatin1String(table);
}

void ensureTable(SessionPrivate &d, const QString &schema, const QString &table, const QString &definition)
{
    // The schema's table of names answers without reading the schema table
    // (names compare without the case of ASCII letters, as NOCASE does).
    if (!d.scalar(QStringLiteral("SELECT 1 FROM pragma_table_list(?1) WHERE schema = ?2 COLLATE NOCASE AND type IN ('table', 'virtual', 'shadow')"),
                  {table, schema})
             .isNull())
        return;
    Translator tr(d);
    d.exec(tr.createTable(significant(tokenize(definition))));
}

// What a key or join expression may hold: one expression over the columns
// of the table's rows (aliases), literals and the functions below.
struct ExpressionRules
{
    QString what;          // "key expression", "key join"
    QStringList aliases;   // the row aliases
    QList<Column> columns; // the table's columns
    QString table;

    [[noreturn]] void refuse(const QString &text) const
    {
        throw EDatabaseError(QStringLiteral("The %1 may not use '%2'; it may use only %3.<column>, literals and functions.")
                                 .arg(what, text, aliases.join(QLatin1String("/"))));
    }
    bool isAlias(const Token &t) const { return t.isName() && Sql::containsName(aliases, t.name()); }
    bool isColumn(const Token &t) const
    {
        return t.isName() && std::any_of(columns.cbegin(), columns.cend(), [&](const Column &c) {
                   return Sql::sameName(c.name, t.name());
               });
    }
};

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
}

bool isExpressionPunct(const Token &t)
{
    return t.kind == Token::Kind::Punct && keyExpressionOperators().contains(t.text);
}

bool isExpressionWord(const Token &t)
{
    return t.kind == Token::Kind::Word && keyExpressionWords().contains(t.text.toLower());
}

// Checks `alias.column` at sig[i]; returns the index after it.
qsizetype checkColumnReference(const ExpressionRules &rules, const Tokens &sig, qsizetype i)
{
    const Token &alias = sig.at(i);
    if (!rules.isAlias(alias))
        rules.refuse(alias.text);
    if (i + 2 >= sig.size() || !sig.at(i + 2).isName())
        rules.refuse(alias.text + u'.' + (i + 2 < sig.size() ? sig.at(i + 2).text : QString()));
    const Token &column = sig.at(i + 2);
    if (!rules.isColumn(column))
        throw EDatabaseError(QStringLiteral("Invalid column name '%1' (table '%2').").arg(column.name(), rules.table));
    if (i + 3 < sig.size() && sig.at(i + 3).isPunct("."))
        rules.refuse(alias.text + u'.' + column.text + u'.');
    return i + 3;
}

// Refuses anything in a key or join expression but one expression over the
// row aliases: every token must be an allowed ASCII word, an ASCII number,
// ASCII punctuation, a literal or `alias.column` naming a column of the
// table. Whatever else would make a trigger that SQLite accepts but that
// fails every later write of the table.
void validateExpression(const ExpressionRules &rules, const Tokens &tokens)
{
    for (const Token &t : tokens) {
        if (t.isSpace() && (t.text.startsWith(QLatin1String("--")) || t.text.startsWith(QLatin1String("/*"))))
            throw EDatabaseError(QStringLiteral("The %1 may not contain comments.").arg(rules.what));
        if (t.isPunct(";"))
            throw EDatabaseError(QStringLiteral("The %1 must be a single expression.").arg(rules.what));
        if (t.kind == Token::Kind::Param)
            throw EDatabaseError(QStringLiteral("The %1 may not contain parameter markers.").arg(rules.what));
    }
    const Tokens sig = significant(tokens);
    for (qsizetype i = 0; i < sig.size();) {
        const Token &t = sig.at(i);
        if (t.isName() && i + 1 < sig.size() && sig.at(i + 1).isPunct(".")) {
            i = checkColumnReference(rules, sig, i);
            continue;
        }
        const bool fits = t.isLiteral() || isExpressionWord(t) || isExpressionPunct(t)
                          || (t.kind == Token::Kind::Number && isAscii(t.text));
        if (!fits)
            rules.refuse(t.text);
        ++i;
    }
}

// Translates an expression whose aliases stand for rows of the table. A
// date-time column is marked as one (hq_asdate) so that a conversion
// without a style writes it as a date-time; markDates false leaves the
// mark out where nothing reads it.
QString rowExpression(SessionPrivate &d, const Tokens &tokens, const QStringList &aliases, const QList<Column> &columns,
                      const QString &table, const QString &row, bool markDates = true)
{
    Translator tr(d);
    tr.columnHook = [&](const QString &alias, const QString &name) -> QString {
        if (!Sql::containsName(aliases, alias))
            throw EDatabaseError(QStringLiteral("Unknown row alias '%1'.").arg(alias));
        for (const Column &c : columns) {
            if (!Sql::sameName(c.name, name))
                continue;
            const QString ref = row + u'.' + quoteName(c.name);
            if (c.type.family == Family::DateTime)
                return markDates ? QStringLiteral("hq_asdate(") + ref + u')' : ref;
            if (c.type.base == QLatin1String("money") || c.type.base == QLatin1String("smallmoney"))
                return QStringLiteral("hq_asmoney(") + ref + u')';
            return ref;
        }
        throw EDatabaseError(QStringLiteral("Invalid column name '%1' (table '%2').").arg(name, table));
    };
    return tr.expression(significant(tokens));
}

// Whether the tokens are one call `name ( ... )`, its parentheses closing
// at the last token.
bool isWholeCall(const Tokens &term, const char *name)
{
    if (term.size() < 3 || !term.first().isWord(name) || !term.at(1).isPunct("(") || !term.last().isPunct(")"))
        return false;
    int depth = 0;
    for (qsizetype i = 1; i < term.size(); ++i) {
        if (term.at(i).isPunct("("))
            ++depth;
        else if (term.at(i).isPunct(")") && --depth == 0)
            return i == term.size() - 1;
    }
    return false;
}

// A term whose value is always a text or NULL: a string literal, a
// conversion to a character type, a replace().
bool isTextTerm(const Tokens &term)
{
    if (term.size() == 1)
        return term.first().isLiteral();
    if (isWholeCall(term, "replace"))
        return true;
    if (!isWholeCall(term, "convert"))
        return false;
    const Token &type = term.at(2);
    return type.isWord("varchar") || type.isWord("char") || type.isWord("nvarchar") || type.isWord("nchar");
}

// The terms of a '+' chain at the outermost level; empty when the
// expression is anything else or a term is no text.
QList<Tokens> textTerms(const Tokens &sig)
{
    QList<Tokens> terms(1);
    int depth = 0;
    for (const Token &t : sig) {
        if (t.isPunct("("))
            ++depth;
        else if (t.isPunct(")"))
            --depth;
        if (depth == 0 && t.isPunct("+"))
            terms.append(Tokens());
        else
            terms.last().append(t);
    }
    if (terms.size() < 2 || !std::all_of(terms.cbegin(), terms.cend(), isTextTerm))
        return {};
    return terms;
}

// The arguments of a whole call `name ( a , b , ... )`, split at its
// outermost commas.
QList<Tokens> callArguments(const Tokens &call)
{
    QList<Tokens> args(1);
    int depth = 0;
    for (qsizetype i = 2; i + 1 < call.size(); ++i) {
        const Token &t = call.at(i);
        if (t.isPunct("("))
            ++depth;
        else if (t.isPunct(")"))
            --depth;
        if (depth == 0 && t.isPunct(","))
            args.append(Tokens());
        else
            args.last().append(t);
    }
    return args;
}

// Whether a term is convert(type, alias.column, style) with a number for
// the style: a conversion with a style reads a text as a date-time whether
// or not it is marked as one, so the column needs no mark.
bool convertsColumnWithStyle(const Tokens &term)
{
    if (!isWholeCall(term, "convert"))
        return false;
    const QList<Tokens> args = callArguments(term);
    if (args.size() != 3)
        return false;
    const Tokens &value = args.at(1);
    const Tokens &style = args.at(2);
    return value.size() == 3 && value.at(0).isName() && value.at(1).isPunct(".") && value.at(2).isName()
           && style.size() == 1 && style.first().kind == Token::Kind::Number;
}

// The key expression of a trigger. A chain of texts joined with '+' (the
// shape the copy window sends) is joined in one call per row instead of
// one per '+'; it means the same, as every term is a text or NULL.
// Literals that stand side by side are joined once, here, rather than on
// every row.
QString keyExpression(SessionPrivate &d, const Tokens &tokens, const QList<Column> &columns, const QString &table,
                      const QString &row)
{
    const QStringList aliases{QStringLiteral("m")};
    const QList<Tokens> terms = textTerms(significant(tokens));
    if (terms.isEmpty())
        return rowExpression(d, tokens, aliases, columns, table, row);
    QStringList parts;
    QString literals;     // the values of the literals read since the last other term
    bool inLiterals = false;
    auto endLiterals = [&] {
        if (inLiterals)
            parts << quoteString(literals);
        literals.clear();
        inLiterals = false;
    };
    for (const Tokens &term : terms) {
        const QString part = rowExpression(d, term, aliases, columns, table, row, !convertsColumnWithStyle(term));
        if (term.size() == 1 && term.first().isLiteral() && part == quoteString(term.first().stringValue())) {
            literals += term.first().stringValue();
            inLiterals = true;
            continue;
        }
        endLiterals();
        parts << part;
    }
    endLiterals();
    if (parts.size() == 1) // literals only: the one text they make
        return parts.first();
    return QStringLiteral("hq_concat(") + parts.join(QLatin1String(", ")) + u')';
}

void createTrigger(ProcedureCall &call, Variant variant)
{
    if (call.args.size() != 4)
        throw EDatabaseError(QStringLiteral("Procedure cp_create_trigger expects 4 arguments (table, keys, join, key "
                                            "expression), %1 given.")
                                 .arg(call.args.size()));
    SessionPrivate &d = call.session.internals();
    const QString schema = call.schema;
    const QString s = schemaSql(schema);
    const QString requested = call.args.at(0).toString();
    const QString table = d.scalar(QStringLiteral("SELECT name FROM temp.%1 WHERE name = ? AND type = 'U'")
                                       .arg(quoteName(QLatin1String("sysobjects$") + schema.toLower())),
                                   {requested})
                              .toString();
    if (table.isEmpty())
        throw EDatabaseError(QStringLiteral("Table '%1' does not exist in database '%2'.").arg(requested, call.database));
    QList<Column> columns;
    BatchResult info;
    int next = 0;
    d.runNative(QStringLiteral("SELECT name, type FROM pragma_table_info(?, ?)"), {table, schema}, &next, &info);
    for (int r = 0; r < info.resultSets.first().rowCount(); ++r)
        columns.append({info.resultSets.first().value(r, 0).toString(),
                        declaredType(info.resultSets.first().value(r, 1).toString())});
    auto columnNamed = [&](const QString &name) -> const Column * {
        for (const Column &c : columns) {
            if (Sql::sameName(c.name, name))
                return &c;
        }
        return nullptr;
    };
    QStringList keys;
    for (const QString &key : Sql::splitKeyList(call.args.at(1).toString())) {
        const Column *c = columnNamed(key);
        if (key.isEmpty())
            throw EDatabaseError(QStringLiteral("The key list of table '%1' holds an empty column name.").arg(table));
        if (!c)
            throw EDatabaseError(QStringLiteral("Key column '%1' is not a column of table '%2'.").arg(key, table));
        keys << c->name;
    }
    if (keys.isEmpty())
        throw EDatabaseError(QStringLiteral("The key list of table '%1' names no column.").arg(table));
    const Tokens join = tokenize(call.args.at(2).toString());
    validateExpression({QStringLiteral("key join"), {QStringLiteral("a"), QStringLiteral("b")}, columns, table}, join);
    rowExpression(d, join, {QStringLiteral("a"), QStringLiteral("b")}, columns, table, QStringLiteral("NEW"));
    const Tokens where = tokenize(call.args.at(3).toString());
    if (significant(where).isEmpty())
        throw EDatabaseError(QStringLiteral("The key expression of table '%1' is empty.").arg(table));
    validateExpression({QStringLiteral("key expression"), {QStringLiteral("m")}, columns, table}, where);
    const QString newKey = keyExpression(d, where, columns, table, QStringLiteral("NEW"));
    const QString oldKey = keyExpression(d, where, columns, table, QStringLiteral("OLD"));

    QStringList sameKey;
    for (const QString &k : keys)
        sameKey << QStringLiteral("OLD.%1 IS NEW.%1").arg(quoteName(k));
    QStringList sameRow;
    for (const Column &c : columns) {
        sameRow << QStringLiteral("OLD.%1 IS NEW.%1").arg(quoteName(c.name))
                       + (c.type.family == Family::String ? QLatin1String(" COLLATE BINARY") : QLatin1String());
    }
    const QString name = QLatin1String("tr_") + table;
    const QString literal = quoteString(table);
    auto record = [&](const char *op, const QString &key) {
        return QStringLiteral("INSERT INTO sys_change (tablename, operation, keywhere, change_time) VALUES (%1, '%2', %3, "
                              "hq_getdate());")
            .arg(literal, QLatin1String(op), key);
    };
    QString update;
    // A connection marked as the delivery agent's (SET CONTEXT_INFO 0x485153594e43...,
    // "HQSYNC") writes what another site captured: recording it again would echo it back.
    const QString capturing = QLatin1String(" WHEN ") + agentMarkCondition();
    QString when = capturing;
    switch (variant) {
    case Variant::Stock:
        when += QStringLiteral(" AND NOT (") + sameRow.join(QLatin1String(" AND ")) + u')';
        Q_FALLTHROUGH();
    case Variant::Plain:
        update = QStringLiteral("INSERT INTO sys_change (tablename, operation, keywhere, change_time) SELECT %1, 'D', %2, "
                                "hq_getdate() WHERE NOT (%3); ")
                     .arg(literal, oldKey, sameKey.join(QLatin1String(" AND ")))
                 + record("U", newKey);
        break;
    case Variant::StockDetail:
        update = record("D", oldKey) + u' ' + record("I", newKey);
        break;
    }
    const QString on = QStringLiteral(" ON ") + quoteName(table);
    const QStringList statements = {
        QStringLiteral("CREATE TRIGGER %1.%2 AFTER INSERT").arg(s, quoteName(name + QLatin1String("$ins"))) + on + capturing
            + QLatin1String(" BEGIN ") + record("I", newKey) + QLatin1String(" END"),
        QStringLiteral("CREATE TRIGGER %1.%2 AFTER UPDATE").arg(s, quoteName(name + QLatin1String("$upd"))) + on + when
            + QLatin1String(" BEGIN ") + update + QLatin1String(" END"),
        QStringLiteral("CREATE TRIGGER %1.%2 AFTER DELETE").arg(s, quoteName(name + QLatin1String("$del"))) + on + capturing
            + QLatin1String(" BEGIN ") + record("D", oldKey) + QLatin1String(" END"),
    };
    // All or nothing, inside or outside the caller's transaction. On its own
    // it is a write transaction that takes the write lock first: it reads
    // the schema before it writes, and SQLite would fail that upgrade at once
    // instead of waiting for another connection's lock.
    const bool own = !call.session.inTransaction();
    d.exec(own ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT hq_create_trigger"));
    try {
        ensureTable(d, schema, QStringLiteral("sys_change"), changeTableDefinition(tsqlName(call, "sys_change")));
        dropCaptureTrigger(d, schema, name);
        for (const QString &sql : statements)
            d.exec(sql);
        d.exec(own ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE hq_create_trigger"));
    } catch (...) {
        if (own) {
            d.exec(QStringLiteral("ROLLBACK"));
        } else {
            d.exec(QStringLiteral("ROLLBACK TO hq_create_trigger"));
            d.exec(QStringLiteral("RELEASE hq_create_trigger"));
        }
        throw;
    }
}

void systemLog(ProcedureCall &call)
{
    if (call.args.size() != 5)
        throw EDatabaseError(QStringLiteral("Procedure cp_system_log expects 5 arguments (user code, user name, "
                                            "caption, action, computer), %1 given.")
                                 .arg(call.args.size()));
    SessionPrivate &d = call.session.internals();
    ensureTable(d, call.schema, QStringLiteral("sys_log"), logTableDefinition(tsqlName(call, "sys_log")));
    QVariantList values;
    for (const QVariant &v : call.args)
        values << (v.isNull() ? QVariant() : QVariant(v.toString()));
    d.exec(QStringLiteral("INSERT INTO %1.sys_log (usercode, username, caption, action, computer, log_time) "
                          "VALUES (?, ?, ?, ?, ?, hq_getdate())")
               .arg(schemaSql(call.schema)),
           values);
    call.result.rowsAffected = 1;
}

} // namespace

const QSet<QString> &keyExpressionOperators()
{
    // ';' and '?' are refused with messages of their own.
    static const QSet<QString> operators = {
        QStringLiteral("("), QStringLiteral(")"), QStringLiteral(","), QStringLiteral("+"), QStringLiteral("-"),
        QStringLiteral("*"), QStringLiteral("/"), QStringLiteral("%"), QStringLiteral("="), QStringLiteral("<"),
        QStringLiteral(">"), QStringLiteral("<>"), QStringLiteral("!="), QStringLiteral(">="), QStringLiteral("<="),
        QStringLiteral("!<"), QStringLiteral("!>")};
    return operators;
}

const QSet<QString> &keyExpressionWords()
{
    static const QSet<QString> words = {
        QStringLiteral("convert"), QStringLiteral("cast"), QStringLiteral("replace"), QStringLiteral("isnull"),
        QStringLiteral("ltrim"), QStringLiteral("rtrim"), QStringLiteral("upper"), QStringLiteral("lower"),
        QStringLiteral("substring"), QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("len"),
        QStringLiteral("varchar"), QStringLiteral("char"), QStringLiteral("nvarchar"), QStringLiteral("nchar"),
        QStringLiteral("int"), QStringLiteral("bigint"), QStringLiteral("smallint"), QStringLiteral("tinyint"),
        QStringLiteral("datetime"), QStringLiteral("decimal"), QStringLiteral("numeric"), QStringLiteral("max"),
        QStringLiteral("as"), QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("not"),
        QStringLiteral("is"), QStringLiteral("null"), QStringLiteral("case"), QStringLiteral("when"),
        QStringLiteral("then"), QStringLiteral("else"), QStringLiteral("end"), QStringLiteral("like"),
        QStringLiteral("in"), QStringLiteral("between")};
    return words;
}

bool dropCaptureTrigger(SessionPrivate &d, const QString &schema, const QString &name)
{
    const QString s = schemaSql(schema);
    // SQLite finds a trigger by name in its schema, folding ASCII letters,
    // without reading sqlite_master; only a drop that finds one changes the
    // schema.
    const quint64 generation = d.schemaGeneration;
    for (const char *suffix : {"", "$ins", "$upd", "$del"})
        d.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1.%2").arg(s, quoteName(name + QLatin1String(suffix))));
    return d.schemaGeneration != generation;
}

QString changeTableDefinition(const QString &qualifiedName)
{
    return QStringLiteral("create table %1 (id int identity(1,1) not null primary key, tablename varchar(128) not null, "
                          "operation char(1) not null, keywhere varchar(2000) null, change_time datetime not null)")
        .arg(qualifiedName);
}

QString logTableDefinition(const QString &qualifiedName)
{
    return QStringLiteral("create table %1 (id int identity(1,1) not null primary key, usercode varchar(20) null, "
                          "username varchar(50) null, caption varchar(100) null, action varchar(50) null, "
                          "computer varchar(50) null, log_time datetime not null)")
        .arg(qualifiedName);
}

void registerBuiltins(const std::function<void(const QString &, Procedure)> &add)
{
    add(QStringLiteral("cp_system_log"), systemLog);
    add(QStringLiteral("cp_create_trigger"), [](ProcedureCall &c) { createTrigger(c, Variant::Plain); });
    add(QStringLiteral("cp_create_trigger_bmstock"), [](ProcedureCall &c) { createTrigger(c, Variant::Stock); });
    add(QStringLiteral("cp_create_trigger_stock_detail"), [](ProcedureCall &c) { createTrigger(c, Variant::StockDetail); });
    add(QStringLiteral("sp_helpindex"), helpIndex);
}

} // namespace Server::Internal
