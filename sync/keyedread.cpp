#include "keyedread.h"

#include "platform/core/sqlchecks.h"
#include "platform/core/tsql.h"
#include "platform/data/provider.h"

#include <iterator>

namespace Sync {

namespace {

constexpr int kMaxBranches = 200;   // SQLite allows 500 branches in one compound select
constexpr int kMaxParameters = 2000; // SQL Server allows 2100 parameters in one statement

QVariantList chunkParameters(const KeyedRead::Keys &keys, qsizetype from, qsizetype count)
{
    QVariantList params;
    params.reserve(count * (count > 0 ? keys.at(from)->values.size() : 0));
    for (qsizetype i = from; i < from + count; ++i)
        params += keys.at(i)->values;
    return params;
}

} // namespace

KeyedRead::KeyedRead(Data::Provider &db, const PublishedTable &table) : m_db(db), m_table(table)
{
}

int KeyedRead::chunkSize(int keyColumns)
{
    return qBound(1, kMaxParameters / qMax(1, keyColumns), kMaxBranches);
}

// "select <list>, hq_key.hq_tag from [t] hq_row join (select 0 as hq_tag,
// ? as hq_k1 union all select 1, ? ...) hq_key on hq_row.[c1] = hq_key.hq_k1":
// the keys as a derived table joined to the table by its key, so the table
// is sought once per key through its key index, and the last column tells
// which key a row belongs to.
QString KeyedRead::chunkStatement(const QString &selectList, int keys) const
{
    QStringList first{QStringLiteral("select 0 as hq_tag")};
    QStringList on;
    for (qsizetype c = 0; c < m_table.keys.size(); ++c) {
        const QString name = QStringLiteral("hq_k%1").arg(c + 1);
        first << QLatin1String("? as ") + name;
        on << QLatin1String("hq_row.") + Tsql::bracketed(m_table.keys.at(c)) + QLatin1String(" = hq_key.") + name;
    }
    QStringList branches{first.join(QLatin1String(", "))};
    const QString markers = QStringLiteral(", ?").repeated(m_table.keys.size());
    for (int i = 1; i < keys; ++i)
        branches << QLatin1String("select ") + QString::number(i) + markers;
    return QLatin1String("select ") + selectList + QLatin1String(", hq_key.hq_tag from ") + Tsql::bracketed(m_table.name)
           + QLatin1String(" hq_row join (") + branches.join(QLatin1String(" union all ")) + QLatin1String(") hq_key on ")
           + on.join(QLatin1String(" and "));
}

const QString &KeyedRead::chunkText(const QString &selectList, int keys)
{
    ChunkText &chunk = keys == chunkSize(int(m_table.keys.size())) ? m_fullChunk : m_lastChunk;
    if (chunk.keys != keys || chunk.selectList != selectList) {
        chunk.text = chunkStatement(selectList, keys);
        chunk.selectList = selectList;
        chunk.keys = keys;
    }
    return chunk.text;
}

QList<std::optional<TableRow>> KeyedRead::rows(const Keys &keys, bool withCondition)
{
    QList<std::optional<TableRow>> found(keys.size());
    if (keys.isEmpty())
        return found;
    const bool filtered = withCondition && !m_table.condition.isEmpty();
    if (filtered)
        Sql::checkRowCondition(m_table.name, m_table.condition);
    const QString selectList = filtered ? QStringLiteral("hq_row.*, case when (%1) then 1 else 0 end").arg(m_table.condition)
                                        : QStringLiteral("hq_row.*");
    const int chunk = chunkSize(int(m_table.keys.size()));
    // The column names, one list for the rows of every chunk while the
    // chunks name the same columns.
    QStringList names;
    for (qsizetype from = 0; from < keys.size(); from += chunk) {
        const int count = int(qMin<qsizetype>(chunk, keys.size() - from));
        // Its own copy of the rows: the values are moved out of it below.
        BatchResult result = m_db.execute(chunkText(selectList, count), chunkParameters(keys, from, count));
        ResultSet set = result.resultSets.isEmpty() ? ResultSet() : std::move(result.resultSets.first());
        const int tag = set.columnCount() - 1;
        const int columns = tag - (filtered ? 1 : 0);
        QVariant *const values = set.values.data();
        QStringList chunkNames;
        for (int c = 0; c < columns; ++c)
            chunkNames << set.columns.at(c).name;
        if (chunkNames != names)
            names = std::move(chunkNames);
        for (int r = 0; r < set.rowCount(); ++r) {
            std::optional<TableRow> &slot = found[from + set.value(r, tag).toLongLong()];
            if (slot)
                continue; // a key that matches several rows: the first, as a single read would give
            TableRow row;
            row.columns = names;
            QVariant *const first = values + qsizetype(r) * set.columnCount();
            row.values = QVariantList(std::make_move_iterator(first), std::make_move_iterator(first + columns));
            row.inCondition = !filtered || set.value(r, columns).toLongLong() == 1;
            slot = std::move(row);
        }
    }
    return found;
}

QList<bool> KeyedRead::exists(const Keys &keys)
{
    QList<bool> found(keys.size(), false);
    if (keys.isEmpty())
        return found;
    const int chunk = chunkSize(int(m_table.keys.size()));
    const QString selectList = QStringLiteral("1");
    for (qsizetype from = 0; from < keys.size(); from += chunk) {
        const int count = int(qMin<qsizetype>(chunk, keys.size() - from));
        const ResultSet set = m_db.execute(chunkText(selectList, count), chunkParameters(keys, from, count)).resultSets.value(0);
        for (int r = 0; r < set.rowCount(); ++r)
            found[from + set.value(r, 1).toLongLong()] = true;
    }
    return found;
}

} // namespace Sync
