#pragma once

#include "catalogue.h"
#include "keycondition.h"
#include "hqsync_export.h"
#include "keyedread.h"

#include "platform/core/exception.h"
#include "platform/core/resultset.h"

#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace Data { class Provider; }

namespace Sync {

// The target refused a statement of a change: its server's error. The
// batch that holds the change is undone; the change is then tried alone.
class HQSYNC_EXPORT TargetRefused : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// What the target held of a row's key when the batch began.
enum class KeyAtStart {
    Unknown,  // an update that finds no row inserts it
    Absent,
    Present,
    // Not looked up, taken to be absent: a row inserted at the source is
    // seldom at the target yet. Looked up only when the insert that took it
    // for absent fails.
    Unread,
};

// Writes the changes of one batch at the target, in change order. A row
// that the target did not hold when the batch began is inserted, and
// inserts that follow one another into the same table go out as one
// multi-row insert; every other write is a statement of its own, run only
// after the inserts queued before it, so the target sees the changes in
// their order. The change hook runs for each change once its write has run.
class TargetWriter
{
public:
    // Which keys of a table the target holds, in the order of `keys`.
    using Lookup = std::function<QList<bool>(const PublishedTable &table, const KeyedRead::Keys &keys)>;

    // `changes`: how many changes the batch holds, to make room for their
    // keys. `lookup`: how to find the keys taken for absent, after the
    // insert of their rows failed; without it, no key is Unread.
    TargetWriter(Data::Provider &target, std::function<void(qint64)> afterChange, qsizetype changes = 0,
                 Lookup lookup = {});

    // Writes `row` at the target. `atStart`: whether the target held the
    // key when the batch began. `key` is kept until the write has run.
    void write(const PublishedTable &table, TableRow row, const KeyCondition &key, KeyAtStart atStart,
               qint64 changeId);
    void remove(const PublishedTable &table, const KeyCondition &key, qint64 changeId);
    // A change that writes nothing.
    void pass(qint64 changeId);
    // Runs the queued inserts and their changes' hooks. Call before any
    // other statement at the target.
    void flush();

private:
    // Writes `row` as `known` says, the write's turn among the batch's
    // keys settled.
    void writeKnown(const PublishedTable &table, TableRow &&row, const KeyCondition &key, KeyAtStart known,
                    qint64 changeId);
    void update(const PublishedTable &table, TableRow &&row, const KeyCondition &key, KeyAtStart atStart);
    void queueInsert(const PublishedTable &table, TableRow &&row);
    void done(qint64 changeId);
    // Runs a statement at the target; its failure is the target's refusal.
    BatchResult run(const QString &sql, const QVariantList &params);
    const QString &insertStatement();
    // After the queued insert failed: when it took keys for absent that
    // the target may hold, looks them up and writes the queued changes
    // again as the look-up says. False when there is nothing to look up, or
    // the failure may have ended the target's transaction.
    bool lookUpAndRewrite();
    // Whether an earlier change of the batch wrote a row that the server
    // might take for this key; the state read when the batch began is then
    // stale for it.
    bool touched(quint64 folded) const { return m_touched.contains(folded); }

    Data::Provider &m_target;
    std::function<void(qint64)> m_afterChange;
    QSet<quint64> m_touched;    // hashes of the folded table + key of every row written in this batch

    Lookup m_lookup;
    const PublishedTable *m_insertTable = nullptr; // the queued multi-row insert
    QStringList m_insertColumns;
    QVariantList m_insertValues;
    int m_insertRows = 0;
    // A change whose hook waits for the queued insert, with its row there
    // when it has one.
    struct Waiting
    {
        qint64 changeId = 0;
        int row = -1;                     // in the queued insert; -1: the change writes nothing there
        const KeyCondition *key = nullptr;
        bool unread = false;              // its key was taken for absent without a look-up
    };
    QList<Waiting> m_waiting;
    bool m_unreadQueued = false;          // whether a queued row's key was taken for absent unread

    struct InsertText
    {
        QString table;
        QStringList columns;
        int rows = 0;
        QString text;
    };
    InsertText m_text;          // the last insert's statement and its shape
};

// A text equal for every two keys that a server might compare as equal,
// whatever its collation: case, width and kana folded, accents, blanks and
// punctuation dropped, numbers by value. Different keys may share it.
HQSYNC_EXPORT QString foldedKey(const QString &table, const KeyCondition &key);
// A hash of foldedKey(table, key), equal whenever the folded texts are equal,
// mostly computed without building them. Whether an earlier change of a
// batch might have written the same row is asked with it: two different
// keys that share a hash only cost a write that does not trust what was
// read when the batch began.
HQSYNC_EXPORT quint64 foldedKeyHash(const QString &table, const KeyCondition &key);

} // namespace Sync
