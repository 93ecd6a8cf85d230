#pragma once

#include "capture_export.h"
#include "capture/triggerstatements.h"

#include <QList>
#include <QString>
#include <QStringList>

class TADOConnection;

namespace TriggerSql {

// The statement that installs the table's capture trigger on the server
// behind the connection, with W built from the key columns that this
// server's column query returns. The copy window runs it at headquarters,
// the delivery agent at a branch: the same table and key list give the same
// statement wherever the key columns have the same types.
CAPTURE_EXPORT QString createTriggerStatement(TADOConnection *connection, const QString &table, const QString &keys);

// The key columns of the table that the column query returns, with their
// types, in the server's order.
CAPTURE_EXPORT QList<KeyColumn> keyColumns(TADOConnection *connection, const QString &table, const QStringList &names);

} // namespace TriggerSql
