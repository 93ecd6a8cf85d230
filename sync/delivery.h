#pragma once

#include "catalogue.h"
#include "keycondition.h"
#include "keyedread.h"
#include "targetwriter.h"
#include "hqsync_export.h"

#include <QDateTime>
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
    int conflicts = 0;
    int refused = 0;    // unreadable key condition, recorded as a conflict
};

struct HQSYNC_EXPORT LinkReport
{
    QMap<QString, TableCounts> tables;
    int changes = 0;     // changes of the link's tables delivered
    qint64 lastId = 0;   // the target's record of the source afterwards
    QStringList planned; // --dry-run: one line per change that would be applied
    QStringList refusals; // one line per change refused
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
};

// Moves the changes of one link from its source to its target: in change
// order, in batches, each batch in one transaction at the target together
// with the target's record of the last change applied from the source.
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

    void readBatch(qint64 after, QList<Change> &batch);
    bool applyBatch(const QList<Change> &batch, qint64 after);
    void prepare(const QList<Change> &batch, QList<Prepared> &prepared);
    void readSourceRows(QList<Prepared> &prepared);
    void readTargetPresence(const QList<Change> &batch, QList<Prepared> &prepared);
    // Hands the source row over to the writer: `prepared` is done with then.
    void apply(const Change &change, Prepared &prepared, TargetWriter &writer);
    void plan(const Change &change);
    bool resolveConflict(const Change &change, const Prepared &prepared, TargetWriter &writer);
    void refuse(const Change &change, const PublishedTable &table, const QString &reason, TargetWriter &writer);
    QSet<QString> pendingAtTarget();
    QDateTime changeTime(qint64 changeId);
    bool sourceOutranksTarget() const;
    // The keyed reads of a table at either site, kept from batch to batch.
    KeyedRead &keyedRead(Data::Provider &site, const PublishedTable &table);

    const Link &m_link;
    Data::Provider &m_source;
    Data::Provider &m_target;
    QString m_hqCode;
    DeliveryOptions m_options;
    LinkReport m_report;
    QSet<QString> m_pending; // table + key of the target's undelivered changes (two-way tables)
    QSet<QString> m_lost;    // keys whose source changes lost a conflict in this batch
    // The lists of one batch, kept from batch to batch so that their room
    // is allocated once, not once per batch.
    QList<Change> m_batch;
    QList<Prepared> m_prepared;
    std::map<std::pair<const Data::Provider *, const PublishedTable *>, std::unique_ptr<KeyedRead>> m_reads;
};

} // namespace Sync
