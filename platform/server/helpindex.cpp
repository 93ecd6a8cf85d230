/*
 * Answers sp_helpindex by turning the table's index list into rows with SQL Server's wording.
 * helpIndex() checks the argument, resolves it to a table in the schema of the call, and appends
 * one result set, or only a message when there is nothing to list. indexesOf() does the
 * translation: it makes up names for the indexes behind PRIMARY KEY and UNIQUE constraints and
 * adds a row for a primary key that has no index. Errors leave as EDatabaseError before the result
 * is touched.
 */
#include "helpindex.h"

#include "proceduresession.h"

#include "platform/core/exception.h"

#include <algorithm>

namespace Server::Internal {

namespace {

// One row of the answer. The keys stay a list until helpIndex() joins them with ", ".
struct Index
{
    QString name;
    QString description;
    QStringList keys;
};

// "[dbo].[t]", "dbo.t" or "t": the table's own name, the last part of
// the dotted name.
QString objectName(const QString &text)
{
    QString part;
    bool bracketed = false;
    const QString name = text.trimmed();
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // Inside brackets "]]" stands for one "]", so "[a]]b]" gives "a]b". This test must come
        // before the one for a single "]", which would end the quoting too early.
        if (bracketed && c == u']' && i + 1 < name.size() && name.at(i + 1) == u']') {
            part += c;
            ++i;
        } else if (c == u'[' && !bracketed) {
            bracketed = true;
        } else if (c == u']' && bracketed) {
            bracketed = false;
        } else if (c == u'.' && !bracketed) {
            // A dot outside brackets ends a qualifier, and what was gathered so far is dropped. A
            // dot inside them belongs to the name: "[dbo].[a.b]" gives "a.b".
            part.clear();
        } else {
            part += c;
        }
    }
    return part;
}

// Descending columns are marked with "(-)": an index on a and b DESC gives "a" and "b(-)".
QStringList indexKeys(const TableIndex &index)
{
    QStringList keys;
    for (const auto &[name, descending] : index.keys)
        keys << name + (descending ? QStringLiteral("(-)") : QString());
    return keys;
}

QList<Index> indexesOf(ProcedureSession &d, const QString &schema, const QString &table)
{
    QList<Index> indexes;
    bool primaryKey = false;
    int uniqueKeys = 0;
    for (const TableIndex &found : d.indexes(schema, table)) {
        Index index{found.name, QString(), indexKeys(found)};
        if (found.origin == QLatin1String("pk")) {
            primaryKey = true;
            index.name = QStringLiteral("PK_") + table;
            index.description = QStringLiteral("clustered, unique, primary key located on PRIMARY");
        } else if (found.origin == QLatin1String("u")) {
            // The number follows the order in which the indexes are listed (UQ_t_1, UQ_t_2) and is
            // kept nowhere, so a different order gives different names.
            index.name = QStringLiteral("UQ_%1_%2").arg(table).arg(++uniqueKeys);
            index.description = QStringLiteral("nonclustered, unique, unique key located on PRIMARY");
        } else {
            index.description = found.unique ? QStringLiteral("nonclustered, unique located on PRIMARY")
                                             : QStringLiteral("nonclustered located on PRIMARY");
        }
        indexes << index;
    }
    if (!primaryKey) {
        // A primary key on one integer column is the row id: SQLite keeps
        // no index of its own for it.
        QList<TableColumn> columns = d.columns(schema, table);
        // primaryKey is the column's place within the key, from 1, and 0 outside it. Sorting by it
        // gives key order rather than table order: PRIMARY KEY (b, a) is shown as "b, a".
        columns.removeIf([](const TableColumn &c) { return c.primaryKey == 0; });
        std::sort(columns.begin(), columns.end(), [](const TableColumn &a, const TableColumn &b) { return a.primaryKey < b.primaryKey; });
        QStringList keys;
        for (const TableColumn &c : std::as_const(columns))
            keys << c.name;
        // A table without a primary key has no key columns left here and gets no row for one.
        if (!keys.isEmpty())
            indexes.prepend({QStringLiteral("PK_") + table, QStringLiteral("clustered, unique, primary key located on PRIMARY"),
                             keys});
    }
    return indexes;
}

ResultColumn textColumn(const char *name, int size)
{
    ResultColumn column;
    column.name = QLatin1String(name);
    column.typeName = QStringLiteral("varchar");
    column.size = size;
    return column;
}

} // namespace

void helpIndex(ProcedureCall &call)
{
    // Past this check there is exactly one argument, so args.at(0) is in range.
    if (call.args.size() != 1)
        throw EDatabaseError(QStringLiteral("Procedure or function 'sp_helpindex' expects parameter '@objname', "
                                            "which was not supplied."));
    const QString requested = call.args.at(0).toString();
    // Only the last part of the name counts; the schema comes from the call, whatever qualifier
    // was written. The name returned here is also the one that goes into PK_ and UQ_ names.
    const QString table = call.server.userTable(call.schema, objectName(requested));
    if (table.isEmpty())
        throw EDatabaseError(QStringLiteral("The object '%1' does not exist in database '%2' or is invalid for this "
                                            "operation.")
                                 .arg(requested, call.database));
    const QList<Index> indexes = indexesOf(call.server, call.schema, table);
    // A table without indexes is no error: the caller gets a message and no result set.
    if (indexes.isEmpty()) {
        call.result.messages << QStringLiteral("The object '%1' does not have any indexes, or you do not have "
                                               "permissions.")
                                    .arg(requested);
        return;
    }
    ResultSet rows;
    rows.columns = {textColumn("index_name", 128), textColumn("index_description", 210),
                    textColumn("index_keys", 2078)};
    // The values are one flat list, so each index must add exactly as many as there are columns,
    // in the same order.
    for (const Index &index : indexes)
        rows.values << index.name << index.description << index.keys.join(QLatin1String(", "));
    call.result.resultSets << rows;
}

} // namespace Server::Internal
