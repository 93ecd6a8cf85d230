#pragma once

#include "hqsync_export.h"

#include <QStringList>
#include <QVariantList>

namespace Sync {

// The key of one changed row, read back from the condition text that a
// capture trigger recorded (" 1=1  and bill_no=12 and shop_code='001'").
// Only `column=literal` terms joined by `and` are accepted, each key column
// exactly once; the values then travel as parameters, never as SQL text.
struct HQSYNC_EXPORT KeyCondition
{
    QStringList columns; // in the order of the table's key list
    QVariantList values; // QString for quoted literals, qlonglong or double for numbers

    // "[c1] = ? and [c2] = ?" for a WHERE clause, with values() as its parameters.
    QString whereClause() const;
    // One text per key, equal for equal keys: to match keys across sites.
    QString canonical() const;
};

// Parses `text` against the key columns of the table (case-insensitive
// names). Throws Exception naming what it could not read.
HQSYNC_EXPORT KeyCondition parseKeyCondition(const QString &text, const QStringList &keyColumns);

// The key columns of a key list as the capture trigger reads them
// ("a, b" -> {"a", "b"}, a double-quoted name may hold blanks), without
// empty names.
HQSYNC_EXPORT QStringList splitKeyList(const QString &list);

} // namespace Sync
