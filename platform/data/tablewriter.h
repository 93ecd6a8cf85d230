#pragma once

#include "tdataset.h"

#include <QHash>

namespace Data {

class Provider;

// Writes rows of a result to its base table: bracketed names, values only
// as `?` parameters; rows are located by the table's primary key, or by all
// original values when the result carries no key column.
class TableWriter
{
public:
    TableWriter() = default;

    // Returns the identity value of an insert (null when none); throws
    // EDatabaseError when the statement fails or does not hit exactly one
    // row.
    QVariant write(Provider &provider, const QList<ResultColumn> &columns, const RowWrite &row);
    // Inserts rows that set the same columns with one statement per chunk
    // of up to the provider's limit; only for tables without identity.
    // Returns false (writing nothing) when the rows do not qualify.
    bool writeInserts(Provider &provider, const QList<ResultColumn> &columns, const QList<const RowWrite *> &rows);
    void reset() { m_cache.clear(); m_tableKey.clear(); }

private:
    struct Statement
    {
        QString sql;
        QList<int> setColumns;    // values bound from current
        QList<int> whereColumns;  // values bound from original (non-null ones)
    };
    void prepareTable(Provider &provider, const QList<ResultColumn> &columns);
    const Statement &statement(const RowWrite &row);

    QString m_tableKey;
    QString m_table;            // bracketed, qualified when in another database
    QList<int> m_baseColumns;   // result columns of the base table
    QStringList m_names;        // bracketed base column name per result column
    QList<int> m_keyColumns;
    int m_identity = -1;
    QHash<QByteArray, Statement> m_cache;
};

} // namespace Data
