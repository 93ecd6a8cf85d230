#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// One column of a result as a server describes it. Both the embedded server
// and the ODBC provider fill it; the data layer builds its fields from it.
struct ResultColumn
{
    QString name;      // as the select list names it
    QString database;  // base table's database, empty when not a base column
    QString table;     // base table, empty for expressions
    QString column;    // base column name
    QString typeName;  // SQL Server type name: int, varchar, bit, datetime, ...
    int size = 0;      // bytes of a character column
    int precision = 0;
    int scale = 0;
    bool nullable = true;
    bool primaryKey = false;
    bool identity = false;
};

// A fetched result: columns and row-major values.
struct ResultSet
{
    QList<ResultColumn> columns;
    QList<QVariant> values;

    int columnCount() const { return int(columns.size()); }
    int rowCount() const { return columns.isEmpty() ? 0 : int(values.size() / columns.size()); }
    const QVariant &value(int row, int column) const { return values.at(qsizetype(row) * columns.size() + column); }
};

// What one batch gave back.
struct BatchResult
{
    QList<ResultSet> resultSets;
    qint64 rowsAffected = -1;    // of the last data-changing statement, -1 when none
    qint64 lastInsertId = 0;     // identity value of the last insert
    QStringList messages;        // informational messages (print, row counts)
    // Where each data statement ended, in the order they ran: how many result
    // sets and messages the batch had by then, and the rows the statement
    // changed (-1 when it gave a result set instead); its "(n rows affected)"
    // is then the last of those messages, unless the count is not shown
    // (SET NOCOUNT ON), when there is no such message.
    struct StatementEnd
    {
        qsizetype resultSets = 0;
        qsizetype messages = 0;
        qint64 rowsChanged = -1;
        bool countShown = true;
    };
    QList<StatementEnd> statementEnds;
    // When set, a long result set whose columns are all typed by their
    // declarations is handed over in parts while its statement still reads
    // it: the set's columns with the rows read since the last part, which
    // the callee takes (it leaves no values). The set the statement then
    // adds to resultSets holds the rows after the last part. Unset, every
    // row stays in the set.
    std::function<void(ResultSet &part)> partRead;
};
