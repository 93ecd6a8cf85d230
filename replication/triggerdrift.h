#pragma once

#include "replication_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

class SaveSink;
class TADOConnection;

// Where the installed capture triggers (dbo.tr_<table>) and the catalogue
// disagree.
struct REPLICATION_EXPORT TriggerDrift
{
    enum class Kind {
        Missing,   // an enabled table of an enabled group has no trigger
        Orphaned,  // a trigger whose table no enabled group publishes
        KeyLost    // the table lacks a column of its key list
    };
    Kind kind = Kind::Missing;
    QString table;
    QString groupNo;     // empty for an orphaned trigger
    QString keys;        // the catalogue's key list
    QStringList lostColumns;

    bool operator==(const TriggerDrift &other) const = default;
    // "缺少触发器", "多余的触发器", "主键列已不存在"
    QString kindText() const;
    // One line for the list and the command line.
    QString describe() const;
    // A missing trigger is created, an orphaned one dropped; a lost key
    // column needs a new key list from the administrator.
    bool repairable() const { return kind != Kind::KeyLost; }
};

// Reads the catalogue and the triggers on the connection and compares them,
// in table order. When `cancelled` turns true the check stops at its next
// read and returns nothing.
REPLICATION_EXPORT QList<TriggerDrift> checkTriggerDrift(TADOConnection *connection,
                                                         const std::atomic_bool *cancelled = nullptr);

// "触发器与发布配置一致" or "触发器检查：n 处不一致"
REPLICATION_EXPORT QString driftSummary(const QList<TriggerDrift> &drift);

// Repairs what the list read earlier shows, in one transaction that it
// opens itself: the drift is read again under the write lock, and when it is
// no longer what was read (another user saved meanwhile) nothing is changed
// and EDatabaseError tells so. Every statement goes to the sink, which runs
// it. Returns how many items were repaired.
REPLICATION_EXPORT int repairTriggerDrift(TADOConnection *connection, const QList<TriggerDrift> &readEarlier);
