#include "proceduresession.h"

#include "objectlist.h"
#include "session_p.h"
#include "sqltypes.h"
#include "translator.h"
#include "triggerswitch.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"

#include <sqlite3.h>

#include <algorithm>

namespace Server {

using namespace Internal;

namespace {

struct Column
{
    QString name;
    DeclaredType type;
};

QList<Column> columnsOf(const QList<TableColumn> &table)
{
    QList<Column> columns;
    columns.reserve(table.size());
    for (const TableColumn &c : table)
        columns.append({c.name, declaredType(c.type)});
    return columns;
}

// Translates an expression whose aliases stand for rows of the table. A
// date-time column is marked as one (hq_asdate) so that a conversion
// without a style writes it as a date-time; markDates false leaves the
// mark out where nothing reads it.
QString translateRow(SessionPrivate &d, const Tokens &tokens, const QStringList &aliases, const QList<Column> &columns,
                     const QString &table, const QString &row, bool markDates)
{
    Translator tr(d.translatorSession());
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

// The tokens of t[from, to) split at `separator` where it stands outside
// every parenthesis.
QList<Tokens> splitOutermost(const Tokens &t, qsizetype from, qsizetype to, const char *separator)
{
    QList<Tokens> parts(1);
    int depth = 0;
    for (qsizetype i = from; i < to; ++i) {
        const Token &token = t.at(i);
        if (token.isPunct("("))
            ++depth;
        else if (token.isPunct(")"))
            --depth;
        if (depth == 0 && token.isPunct(separator))
            parts.append(Tokens());
        else
            parts.last().append(token);
    }
    return parts;
}

// The terms of a '+' chain at the outermost level; empty when the
// expression is anything else or a term is no text.
QList<Tokens> textTerms(const Tokens &sig)
{
    const QList<Tokens> terms = splitOutermost(sig, 0, sig.size(), "+");
    if (terms.size() < 2 || !std::all_of(terms.cbegin(), terms.cend(), isTextTerm))
        return {};
    return terms;
}

// The arguments of a whole call `name ( a , b , ... )`, split at its
// outermost commas.
QList<Tokens> callArguments(const Tokens &call)
{
    return splitOutermost(call, 2, call.size() - 1, ",");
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

} // namespace

bool ProcedureSession::inTransaction() const
{
    return d.session().inTransaction();
}

BatchResult ProcedureSession::query(const QString &sql, const QVariantList &params)
{
    BatchResult result;
    int next = 0;
    d.runNative(sql, params, &next, &result);
    return result;
}

void ProcedureSession::exec(const QString &sql, const QVariantList &params)
{
    d.exec(sql, params);
}

QString ProcedureSession::userTable(const QString &schema, const QString &name)
{
    QList<CatalogRow> rows;
    const QByteArray utf8 = name.toUtf8();
    if (!systemObjects(d, schema, &utf8, &rows))
        throw EDatabaseError(d.errorText());
    for (const CatalogRow &row : std::as_const(rows)) {
        if (row.type == "U")
            return QString::fromUtf8(row.text);
    }
    return {};
}

QList<TableColumn> ProcedureSession::columns(const QString &schema, const QString &table)
{
    QList<TableColumn> out;
    if (const QList<ColumnInfo> *known = d.schema().columns(schema, table.toUtf8())) {
        for (const ColumnInfo &c : *known) {
            const QString type = QString::fromUtf8(c.type);
            out.append({QString::fromUtf8(c.name), type, declaredType(type).family == Family::String, c.pk});
        }
        return out;
    }
    for (const auto &[name, type] : d.tableColumns(schema, table))
        out.append({name, type, declaredType(type).family == Family::String, 0});
    return out;
}

QList<TableIndex> ProcedureSession::indexes(const QString &schema, const QString &table)
{
    QList<TableIndex> out;
    const QList<IndexInfo> *known = d.schema().indexes(schema, table.toUtf8());
    if (!known)
        return out;
    for (const IndexInfo &index : *known) {
        TableIndex t{QString::fromUtf8(index.name), index.unique, QString::fromLatin1(index.origin), {}};
        for (const auto &[name, descending] : index.keys)
            t.keys.append({QString::fromUtf8(name), descending});
        out << t;
    }
    return out;
}

void ProcedureSession::ensureTable(const QString &schema, const QString &name, const QString &tsqlCreateTable)
{
    const DatabaseSchema *state = d.schema().database(schema);
    if (!state)
        throw EDatabaseError(d.errorText());
    if (state->named(name.toUtf8(), "table"))
        return;
    Translator tr(d.translatorSession());
    d.exec(tr.createTable(significant(tokenize(tsqlCreateTable))), {}, StatementKind::Schema);
}

// A chain of texts joined with '+' (the shape the copy window sends) is
// joined in one call per row instead of one per '+'; it means the same, as
// every term is a text or NULL. Literals that stand side by side are
// joined once, here, rather than on every row.
QString ProcedureSession::rowExpression(const Sql::Tokens &expression, const QStringList &aliases, const QString &table,
                                        const QList<TableColumn> &tableColumns, const QString &row)
{
    const QList<Column> columns = columnsOf(tableColumns);
    const QList<Tokens> terms = textTerms(significant(expression));
    if (terms.isEmpty())
        return translateRow(d, expression, aliases, columns, table, row, true);
    QStringList parts;
    QString literals; // the values of the literals read since the last other term
    bool inLiterals = false;
    auto endLiterals = [&] {
        if (inLiterals)
            parts << quoteString(literals);
        literals.clear();
        inLiterals = false;
    };
    for (const Tokens &term : terms) {
        // A literal reads as its value: nothing to translate.
        if (term.size() == 1 && term.first().isLiteral()) {
            literals += term.first().stringValue();
            inLiterals = true;
            continue;
        }
        const QString part = translateRow(d, term, aliases, columns, table, row, !convertsColumnWithStyle(term));
        endLiterals();
        parts << part;
    }
    endLiterals();
    if (parts.size() == 1) // literals only: the one text they make
        return parts.first();
    return QStringLiteral("hq_concat(") + parts.join(QLatin1String(", ")) + u')';
}

bool ProcedureSession::dropTrigger(const QString &schema, const QString &name)
{
    return dropTriggerGroup(d, schema, name);
}

void ProcedureSession::createTrigger(const QString &schema, const QString &name, const QString &createTrigger,
                                     const QByteArray &silentFor)
{
    Internal::createTrigger(d, schema, name, createTrigger, silentFor);
}

ProcedureSession::WriteScope::WriteScope(ProcedureSession &session) : m_session(session), m_own(!session.inTransaction())
{
    // On its own it is a write transaction that takes the write lock
    // first: what it reads before it writes, SQLite would fail to upgrade at
    // once instead of waiting for another connection's lock.
    m_session.d.exec(m_own ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT hq_procedure"), {},
                     StatementKind::Control);
}

ProcedureSession::WriteScope::~WriteScope()
{
    if (m_done)
        return;
    try {
        SessionPrivate &d = m_session.d;
        if (m_own) {
            d.exec(QStringLiteral("ROLLBACK"), {}, StatementKind::Control);
        } else {
            d.exec(QStringLiteral("ROLLBACK TO hq_procedure"), {}, StatementKind::Control);
            d.exec(QStringLiteral("RELEASE hq_procedure"), {}, StatementKind::Control);
            // The savepoint may have undone a change of the schema.
            d.schemaChanged();
        }
    } catch (const EDatabaseError &) {
        // SQLite ended the transaction itself already.
    }
}

void ProcedureSession::WriteScope::commit()
{
    if (m_own)
        m_session.d.exec(QStringLiteral("COMMIT"), {}, StatementKind::Commit);
    else
        m_session.d.exec(QStringLiteral("RELEASE hq_procedure"), {}, StatementKind::Control);
    m_done = true;
}

} // namespace Server
