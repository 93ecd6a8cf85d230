// The values that INSERT and UPDATE store. Each value for a column of a
// numeric, bit or date-time type goes through hq_convert to the column's
// declared type, as SQL Server converts a value it stores: a date text is
// stored in the one stored form whatever form it came in, '300' in a
// tinyint column and 'S1' in an int column are refused. SQLite's column
// affinity alone would keep 'S1' as text and make '20100101' a number.
#include "translator.h"

#include "sqltypes.h"

#include "platform/core/exception.h"

#include <QHash>

namespace Server::Internal {

namespace {

using Kind = Token::Kind;

Token tokenOf(Kind kind, const QString &text)
{
    Token t;
    t.kind = kind;
    t.text = text;
    return t;
}

// The value tokens as the column's type stores them.
void appendStored(Tokens &out, const QString &type, const Tokens &sig, qsizetype from, qsizetype to)
{
    const bool plain = to - from == 1 && (sig.at(from).isWord("default") || sig.at(from).isWord("null"));
    if (type.isEmpty() || plain || from >= to) {
        out.append(sig.mid(from, to - from));
        return;
    }
    out << tokenOf(Kind::Word, QStringLiteral("hq_convert")) << tokenOf(Kind::Punct, QStringLiteral("("))
        << tokenOf(Kind::String, quoteString(type)) << tokenOf(Kind::Punct, QStringLiteral(","));
    out.append(sig.mid(from, to - from));
    out << tokenOf(Kind::Punct, QStringLiteral(")"));
}

// Past a table hint after a table name: WITH (...) or (nolock, ...).
qsizetype afterHints(const Tokens &sig, qsizetype i)
{
    static const QSet<QString> hints = {QStringLiteral("nolock"), QStringLiteral("rowlock"), QStringLiteral("tablock"),
                                        QStringLiteral("tablockx"), QStringLiteral("updlock"), QStringLiteral("holdlock"),
                                        QStringLiteral("paglock"), QStringLiteral("xlock"), QStringLiteral("readpast")};
    if (i + 1 < sig.size() && sig.at(i).isWord("with") && sig.at(i + 1).isPunct("("))
        return matchingClose(sig, i + 1) + 1;
    if (i + 1 < sig.size() && sig.at(i).isPunct("(") && inSet(sig.at(i + 1), hints))
        return matchingClose(sig, i) + 1;
    return i;
}

// The INSERT or UPDATE that a WITH statement's common table expressions
// lead to, or -1.
qsizetype statementAfterWith(const Tokens &sig)
{
    for (qsizetype i = 1; i < sig.size(); ++i) {
        if (sig.at(i).isPunct("("))
            i = matchingClose(sig, i);
        else if (sig.at(i).isWord("insert") || sig.at(i).isWord("update"))
            return i;
        else if (sig.at(i).isWord("select") || sig.at(i).isWord("delete"))
            return -1;
    }
    return -1;
}

} // namespace

// Lower-case column name -> declared type, for the columns whose values
// are converted when stored: numeric, bit and date-time columns other than
// an identity key (declared INTEGER, which SQLite numbers itself).
QHash<QString, QString> Translator::convertedColumns(const ObjectName &table, QStringList *order)
{
    QHash<QString, QString> types;
    for (const auto &[name, type] : d.tableColumns(table.schema, table.name)) {
        order->append(name);
        const Family family = declaredType(type).family;
        const bool converted = family == Family::Int || family == Family::Bool || family == Family::Double
                               || family == Family::DateTime;
        if (converted && type != QLatin1String("INTEGER"))
            types.insert(name.toLower(), type);
    }
    return types;
}

Tokens Translator::convertStoredValues(const Tokens &sig)
{
    if (sig.isEmpty())
        return sig;
    qsizetype at = 0;
    if (sig.first().isWord("with") && (at = statementAfterWith(sig)) < 0)
        return sig;
    if (sig.at(at).isWord("insert"))
        return convertInserted(sig, at);
    if (sig.at(at).isWord("update"))
        return convertUpdated(sig, at);
    return sig;
}

Tokens Translator::convertInserted(const Tokens &sig, qsizetype at)
{
    qsizetype i = at + 1;
    if (i < sig.size() && sig.at(i).isWord("into"))
        ++i;
    const qsizetype nameFrom = i;
    const ObjectName table = objectName(sig, &i);
    const qsizetype nameTo = i;
    i = afterHints(sig, i);
    QStringList columns;
    const QHash<QString, QString> types = convertedColumns(table, &columns);
    if (types.isEmpty() || i >= sig.size())
        return sig;
    const bool listed = sig.at(i).isPunct("(") && !(i + 1 < sig.size() && sig.at(i + 1).isWord("select"));
    if (listed) {
        const qsizetype close = matchingClose(sig, i);
        columns.clear();
        for (qsizetype k = i + 1; k < close; ++k) {
            if (sig.at(k).isName())
                columns << sig.at(k).name();
        }
        i = close + 1;
    }
    QStringList typeOf; // the declared type of each value's column, empty when it is stored as it is
    for (const QString &c : columns)
        typeOf << types.value(c.toLower());
    if (i >= sig.size())
        return sig;
    if (sig.at(i).isWord("values"))
        return convertValuesRows(sig, i + 1, typeOf);
    const bool query = sig.at(i).isWord("select") || (sig.at(i).isPunct("(") && i + 1 < sig.size()
                                                      && sig.at(i + 1).isWord("select"));
    if (!query)
        return sig; // DEFAULT VALUES
    // A query's values, converted column by column through a common table
    // expression that names them by position.
    qsizetype from = i, to = sig.size();
    if (sig.at(i).isPunct("(") && matchingClose(sig, i) == to - 1) {
        ++from;
        --to;
    }
    QStringList names, values;
    for (qsizetype k = 0; k < typeOf.size(); ++k) {
        const QString name = quoteName(QString::number(k + 1));
        names << name;
        values << (typeOf.at(k).isEmpty() ? name : QStringLiteral("hq_convert(%1, %2)").arg(quoteString(typeOf.at(k)), name));
    }
    QStringList listedNames;
    for (const QString &c : columns)
        listedNames << quoteName(c);
    // After the statement's own common table expressions, when it has them.
    Tokens out = sig.mid(0, at);
    out << raw((at > 0 ? QStringLiteral(", ") : QStringLiteral("WITH ")) + QLatin1String("\"hq$rows\" (")
               + names.join(QLatin1String(", ")) + QLatin1String(") AS"))
        << tokenOf(Kind::Punct, QStringLiteral("("));
    out.append(sig.mid(from, to - from));
    out << tokenOf(Kind::Punct, QStringLiteral(")")) << raw(QStringLiteral("INSERT INTO"));
    out.append(sig.mid(nameFrom, nameTo - nameFrom));
    out << raw(u'(' + listedNames.join(QLatin1String(", ")) + QLatin1String(") SELECT ") + values.join(QLatin1String(", "))
               + QLatin1String(" FROM \"hq$rows\""));
    return out;
}

// VALUES (...), (...): each row's values in the column order.
Tokens Translator::convertValuesRows(const Tokens &sig, qsizetype i, const QStringList &typeOf)
{
    Tokens out = sig.mid(0, i);
    while (i < sig.size() && sig.at(i).isPunct("(")) {
        const qsizetype close = matchingClose(sig, i);
        const auto values = splitTopLevel(sig, i + 1, close, ",");
        if (values.size() != typeOf.size())
            return sig; // SQLite names the mismatch
        out << sig.at(i);
        for (qsizetype k = 0; k < values.size(); ++k) {
            if (k > 0)
                out << tokenOf(Kind::Punct, QStringLiteral(","));
            appendStored(out, typeOf.at(k), sig, values.at(k).first, values.at(k).second);
        }
        out << sig.at(close);
        i = close + 1;
        if (i < sig.size() && sig.at(i).isPunct(",")) {
            out << sig.at(i);
            ++i;
        }
    }
    out.append(sig.mid(i));
    return out;
}

Tokens Translator::convertUpdated(const Tokens &sig, qsizetype at)
{
    qsizetype i = at + 1;
    const ObjectName table = objectName(sig, &i);
    i = afterHints(sig, i);
    if (i >= sig.size() || !sig.at(i).isWord("set"))
        return sig;
    QStringList columns;
    const QHash<QString, QString> types = convertedColumns(table, &columns);
    if (types.isEmpty())
        return sig;
    const qsizetype from = i + 1;
    qsizetype end = from;
    for (int depth = 0; end < sig.size(); ++end) {
        const Token &t = sig.at(end);
        if (t.isPunct("(") || t.isWord("case"))
            ++depth;
        else if (t.isPunct(")") || t.isWord("end"))
            --depth;
        else if (depth == 0 && (t.isWord("from") || t.isWord("where") || t.isWord("option")))
            break;
    }
    Tokens out = sig.mid(0, from);
    const auto assignments = splitTopLevel(sig, from, end, ",");
    for (qsizetype k = 0; k < assignments.size(); ++k) {
        const auto [a, b] = assignments.at(k);
        if (k > 0)
            out << tokenOf(Kind::Punct, QStringLiteral(","));
        qsizetype eq = a;
        while (eq < b && !sig.at(eq).isPunct("="))
            ++eq;
        if (eq == a || eq >= b || !sig.at(eq - 1).isName()) {
            out.append(sig.mid(a, b - a));
            continue;
        }
        out.append(sig.mid(a, eq + 1 - a));
        appendStored(out, types.value(sig.at(eq - 1).name().toLower()), sig, eq + 1, b);
    }
    out.append(sig.mid(end));
    return out;
}

} // namespace Server::Internal
