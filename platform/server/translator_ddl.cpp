// Table definitions: create table and alter table ... add/drop column.
#include "translator.h"

#include "datereading.h"
#include "sqltypes.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"

#include <QSet>

namespace Server::Internal {

using Kind = Token::Kind;

// A column's default: a date text of a date-time column in the stored
// form, as the value would be stored (the form SQL Server reads it in
// depends on the session's date order); any other expression translated.
QString Translator::defaultExpression(const Tokens &t, const DeclaredType &type)
{
    // Only a default made of one literal token is read as a date here. A text that does not read
    // as a valid date falls through to expression() like any other default.
    if (type.family == Family::DateTime && t.size() == 1 && t.first().isLiteral()) {
        const DateReading read = readDateText(t.first().stringValue(), d.dateOrder());
        if (read.status == DateReading::Status::Valid)
            return quoteString(QString::fromLatin1(read.fields.canonical()));
    }
    return expression(t);
}

// Walks the tokens of one column from left to right with i: name, type, then options in any order.
// The options are gathered first and the SQL is put together at the end, because an identity
// column needs a different form altogether. *identity is set to true but never cleared, and it is
// read again below, so the caller must pass it in as false.
QString Translator::columnDefinition(const Tokens &t, const QString &table, const QStringList &tablePk, bool *identity)
{
    if (t.isEmpty() || !t.at(0).isName())
        throw EDatabaseError(QStringLiteral("Incorrect syntax in the definition of table '%1'.").arg(table));
    const QString column = t.at(0).name();
    qsizetype i = 1;
    const qsizetype typeFrom = i;
    if (i < t.size() && t.at(i).isName())
        ++i;
    // The type's arguments, as in decimal(10,2), belong to the type text; matchingClose() throws
    // when the parenthesis is never closed.
    if (i < t.size() && t.at(i).isPunct("("))
        i = matchingClose(t, i) + 1;
    const QString type = typeText(t, typeFrom, i);
    const DeclaredType dt = declaredType(type);
    if (dt.family == Family::Unknown)
        unsupported(QStringLiteral("the column type '%1' (column %2)").arg(type, column));
    if (const QString refused = typeSizeError(dt, TypeUse::Column, column); !refused.isEmpty())
        throw EDatabaseError(refused);
    bool notNull = false, pk = false, unique = false;
    // DEFAULT and CHECK clauses, already translated and in source order; they are appended after
    // the column's own constraints.
    QStringList extra;
    // Words that end a default expression when met outside parentheses. A word listed here still
    // needs a branch in the loop below to be accepted: references has none, so a column-level
    // foreign key is refused as unsupported.
    static const QSet<QString> optionWords = {
        QStringLiteral("constraint"), QStringLiteral("identity"), QStringLiteral("not"), QStringLiteral("null"),
        QStringLiteral("default"), QStringLiteral("primary"), QStringLiteral("unique"), QStringLiteral("check"),
        QStringLiteral("references"), QStringLiteral("collate"), QStringLiteral("rowguidcol")};
    while (i < t.size()) {
        const Token &tok = t.at(i);
        if (tok.isWord("constraint")) {
            // Steps over the word and the constraint's name. The name is dropped, and the next
            // round reads the constraint itself.
            i += 2;
        } else if (tok.isWord("identity")) {
            *identity = true;
            ++i;
            if (i < t.size() && t.at(i).isPunct("("))
                i = matchingClose(t, i) + 1;
        } else if (tok.isWord("not") && i + 1 < t.size() && t.at(i + 1).isWord("null")) {
            notNull = true;
            i += 2;
        } else if (tok.isWord("null") || tok.isWord("rowguidcol")) {
            // Adds nothing to the output, since a SQLite column accepts NULL unless told
            // otherwise.
            ++i;
        } else if (tok.isWord("default")) {
            // Finds the end of the default: groups are jumped over whole, so an option word inside
            // parentheses does not stop the scan. For `default getdate() not null`, j passes the
            // name and its parentheses and stops at `not`, leaving `getdate()` as the expression.
            qsizetype j = i + 1;
            while (j < t.size()) {
                if (t.at(j).isPunct("(")) {
                    j = matchingClose(t, j) + 1;
                    continue;
                }
                if (inSet(t.at(j), optionWords))
                    break;
                ++j;
            }
            extra << QStringLiteral("DEFAULT (") + defaultExpression(t.mid(i + 1, j - i - 1), dt) + u')';
            i = j;
        } else if (tok.isWord("primary") && i + 1 < t.size() && t.at(i + 1).isWord("key")) {
            pk = true;
            i += 2;
            while (i < t.size() && (t.at(i).isWord("clustered") || t.at(i).isWord("nonclustered")))
                ++i;
        } else if (tok.isWord("unique")) {
            unique = true;
            ++i;
            while (i < t.size() && (t.at(i).isWord("clustered") || t.at(i).isWord("nonclustered")))
                ++i;
        } else if (tok.isWord("check") && i + 1 < t.size() && t.at(i + 1).isPunct("(")) {
            // Takes only what lies inside the parentheses: with check at 5, its opening
            // parenthesis at 6 and the closing one at 10, mid(7, 3) yields tokens 7 to 9.
            const qsizetype close = matchingClose(t, i + 1);
            extra << QStringLiteral("CHECK (") + expression(t.mid(i + 2, close - i - 2)) + u')';
            i = close + 1;
        } else if (tok.isWord("collate")) {
            i += 2; // the server's own collation applies
        } else {
            unsupported(QStringLiteral("the column option '%1' (column %2)").arg(tok.text, column));
        }
    }
    const bool inTablePk = Sql::containsName(tablePk, column);
    const QString name = quoteName(column);
    // SQLite allows AUTOINCREMENT only on a column declared INTEGER PRIMARY KEY, so the declared
    // integer type is replaced and the column must be the whole key, named either in its own
    // definition or as the single column of the table's key.
    if (*identity) {
        if (dt.family != Family::Int)
            throw EDatabaseError(QStringLiteral("Identity column '%1' must be of an integer type.").arg(column));
        if (!pk && !(inTablePk && tablePk.size() == 1))
            throw EDatabaseError(QStringLiteral("Identity column '%1' of table '%2' must be the table's primary key on this server.")
                                     .arg(column, table));
        return name + QLatin1String(" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL");
    }
    QString sql = name + u' ' + type;
    // Key columns get NOT NULL explicitly because SQLite otherwise lets NULL into a primary key
    // that is not an INTEGER one.
    if (notNull || pk || inTablePk)
        sql += QLatin1String(" NOT NULL");
    if (pk)
        sql += QLatin1String(" PRIMARY KEY");
    if (unique)
        sql += QLatin1String(" UNIQUE");
    // SQLite does not enforce declared lengths or types by itself, so the limits become CHECK
    // constraints calling hq_ functions, which must be registered on the connection. A family not
    // named in this chain gets neither a collation nor a check.
    if (dt.family == Family::String) {
        sql += QLatin1String(" COLLATE HQCI");
        if (dt.size < 1073741823) {
            // The sign tells the two kinds of text apart: a size of 30 is passed as -30 for a type
            // starting with n and as 30 for the others.
            const bool wide = dt.base.startsWith(u'n');
            sql += QStringLiteral(" CHECK (hq_fits(%1, %2))").arg(name).arg(wide ? -dt.size : dt.size);
        }
    } else if (dt.family == Family::DateTime) {
        sql += QStringLiteral(" COLLATE HQDT CHECK (hq_isdate(%1))").arg(name);
    } else if (dt.family == Family::Int || dt.family == Family::Bool || dt.family == Family::Double) {
        sql += QStringLiteral(" CHECK (hq_fitstype(%1, %2))").arg(name, quoteString(type));
    }
    if (!extra.isEmpty())
        sql += u' ' + extra.join(u' ');
    return sql;
}

// Goes over the items twice. The first pass collects the table-level key columns, since that
// constraint usually follows the columns it names and columnDefinition() needs them; the second
// writes the definitions.
QString Translator::createTable(const Tokens &sig)
{
    qsizetype i = 2;
    const ObjectName name = objectName(sig, &i);
    if (name.name.startsWith(u'#'))
        unsupported(QStringLiteral("temporary tables (%1)").arg(name.name));
    if (i >= sig.size() || !sig.at(i).isPunct("("))
        throw EDatabaseError(QStringLiteral("Incorrect syntax near '%1': a column list is expected.").arg(name.name));
    const qsizetype close = matchingClose(sig, i);
    // Storage clauses such as `on [primary]` are accepted and left out of the result; a token that
    // is neither one of these words nor a name is refused.
    for (qsizetype k = close + 1; k < sig.size(); ++k) {
        const Token &tok = sig.at(k);
        if (!(tok.isWord("on") || tok.isWord("textimage_on") || tok.isName()))
            unsupported(QStringLiteral("'%1' after a table definition").arg(tok.text));
    }
    const auto items = splitTopLevel(sig, i + 1, close, ",");
    QStringList tablePk;
    // Index of the first token after an optional `constraint name`: 7 for an item that starts at 5
    // with one, otherwise 5.
    auto constraintStart = [&](qsizetype from) {
        qsizetype k = from;
        if (sig.at(k).isWord("constraint"))
            k += 2;
        return k;
    };
    for (const auto &[from, to] : items) {
        // Passed over here only; the second pass refuses an empty item.
        if (from >= to)
            continue;
        const qsizetype k = constraintStart(from);
        if (k + 1 < to && sig.at(k).isWord("primary") && sig.at(k + 1).isWord("key")) {
            for (qsizetype c = k + 2; c < to; ++c) {
                // Keeps just the column names: `primary key clustered (a asc, b desc)` gives a and
                // b.
                if (sig.at(c).isName() && !sig.at(c).isWord("clustered") && !sig.at(c).isWord("nonclustered")
                    && !sig.at(c).isWord("asc") && !sig.at(c).isWord("desc"))
                    tablePk << sig.at(c).name();
            }
        }
    }
    QStringList defs;
    bool identity = false;
    for (const auto &[from, to] : items) {
        if (from >= to)
            throw EDatabaseError(QStringLiteral("Incorrect syntax in the definition of table '%1'.").arg(name.name));
        const qsizetype k = constraintStart(from);
        const Token &head = sig.at(k);
        if (head.isWord("primary")) {
            // A second PRIMARY KEY would make SQLite reject the table. This covers an identity
            // column seen before the constraint; the removal after the loop covers the opposite
            // order.
            if (identity && tablePk.size() == 1)
                continue; // the identity column is the key already
            QStringList cols;
            for (const QString &c : tablePk)
                cols << quoteName(c);
            defs << QStringLiteral("PRIMARY KEY (") + cols.join(QLatin1String(", ")) + u')';
        } else if (head.isWord("unique") || head.isWord("check") || head.isWord("foreign")) {
            // Starting at k leaves the constraint's name out.
            Tokens part = sig.mid(k, to - k);
            part.removeIf([](const Token &t) { return t.isWord("clustered") || t.isWord("nonclustered"); });
            defs << expression(part);
        } else {
            // A fresh flag for each column; a shared one would turn every column after the
            // identity column into an identity as well.
            bool columnIdentity = false;
            defs << columnDefinition(sig.mid(from, to - from), name.name, tablePk, &columnIdentity);
            identity = identity || columnIdentity;
        }
    }
    if (identity && tablePk.size() == 1) {
        // The key constraint may come before the identity column.
        defs.removeIf([](const QString &def) { return def.startsWith(QLatin1String("PRIMARY KEY (")); });
    }
    return QStringLiteral("CREATE TABLE ") + schemaSql(name.schema) + u'.' + quoteName(name.name) + QLatin1String(" (")
           + defs.join(QLatin1String(", ")) + u')';
}

// Returns one statement per column, because SQLite adds or drops a single column per ALTER TABLE.
QStringList Translator::alterTable(const Tokens &sig)
{
    qsizetype i = 2;
    const ObjectName name = objectName(sig, &i);
    const QString target = QStringLiteral("ALTER TABLE ") + schemaSql(name.schema) + u'.' + quoteName(name.name);
    QStringList out;
    if (i < sig.size() && sig.at(i).isWord("add")) {
        for (const auto &[from, to] : splitTopLevel(sig, i + 1, sig.size(), ",")) {
            bool identity = false;
            const QString def = columnDefinition(sig.mid(from, to - from), name.name, {}, &identity);
            // Reached only when the new column also declares itself primary key; without that,
            // columnDefinition() has already thrown.
            if (identity)
                unsupported(QStringLiteral("adding an identity column to an existing table"));
            out << target + QLatin1String(" ADD COLUMN ") + def;
        }
        return out;
    }
    // Requires at least one token after `drop column`, so a statement that ends there is refused
    // below.
    if (i + 2 < sig.size() && sig.at(i).isWord("drop") && sig.at(i + 1).isWord("column")) {
        for (const auto &[from, to] : splitTopLevel(sig, i + 2, sig.size(), ","))
            out << target + QLatin1String(" DROP COLUMN ") + emit(sig, from, to);
        return out;
    }
    unsupported(QStringLiteral("this form of ALTER TABLE"));
}

} // namespace Server::Internal
