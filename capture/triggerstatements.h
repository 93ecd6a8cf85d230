#pragma once

#include "capture_export.h"

#include <QList>
#include <QString>
#include <QStringList>

// Text of the statements that install and remove the change-capture trigger
// of a published table. Every name that reaches a statement is either inside
// a string literal (with its quotes doubled) or written as an identifier that
// cannot end early: a regular name as it stands, any other name in brackets.
namespace TriggerSql {

struct KeyColumn
{
    QString name;
    QString fieldType; // SQL Server type name as systypes gives it
};

// The name as an identifier: unchanged when it is a regular identifier,
// otherwise delimited with brackets.
CAPTURE_EXPORT QString identifier(const QString &name);

CAPTURE_EXPORT QString doubledQuotes(const QString &text);

// " a.k1=b.k1 and a.k2=b.k2"
CAPTURE_EXPORT QString keyJoin(const QStringList &names);

// "'k1','k2'" for the column query's name list.
CAPTURE_EXPORT QString keyNameList(const QStringList &names);

// The system tables that the key-column query reads. SQL Server 2000 has
// sysproperties; from 2005 on the extended properties are in
// sys.extended_properties beside the compatibility views sysobjects,
// syscolumns, systypes and syscomments.
enum class Catalog { SqlServer2000, CompatibilityViews };

// One row, one column "version": the server's product version ("8.00.2039").
CAPTURE_EXPORT QString versionQuery();
// The catalogue of a server of that product version: SQL Server 2000's
// tables below major version 9. Throws EDatabaseError for a text that is
// no version.
CAPTURE_EXPORT Catalog catalogForVersion(const QString &productVersion);

// The six lines of the key-column query; :tablename is its parameter. Both
// catalogues give the same rows: one per matching type, extended property
// and default of each key column that is no identity column. Throws
// EDatabaseError when there is no name, as no query can list none.
CAPTURE_EXPORT QStringList columnQueryLines(const QStringList &names,
                                                Catalog catalog = Catalog::SqlServer2000);

// The key-value condition expression W, as sent (a string literal).
CAPTURE_EXPORT QString keyCondition(const QList<KeyColumn> &columns);

// "exec cp_create_trigger... 'T','K','J',W"
CAPTURE_EXPORT QString createStatement(const QString &table, const QString &keys,
                                           const QString &join, const QString &condition);

// A table of the replication itself or of the host's configuration: the
// change table that the triggers write, the catalogue, the log. A capture
// trigger on one of them would record its own writes. Compared as SQL
// Server compares names: without letter case and trailing blanks.
CAPTURE_EXPORT bool isCatalogueTable(const QString &table);

// "IF OBJECT_ID('dbo.tr_T') IS NOT NULL BEGIN \r DROP TRIGGER dbo.tr_T end"
CAPTURE_EXPORT QString dropStatement(const QString &table);

} // namespace TriggerSql
