#pragma once

#include <QString>

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// Views shared by all databases (systypes) and the list of procedures, on
// a connection just opened.
void createCommonViews(SessionPrivate &d);
// The table sysproperties of a database, created when missing.
void ensureSysProperties(SessionPrivate &d, const QString &schema);
// The temp schema's tables sysobjects$<schema>, syscolumns$<schema>,
// syscomments$<schema> and sysproperties$<schema> (the catalog tables of
// catalogtables.h for that schema), and its view extended_properties$<schema>
// over the schema's sysproperties. Statements that read only these are not
// prepared again when the schema changes.
void createSystemViews(SessionPrivate &d, const QString &schema);
// The name of a system view of a schema, as the translator writes it, or
// an empty string when `table` is no system view. In a query (a SELECT),
// sysproperties is read through one too.
QString systemView(const QString &table, const QString &schema, bool query = false);
// The same for a catalog view of the schema sys (sys.extended_properties, a
// view of sysproperties as SQL Server 2005 and later show it).
QString sysSchemaView(const QString &table, const QString &schema);
// The table a result column names as its base table: the system view's own
// name for the server's tables behind the system views (sysobjects$main is
// sysobjects), any other table as it is.
QString shownBaseTable(const QString &table);
// Whether `table` of the temp schema is the one a query reads a schema's
// sysproperties through; `schema` is set to that schema.
bool isPropertiesView(const QString &table, QString *schema);

} // namespace Server::Internal
