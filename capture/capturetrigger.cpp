/*
 * Builds the SQL of a table's capture trigger from its key list and from what the server says
 * about those columns. The join part comes from the key names alone; the condition part also needs
 * the column types, which are queried over the connection first.
 */
#include "capturetrigger.h"

#include "capture/servercatalog.h"

#include "platform/core/sqlnames.h"

#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tfield.h"

namespace TriggerSql {

QString createTriggerStatement(TADOConnection *connection, const QString &table, const QString &keys)
{
    const QStringList names = Sql::splitKeyList(keys);
    const QString join = keyJoin(names);
    const QString condition = keyCondition(keyColumns(connection, table, names));
    return createStatement(table, keys, join, condition);
}

QList<KeyColumn> keyColumns(TADOConnection *connection, const QString &table, const QStringList &names)
{
    TADOQuery columns;
    columns.SetConnection(connection);
    // The query's wording depends on the server's catalogue, so the text is put together per
    // connection.
    for (const QString &line : columnQueryLines(names, serverCatalog(connection)))
        columns.SQL().Add(line);
    // The parameter exists only once the SQL text is in place, so it is set between adding the
    // lines and opening.
    columns.Parameters().ParamByName(QStringLiteral("tablename"))->SetValue(table);
    columns.Open();
    QList<KeyColumn> result;
    for (columns.First(); !columns.Eof(); columns.Next()) {
        result.append({columns.FieldByName(QStringLiteral("name"))->AsString(),
                       columns.FieldByName(QStringLiteral("fieldtype"))->AsString()});
    }
    return result;
}

} // namespace TriggerSql
