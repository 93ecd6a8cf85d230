#pragma once

#include "hqsync_export.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace Data { class Provider; }

namespace Sync {

// Why a table's changes from a source wait at a target (sync_held.reason).
enum class HeldReason {
    Refused, // the target refused its change `changeId`: waits for hqsync --retry or --skip
    Off,     // its group or table was switched off while its changes passed: delivered once it is on again
    Retry,   // the administrator asked for it (or skipped the refused change): delivered next round
};

// One table of a source whose changes from `fromId` up to the target's mark
// have not been applied at the target, the later ones waiting behind the
// first so that the table's order holds (sync_held).
struct HQSYNC_EXPORT HeldTable
{
    QString table;
    qint64 fromId = 0;
    HeldReason reason = HeldReason::Off;
    qint64 changeId = 0; // Refused: the change the target refused
    QString key;         // Refused: its key condition and operation
    QString operation;
    QString error;       // Refused: the target's error
    QDateTime heldTime;

    bool operator==(const HeldTable &other) const = default;
};

// Ids below the mark that the source did not show when the changes around
// them were read (sync_gap): a transaction that took such an id may commit
// after a higher one was delivered (SQL Server's identity values).
struct HQSYNC_EXPORT Gap
{
    qint64 first = 0;
    qint64 last = 0;
    QDateTime seenTime;

    bool operator==(const Gap &other) const = default;
};

// What a target has of one source: the last change id it went past (the
// mark, sync_applied), the tables whose changes below it still wait, and
// the ids below it that were never seen. Written only in the transactions
// that apply the changes, so that a crash leaves the record and the rows it
// speaks of together.
struct HQSYNC_EXPORT LinkProgress
{
    qint64 mark = 0;
    QList<HeldTable> held; // by table name, without case
    QList<Gap> gaps;       // in id order

    // Reads the target's record. Lock::Update holds it until the running
    // transaction ends: two agents delivering one link take turns.
    enum class Lock { None, Update };
    // `tablesExist`: the agent made sure of its tables at the target, so
    // they need not be looked for.
    static LinkProgress read(Data::Provider &target, const QString &source, Lock lock = Lock::None,
                             bool tablesExist = false);
    // The same record, whenever either was read or written.
    bool sameAs(const LinkProgress &other) const;
    // Whether the target's record is still `expected`, read under the
    // update lock in one statement (with the gaps in a second one only when
    // `withGaps`), the agent's tables being there.
    static bool unchanged(Data::Provider &target, const QString &source, const LinkProgress &expected, bool withGaps);

    const HeldTable *heldTable(const QString &table) const;
    // The highest id below which the target has everything of the source:
    // what retention may purge there.
    qint64 completeUpTo() const;

    bool operator==(const LinkProgress &other) const = default;
};

// The writes of the record, each inside the caller's transaction at the target.
namespace Progress {
HQSYNC_EXPORT void hold(Data::Provider &target, const QString &source, const HeldTable &held);
HQSYNC_EXPORT void release(Data::Provider &target, const QString &source, const QString &table);
HQSYNC_EXPORT void addGaps(Data::Provider &target, const QString &source, const QList<Gap> &gaps);
// Takes `ids` out of the gaps that hold them (a range may split in two).
HQSYNC_EXPORT void fillGaps(Data::Provider &target, const QString &source, const QList<Gap> &gaps,
                            const QList<qint64> &ids);
// Forgets the gaps seen before `before`: whatever took their ids never committed.
HQSYNC_EXPORT void expireGaps(Data::Provider &target, const QString &source, const QDateTime &before);
// The target has nothing to wait for from the source up to `id`: its mark
// moves there, what waited below it is dropped.
HQSYNC_EXPORT void forgetUpTo(Data::Provider &target, const QString &source, qint64 id);

HQSYNC_EXPORT QString reasonText(HeldReason reason);

// How many changes the source holds with ids from `from` to `to` (no upper
// bound when negative), of `table` only unless it is empty.
HQSYNC_EXPORT qint64 changesOf(Data::Provider &source, const QString &table, qint64 from, qint64 to = -1);
// One line on what waits of `held` at the target (`site`) from `source`,
// with what the administrator can do about it.
HQSYNC_EXPORT QString waitingLine(Data::Provider &source, const QString &sourceCode, const QString &site,
                                  const HeldTable &held, qint64 mark);
} // namespace Progress

} // namespace Sync
