#pragma once

#include "sqltypes.h"

#include "platform/core/resultset.h"

#include <QVariant>

struct sqlite3_stmt;
struct sqlite3_value;

namespace Server::Internal {

// One value of the current row as the session hands it out. `v` comes from
// sqlite3_column_value() and is read at once, while the statement stays on
// its row.
QVariant readValue(sqlite3_value *v, Family family);
// Binds a parameter: QString as text, bool as 0/1, date-times as their
// stored text form, a null QVariant as NULL.
void bindValue(sqlite3_stmt *stmt, int index, const QVariant &value);
// The SQL Server type of a computed column, judged from its values; sets
// *size to its byte size.
QString typeNameOfValues(const ResultSet &set, int column, int *size);

} // namespace Server::Internal
