#pragma once

#include "catalogue.h"
#include "keycondition.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace Data { class Provider; }

namespace Sync {

// One row of a published table as a site holds it.
struct TableRow
{
    QStringList columns;
    QVariantList values;
    bool inCondition = true; // meets the table's row condition
};

// Reads the rows of many keys of one table in a few statements instead of
// one per key. The keys travel as parameters in a derived table that tags
// each with its position, so the server itself matches rows to keys by its
// own comparison rules (collation, trailing blanks); the statement text
// depends only on the number of keys, so the server translates and
// prepares it once.
// The answer for a key is what the site held when the statement ran. A
// KeyedRead kept for the next reads of the same table builds its
// statements' texts once.
class KeyedRead
{
public:
    KeyedRead(Data::Provider &db, const PublishedTable &table);

    // The keys of a read, each held by the caller for the read's length.
    using Keys = QList<const KeyCondition *>;

    // The row of each key (nullopt: none), in the order of `keys`. With
    // `withCondition`, each row says whether it meets the table's row
    // condition.
    QList<std::optional<TableRow>> rows(const Keys &keys, bool withCondition);
    // Whether the site holds a row of each key, in the order of `keys`.
    QList<bool> exists(const Keys &keys);

private:
    // How many keys one statement reads: within SQLite's limit on the
    // branches of a compound select and SQL Server's on parameters.
    static int chunkSize(int keyColumns);
    QString chunkStatement(const QString &selectList, int keys) const;
    // The text of a chunk's statement, built again only when the select
    // list or the number of keys changes: every chunk but the last of a
    // read has the same size.
    const QString &chunkText(const QString &selectList, int keys);

    Data::Provider &m_db;
    const PublishedTable &m_table;
    struct ChunkText
    {
        QString selectList;
        int keys = 0;
        QString text;
    };
    ChunkText m_fullChunk; // the last chunk of the most keys
    ChunkText m_lastChunk; // the last chunk of fewer keys
};

} // namespace Sync
