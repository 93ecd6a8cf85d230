#pragma once

#include "tdataset.h"

#include <QHash>

#include <optional>

namespace Data {

class Provider;

// One statement of an apply, with the values bound to its markers in order.
struct PlannedWrite
{
    RowWrite::Kind kind = RowWrite::Kind::Insert;
    QString sql;
    QVariantList params;
    int record = -1;  // the row of a single-row insert, whose identity the server gives
};

// Writes rows of a result to its base table: bracketed names, values only
// as `?` parameters. An update or delete locates its row by the table's
// primary key (all columns when the result carries no key column) and by the
// values read of the columns it is about: an update those of the columns it
// sets, a delete those of every column. A row that another user changed
// since it was read is thus not found, and the write fails instead of
// overwriting that change. Columns the server cannot compare (text, ntext,
// image) and values the data set never read are left out.
class TableWriter
{
public:
    TableWriter() = default;

    // Returns the identity value of an insert (null when none); throws
    // EDatabaseError when the statement fails or does not hit exactly one
    // row: "表[t]的记录已被其他用户修改或删除" when it hits none.
    QVariant write(Provider &provider, const QList<ResultColumn> &columns, const RowWrite &row);
    // The statements that apply the writes, in order, without running any:
    // runs of inserts that set the same columns become one statement per
    // chunk of up to the provider's limit (tables without identity only),
    // updates that set nothing of the base table are left out.
    QList<PlannedWrite> plan(Provider &provider, const QList<ResultColumn> &columns, const QList<RowWrite> &writes);
    // Runs one planned statement of the last table planned; same result
    // and errors as write().
    QVariant execute(Provider &provider, const PlannedWrite &write);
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
    std::optional<PlannedWrite> planOne(const RowWrite &row);
    std::optional<PlannedWrite> planInsertRun(const QList<RowWrite> &writes, qsizetype from, qsizetype to);
    QList<int> locatingColumns(const RowWrite &row) const;
    static QString whereClause(const QStringList &names, const QList<int> &located, const RowWrite &row,
                               QList<int> *bound);

    QString m_tableKey;
    QString m_table;            // bracketed, qualified when in another database
    QString m_tableName;        // as the user knows it, for messages
    QList<int> m_baseColumns;   // result columns of the base table
    QStringList m_names;        // bracketed base column name per result column
    QList<int> m_keyColumns;
    QList<int> m_checkedColumns; // base columns beyond the key whose values can be compared
    int m_identity = -1;
    QHash<QByteArray, Statement> m_cache;
};

} // namespace Data
