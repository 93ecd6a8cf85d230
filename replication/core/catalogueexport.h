#pragma once

#include "replication_core_export.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class TADOConnection;

// The replication catalogue as text: a first line that names the file, then
// one line per row, fields separated by tabs, sections in a fixed order and
// the lines of each sorted, so that two exports of the same catalogue are
// the same file and a change is one line of a diff. A null value is \N; a
// backslash, tab, line feed and carriage return inside a value are \\, \t,
// \n and \r.
//
//   # hqcopy catalogue: ...
//   group        group_no  group_name  status  type
//   table        group_no  tablename   enabled allfield isnullable description wheres
//   subscription group_no  bm_code
//   site         bm_code   bm_name     (the sites of the chain; read only)
namespace CatalogueFile {

struct REPLICATION_CORE_EXPORT Catalogue
{
    // Each row as its line's fields after the kind; sorted.
    QList<QVariantList> groups;
    QList<QVariantList> tables;
    QList<QVariantList> subscriptions;
    QList<QVariantList> sites;

    // The line of the file that a row of parse's result was read from; 0
    // for a row that was read from the database.
    int groupLine(const QVariant &groupNo) const;
    int tableLine(const QVariant &table) const;
    int subscriptionLine(const QVariantList &row) const;

    // The same rows; where they were read from does not count.
    bool operator==(const Catalogue &other) const;

    QHash<QString, int> lines;
};

REPLICATION_CORE_EXPORT Catalogue read(TADOConnection *connection);
REPLICATION_CORE_EXPORT QString format(const Catalogue &catalogue);

// Reads an export. Throws Exception naming every line (up to a screenful)
// that makes the text no catalogue the window would store: no first line of
// an export (an empty file among them), a line of a kind an export does not
// write or with the wrong number of fields, a flag that is not 0 or 1, a
// group type that is not 0 to 3, an empty group number, table name or site
// code, a second line for the same group, table, subscription or site, a
// table or subscription of a group that has no line, a group without
// tables, a key list that names a column twice or an empty one. A byte
// order mark is skipped; lines may end in LF, CR LF or CR.
REPLICATION_CORE_EXPORT Catalogue parse(const QString &text);

// The lines an import would take away ("- ") and add ("+ "), in file order.
// Site lines are left out: an import never writes them.
REPLICATION_CORE_EXPORT QStringList changes(const Catalogue &current, const Catalogue &wanted);

} // namespace CatalogueFile
