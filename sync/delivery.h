#pragma once

#include "catalogue.h"
#include "keycondition.h"
#include "keyedread.h"
#include "linkprogress.h"
#include "targetwriter.h"
#include "twoway.h"
#include "hqsync_export.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace Data { class Provider; }

namespace Sync {

struct HQSYNC_EXPORT TableCounts
{
    int written = 0;    // inserted or updated at the target
    int deleted = 0;
    int superseded = 0; // the row changed again at the source since
    int conflicts = 0;  // conflicts recorded, won or lost
    int refused = 0;    // unreadable, or refused by the target: recorded
    int waiting = 0;    // passed over: the table waits behind a refused change, or its group or table is off
};

struct HQSYNC_EXPORT LinkReport
{
    QMap<QString, TableCounts> tables;
    int changes = 0;     // changes of the link's tables delivered
    qint64 lastId = 0;   // the target's record of the source afterwards
    QStringList planned; // --dry-run: one line per change that would be applied
    QStringList refusals; // one line per change refused
    QStringList waiting;  // one line per table whose changes wait at the target
};

struct HQSYNC_EXPORT DeliveryOptions
{
    int batchSize = 5000;
    bool dryRun = false;
    // For tests: called after each change is applied, before its batch commits.
    std::function<void(qint64 changeId)> afterChange;
    // For tests: called when a batch has been listed at the source, before
    // its transaction at the target opens.
    std::function<void()> beforeBatch;
    // How long an id that the source did not show is looked for again: a
    // transaction that took it and commits within this time is delivered.
    int lateMinutes = 60;
    // Asked before each batch: true ends the run after the batch in flight.
    std::function<bool()> stopRequested;
};

// Moves the changes of one link from its source to its target: in change
// order, in batches, each batch in one transaction at the target together
// with the target's record of the source (linkprogress.h).
//
// A run first applies the changes that turned up in ids it had not seen,
// then the tables that wait below the mark and may go on (their group is on
// again, or the administrator asked for it), then what is new. A change
// that the target refuses undoes its batch; the batch is then applied one
// change at a time, the refused change is recorded in the target's
// sync_held, and its table's later changes wait behind it while the other
// tables go on.
class HQSYNC_EXPORT Delivery
{
public:
    Delivery(const Link &link, Data::Provider &source, Data::Provider &target, const QString &hqCode,
             DeliveryOptions options);
    ~Delivery();

    LinkReport run();

private:
    struct Change
    {
        qint64 id = 0;
        QString table;
        QString operation;
        QString key;
    };
    // What a change needs from both sites, read for its whole batch at once.
    struct Prepared
    {
        const PublishedTable *table = nullptr; // null: not a table of the link
        std::optional<KeyCondition> key;       // null: unreadable, `refusal` says why
        QString refusal;
        std::optional<TableRow> sourceRow;
        KeyAtStart presentAtTarget = KeyAtStart::Unknown; // when the batch began; settled for rows to write
    };
    enum class Pass {
        Late,    // changes in ids that the source did not show before
        CatchUp, // one waiting table's changes below the mark
        New,     // the changes after the mark
    };
    struct Batch
    {
        Pass pass = Pass::New;
        QList<Change> changes;
        QString table;         // CatchUp: the table
        bool complete = false; // CatchUp: no more changes of the table up to the mark
        QList<Gap> gaps;       // New: the ids between the mark and the last change that the source did not show
    };

    bool deliverLate();
    bool catchUp();
    bool catchUp(const HeldTable &held);
    bool deliverNew();
    // False, and nothing written, when another agent changed the target's
    // record since it was read.
    bool applyBatch(Batch &batch);
    bool applyInTransaction(const Batch &batch);
    bool refuseInTransaction(const Batch &batch, const QString &error);
    void writeProgress(const Batch &batch, const QList<HeldTable> &held);
    void ensureTargetAnswers();
    LinkProgress readProgress(LinkProgress::Lock lock = LinkProgress::Lock::None);
    Batch single(const Batch &batch, qsizetype index) const;
    QList<Gap> gapsOf(const QList<Change> &changes, qint64 after) const;

    void readChanges(const QString &where, const QVariantList &params, int limit, QList<Change> &batch);
    void prepare(const QList<Change> &batch, QList<Prepared> &prepared);
    void readSourceRows(QList<Prepared> &prepared);
    void readTargetPresence(const QList<Change> &batch, QList<Prepared> &prepared);
    // Applies or passes one change of the batch; `held` takes the tables
    // that wait from now on.
    void applyOne(const Batch &batch, const Change &change, Prepared &prepared, TargetWriter &writer,
                  QList<HeldTable> &held);
    // Hands the source row over to the writer: `prepared` is done with then.
    void apply(const Change &change, Prepared &prepared, TargetWriter &writer);
    void plan(const Change &change);
    void refuse(const Change &change, const PublishedTable &table, const QString &reason, TargetWriter &writer);
    QDateTime changeTime(qint64 changeId);
    // The keyed reads of a table at either site, kept from batch to batch.
    KeyedRead &keyedRead(Data::Provider &site, const PublishedTable &table);

    const Link &m_link;
    Data::Provider &m_source;
    Data::Provider &m_target;
    QString m_hqCode;
    DeliveryOptions m_options;
    LinkReport m_report;
    LinkProgress m_progress; // the target's record of the source, as last read
    TableCounts &countsOf(const PublishedTable &table);
    const PublishedTable *m_countsTable = nullptr; // whose counts m_counts are (QMap's values stay put)
    TableCounts *m_counts = nullptr;
    std::unique_ptr<TwoWay> m_twoWay;
    // The lists of one batch, kept from batch to batch so that their room
    // is allocated once, not once per batch.
    Batch m_newBatch;
    QList<Prepared> m_prepared;
    std::map<std::pair<const Data::Provider *, const PublishedTable *>, std::unique_ptr<KeyedRead>> m_reads;
    // Tables whose first copy holds the source's changes up to an id past
    // the mark: those changes are passed over (firstcopy.h).
    QHash<QString, qint64> m_copiedThrough;
    void readCopies();
    bool copied(const PublishedTable &table, qint64 changeId) const;
};

} // namespace Sync
