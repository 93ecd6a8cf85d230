/*
 * Turns changed rows of a result set into parameterised insert, update and delete statements on
 * the table they came from, and runs them. Planning first settles the table, its key and its
 * columns, then takes each row's SQL from a cache or builds it, and pairs it with the row's
 * values. Execution is a separate step that checks how many rows an update or delete hit. It reads
 * the table state left by planning, so planned writes must run before the same writer is turned to
 * another table.
 */
#include "tablewriter.h"

#include "provider.h"

#include "platform/core/exception.h"
#include "platform/core/sqlnames.h"
#include "platform/core/tsql.h"

namespace Data {

namespace {

// SQL Server refuses '=' on its long types; their values cannot locate a row.
bool comparable(const ResultColumn &column)
{
    for (const char16_t *type : {u"text", u"ntext", u"image"}) {
        if (column.typeName.compare(type, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

} // namespace

void TableWriter::prepareTable(Provider &provider, const QList<ResultColumn> &columns)
{
    int first = -1;
    for (int c = 0; c < columns.size(); ++c) {
        if (!columns[c].table.isEmpty()) {
            first = c;
            break;
        }
    }
    if (first < 0)
        throw EDatabaseError(QStringLiteral("The result has no base table to write to"));
    const ResultColumn &base = columns[first];
    const QString key = Sql::nameKey(base.database) + u'.' + Sql::nameKey(base.table);
    // Only database and table are compared, so calls for the same table must pass the same column
    // layout: the stored lists hold indexes into it.
    if (key == m_tableKey)
        return;
    m_cache.clear();
    m_tableKey = key;
    m_names.clear();
    for (const ResultColumn &column : columns)
        m_names.append(Tsql::bracketed(column.column.isEmpty() ? column.name : column.column));
    const bool local = base.database.isEmpty()
                       || Sql::sameName(base.database, provider.currentDatabase());
    // Table Orders of database Sales, written from a connection on Main, becomes
    // [Sales].dbo.[Orders]; from a connection on Sales it is [Orders].
    m_table = local ? Tsql::bracketed(base.table) : Tsql::bracketed(base.database) + QStringLiteral(".dbo.") + Tsql::bracketed(base.table);
    m_tableName = base.table;
    m_baseColumns.clear();
    m_keyColumns.clear();
    m_checkedColumns.clear();
    m_identity = -1;
    for (int c = 0; c < columns.size(); ++c) {
        const ResultColumn &column = columns[c];
        if (column.column.isEmpty() || !Sql::sameName(column.table, base.table)
            || !Sql::sameName(column.database, base.database))
            continue;
        m_baseColumns.append(c);
        if (column.primaryKey)
            m_keyColumns.append(c);
        if (column.identity && m_identity < 0)
            m_identity = c;
    }
    if (m_keyColumns.isEmpty()) {
        // Without a key the whole row as read has to locate itself, which leaves no column for the
        // extra check.
        m_keyColumns = m_baseColumns;
        return;
    }
    for (int c : std::as_const(m_baseColumns)) {
        if (!m_keyColumns.contains(c) && comparable(columns[c]))
            m_checkedColumns.append(c);
    }
}

// The key locates the row; the values read of the columns an update sets,
// or of every column a delete removes, make sure it is still the row that
// was read. Values the data set never read prove nothing either way.
QList<int> TableWriter::locatingColumns(const RowWrite &row) const
{
    // With key 0 and checked columns 1 and 2, all of them read, an update of column 2 is located
    // by 0 and 2, a delete by 0, 1 and 2.
    QList<int> located = m_keyColumns;
    for (int c : m_checkedColumns) {
        if (row.unread.value(c))
            continue;
        if (row.kind == RowWrite::Kind::Delete || row.changed.value(c))
            located.append(c);
    }
    return located;
}

QString TableWriter::whereClause(const QStringList &names, const QList<int> &located, const RowWrite &row,
                                 QList<int> *bound)
{
    QString sql = QStringLiteral(" where ");
    for (qsizetype i = 0; i < located.size(); ++i) {
        const int c = located[i];
        if (i > 0)
            sql += QStringLiteral(" and ");
        // In SQL '=' is not true for null, so a null is tested with "is null" and takes no marker;
        // bound receives just the columns that need a parameter, in marker order.
        if (row.original.value(c).isNull()) {
            sql += names[c] + QStringLiteral(" is null");
        } else {
            sql += names[c] + QStringLiteral("=?");
            bound->append(c);
        }
    }
    return sql;
}

// The result refers into m_cache, so it must be used before the cache is changed again.
const TableWriter::Statement &TableWriter::statement(const RowWrite &row)
{
    // The statement depends on the kind, the columns set, the columns that
    // locate the row and which of their values are null; the cache key says
    // exactly that.
    const bool locates = row.kind != RowWrite::Kind::Insert;
    const QList<int> located = locates ? locatingColumns(row) : QList<int>();
    QByteArray nullness(m_names.size(), '-');
    for (int c : located)
        nullness[c] = row.original.value(c).isNull() ? 'N' : 'V';
    QByteArray cacheKey;
    cacheKey.reserve(1 + m_baseColumns.size() * 2);
    cacheKey.append(char('0' + int(row.kind)));
    // Two characters a column: whether it is set, and whether it locates the row by a value (V) or
    // by null (N). For an update of checked column 2, read as null, with key 0 and three base
    // columns, the kind is followed by "-V--SN". A delete ignores the changed flags, as its SQL
    // sets nothing.
    for (int c : std::as_const(m_baseColumns)) {
        cacheKey.append(row.kind != RowWrite::Kind::Delete && row.changed.value(c) ? 'S' : '-');
        cacheKey.append(nullness[c]);
    }
    auto it = m_cache.constFind(cacheKey);
    if (it != m_cache.constEnd())
        return *it;

    Statement s;
    QString sql;
    switch (row.kind) {
    case RowWrite::Kind::Insert: {
        QString names;
        QString marks;
        for (int c : m_baseColumns) {
            if (c == m_identity || !row.changed.value(c))
                continue;
            if (!s.setColumns.isEmpty()) {
                names += u',';
                marks += u',';
            }
            names += m_names[c];
            marks += u'?';
            s.setColumns.append(c);
        }
        if (s.setColumns.isEmpty())
            sql = QStringLiteral("insert into ") + m_table + QStringLiteral(" default values");
        else
            sql = QStringLiteral("insert into ") + m_table + QStringLiteral(" (") + names + QStringLiteral(") values (")
                  + marks + u')';
        break;
    }
    // When no column but the identity changed, the set list stays empty and the text is not valid
    // SQL; planOne() drops such a write before it can run.
    case RowWrite::Kind::Update:
        sql = QStringLiteral("update ") + m_table + QStringLiteral(" set ");
        for (int c : m_baseColumns) {
            if (c == m_identity || !row.changed.value(c))
                continue;
            if (!s.setColumns.isEmpty())
                sql += u',';
            sql += m_names[c] + QStringLiteral("=?");
            s.setColumns.append(c);
        }
        break;
    case RowWrite::Kind::Delete:
        sql = QStringLiteral("delete from ") + m_table;
        break;
    }
    if (locates)
        sql += whereClause(m_names, located, row, &s.whereColumns);
    s.sql = sql;
    return m_cache.insert(cacheKey, s).value();
}

std::optional<PlannedWrite> TableWriter::planOne(const RowWrite &row)
{
    const Statement &s = statement(row);
    if (row.kind == RowWrite::Kind::Update && s.setColumns.isEmpty())
        return std::nullopt; // nothing of the base table changed
    PlannedWrite planned{row.kind, s.sql, {}, row.record};
    planned.params.reserve(s.setColumns.size() + s.whereColumns.size());
    // New values are set, old ones locate: a quantity changed from 3 to 4 in the row with key 7
    // binds 4, 7, 3, in the order of the markers.
    for (int c : s.setColumns)
        planned.params.append(row.current.value(c));
    for (int c : s.whereColumns)
        planned.params.append(row.original.value(c));
    return planned;
}

std::optional<PlannedWrite> TableWriter::planInsertRun(const QList<RowWrite> &writes, qsizetype from, qsizetype to)
{
    // A table with an identity column gets an insert for each row, since execute() reads back one
    // new number per statement.
    if (to - from < 2 || m_identity >= 0)
        return std::nullopt;
    const Statement &single = statement(writes[from]);
    if (single.setColumns.isEmpty())
        return std::nullopt;
    PlannedWrite planned{RowWrite::Kind::Insert, single.sql, {}, -1};
    // The offset 8 stops just before the opening bracket, so the tuple is "(?,?)" for two columns,
    // and a run of three rows appends ",(?,?)" twice. Searching from the end passes over a column
    // name that holds the same text.
    const QString tuple = single.sql.mid(single.sql.lastIndexOf(QStringLiteral(" values (")) + 8);
    for (qsizetype i = from + 1; i < to; ++i)
        planned.sql += u',' + tuple;
    planned.params.reserve((to - from) * single.setColumns.size());
    for (qsizetype i = from; i < to; ++i) {
        for (int c : single.setColumns)
            planned.params.append(writes[i].current.value(c));
    }
    return planned;
}

QList<PlannedWrite> TableWriter::plan(Provider &provider, const QList<ResultColumn> &columns,
                                      const QList<RowWrite> &writes)
{
    prepareTable(provider, columns);
    const int chunk = provider.maxRowsPerInsert();
    QList<PlannedWrite> planned;
    qsizetype i = 0;
    while (i < writes.size()) {
        const RowWrite &write = writes[i];
        if (write.kind == RowWrite::Kind::Insert && chunk > 1) {
            qsizetype j = i + 1;
            // Inserts share a statement only when they are next to each other and set the same
            // columns, so the writes keep their order. With a limit of 50, 120 such inserts become
            // runs of 50, 50 and 20.
            while (j < writes.size() && j - i < chunk && writes[j].kind == RowWrite::Kind::Insert
                   && writes[j].changed == write.changed)
                ++j;
            if (std::optional<PlannedWrite> run = planInsertRun(writes, i, j)) {
                planned.append(*run);
                i = j;
                continue;
            }
        }
        if (std::optional<PlannedWrite> one = planOne(write))
            planned.append(*one);
        ++i;
    }
    return planned;
}

QVariant TableWriter::execute(Provider &provider, const PlannedWrite &write)
{
    const BatchResult result = provider.execute(write.sql, write.params);
    if (write.kind == RowWrite::Kind::Insert)
        return m_identity >= 0 && write.record >= 0 ? QVariant(result.lastInsertId) : QVariant();
    if (result.rowsAffected == 0)
        throw EDatabaseError(QStringLiteral("表[%1]的记录已被其他用户修改或删除").arg(m_tableName), write.sql);
    // The statement has already run when this is thrown, so the caller needs a transaction to take
    // the change back.
    if (result.rowsAffected > 1) {
        throw EDatabaseError(QStringLiteral("Key column information is insufficient: %1 rows of %2 match the row "
                                            "being written")
                                 .arg(result.rowsAffected)
                                 .arg(m_table),
                             write.sql);
    }
    return {};
}

QVariant TableWriter::write(Provider &provider, const QList<ResultColumn> &columns, const RowWrite &row)
{
    prepareTable(provider, columns);
    const std::optional<PlannedWrite> planned = planOne(row);
    return planned ? execute(provider, *planned) : QVariant();
}

} // namespace Data
