#pragma once

#include "replication_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class TADOConnection;

// The replication catalogue as text: one line per row, fields separated by
// tabs, sections in a fixed order and the lines of each sorted, so that two
// exports of the same catalogue are the same file and a change is one line
// of a diff. A null value is \N; a backslash, tab, line feed and carriage
// return inside a value are \\, \t, \n and \r.
//
//   group        group_no  group_name  status  type
//   table        group_no  tablename   enabled allfield isnullable description wheres
//   subscription group_no  bm_code
//   site         bm_code   bm_name     (the sites of the chain; read only)
namespace CatalogueFile {

struct Catalogue
{
    // Each row as its line's fields after the kind; sorted.
    QList<QVariantList> groups;
    QList<QVariantList> tables;
    QList<QVariantList> subscriptions;
    QList<QVariantList> sites;

    bool operator==(const Catalogue &other) const = default;
};

REPLICATION_EXPORT Catalogue read(TADOConnection *connection);
REPLICATION_EXPORT QString format(const Catalogue &catalogue);
// Throws Exception naming the line for a line that is not a row.
REPLICATION_EXPORT Catalogue parse(const QString &text);

// The lines an import would take away ("- ") and add ("+ "), in file order.
REPLICATION_EXPORT QStringList changes(const Catalogue &current, const Catalogue &wanted);

// Makes the catalogue what `wanted` says, in one transaction: each changed
// group goes through the window's save (checks, triggers, catalogue
// writes), a group no longer wanted is deleted with its triggers, the
// subscriptions are brought in line. `readEarlier` is the catalogue that the
// changes were computed from: when another user has stored anything since,
// nothing is changed and EDatabaseError tells so. Throws Exception with the
// save's message when it refuses a group. Sites are not written.
REPLICATION_EXPORT void import(TADOConnection *connection, const Catalogue &readEarlier, const Catalogue &wanted);

} // namespace CatalogueFile
