#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// One row of a system view: integers, then its texts.
struct CatalogRow
{
    qint64 values[10] = {};
    QByteArray text;
    QByteArray type; // sysobjects' xtype and type
};

// The rows of sysobjects of one database: tables and views in the order of
// the schema table, then each capture trigger once under the name its
// three SQLite triggers share (tr_T of tr_T$ins, $upd, $del) in SQLite's
// order of names, then the procedures. With a name, only the rows of that
// name as the server compares names (ASCII letters without case, trailing
// blanks ignored), found in one pass over the schema table that copies
// nothing else. False when the schema cannot be read.
bool systemObjects(SessionPrivate &d, const QString &schema, const QByteArray *name, QList<CatalogRow> *out);

} // namespace Server::Internal
