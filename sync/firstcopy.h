#pragma once

#include "catalogue.h"
#include "hqsync_export.h"

#include "platform/core/resultset.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace Data { class Provider; }

namespace Sync {

// A target's record of the first copy of one table from one source
// (sync_copy): the copy's request, the last change of the source that the
// copied rows hold (its changes up to there are not delivered again), and
// how far it got, so that a copy that stopped goes on where it was.
struct HQSYNC_EXPORT CopyRecord
{
    qint64 request = 0;   // sync_reload.id at headquarters
    qint64 throughId = 0; // the source's last change when its rows were read
    QString lastKey;      // JSON: the key of the last row copied; empty before the first
    qint64 rows = 0;      // rows written so far
    qint64 removed = 0;   // rows of the target that the source does not have, removed
    bool done = false;
    QDateTime started;
    QDateTime finished;

    // The record of `table` from `source` at the target; none when the
    // table was never copied there.
    static std::optional<CopyRecord> read(Data::Provider &target, const QString &source, const QString &table);
};

struct HQSYNC_EXPORT CopyReport
{
    qint64 rows = 0;    // written this run
    qint64 removed = 0; // removed this run
    qint64 throughId = 0;
    bool done = false;
};

// The first copy of one table of a link: the rows of the table that meet
// its row condition, as they stand at one moment at the source (one read
// transaction there, which also gives the source's last change id), written
// at the target in batches, each in one transaction with the target's
// record of the copy. Rows of the target that the source does not have are
// removed, range by range of the key, unless they are to be kept. A copy
// that stopped goes on after the last key its record holds, from a new
// moment at the source: changes made meanwhile to the rows it had copied
// are delivered as changes, since the record keeps the first moment's id.
class HQSYNC_EXPORT FirstCopy
{
public:
    enum class Mode {
        Write,         // every row written: the source's version stays
        InsertMissing, // only rows the target lacks: a branch's rows towards headquarters, which wins
    };
    struct Options
    {
        int batchSize = 5000;
        bool removeExtra = true;
        // Called after each batch committed, with the rows written so far.
        std::function<void(qint64 rows)> afterBatch;
        // At headquarters, for a branch's rows that headquarters passes on
        // (types 2 and 3): record each inserted row as a change of
        // headquarters with its origin, as delivery does.
        bool recordAtHeadquarters = false;
        QString audience; // sync_origin.audience for those records
    };

    FirstCopy(const PublishedTable &table, const QString &sourceCode, Data::Provider &source, Data::Provider &target,
              Mode mode, Options options);

    // Copies, or goes on with, the copy of request `request`. A request
    // other than the record's starts the copy afresh.
    CopyReport run(qint64 request);

private:
    struct Page;
    void readPage(const QVariantList &after, Page &page);
    void writePage(const Page &page, const QVariantList &after, bool last, CopyRecord &record, CopyReport &report);
    qint64 removeExtra(const Page &page, const QVariantList &after, bool last);
    void recordForOthers(const QString &keyText);
    bool targetHoldsRows();
    QList<int> keyColumnsOf(const QList<ResultColumn> &columns) const;
    // "(k1 > ? or (k1 = ? and k2 > ?))" for the keys after `after`.
    QString afterClause(const QVariantList &after, QVariantList &params) const;
    QString orderBy() const;

    const PublishedTable &m_table;
    QString m_sourceCode;
    Data::Provider &m_source;
    Data::Provider &m_target;
    Mode m_mode;
    Options m_options;
};

} // namespace Sync
