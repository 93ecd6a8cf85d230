#pragma once

#include "schemamodel.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Server {
class SessionPrivate;
}

namespace Server::Internal {

// The rows of sysobjects of one database: tables and views in the order of
// the schema table, then each trigger once under the name its SQLite
// triggers share (tr_T of tr_T$ins, $upd, $del) in SQLite's order of names,
// then the procedures. With a name, only the rows of that name as the
// server compares names (ASCII letters without case, trailing blanks
// ignored). Read from the connection's schema model, which keeps the
// answers until the schema changes. False when the schema cannot be read.
bool systemObjects(SessionPrivate &d, const QString &schema, const QByteArray *name, QList<CatalogRow> *out);

// Whether an object of a schema table is one of the database's own rather
// than SQLite's (sqlite_sequence, sqlite_stat1, ...).
bool isUserObject(QByteArrayView name);

} // namespace Server::Internal
