#pragma once

#include "capture_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

class TADOConnection;

// Where the installed capture triggers (dbo.tr_<table>) and the catalogue
// disagree.
struct CAPTURE_EXPORT TriggerDrift
{
    enum class Kind {
        Missing,   // an enabled table of an enabled group has no trigger
        Orphaned,  // a trigger whose table no enabled group publishes
        KeyLost,   // the table lacks a column of its key list
        TableMissing // an enabled table of an enabled group is not in the database
    };
    Kind kind = Kind::Missing;
    QString table;
    QString groupNo;     // empty for an orphaned trigger
    QString keys;        // the catalogue's key list
    QStringList lostColumns;

    bool operator==(const TriggerDrift &other) const = default;
    // "缺少触发器", "多余的触发器", "主键列已不存在", "表不存在"
    QString kindText() const;
    // One line for the list and the command line.
    QString describe() const;
    // A missing trigger is created, an orphaned one dropped; a lost key
    // column needs a new key list from the administrator, a missing table
    // the table itself.
    bool repairable() const { return kind == Kind::Missing || kind == Kind::Orphaned; }
};

// A table that should have its capture trigger, with the key list the
// trigger is made from.
struct CAPTURE_EXPORT PublishedTrigger
{
    QString table;
    QString groupNo;
    QString keys;
};

// Compares the triggers on the connection with the tables that should have
// one, in table order: a listed table without its trigger, without a key
// column or missing, and a trigger that no listed table has. When
// `cancelled` turns true the comparison stops at its next read and returns
// nothing.
CAPTURE_EXPORT QList<TriggerDrift> compareTriggers(TADOConnection *connection, const QList<PublishedTrigger> &published,
                                                   const std::atomic_bool *cancelled = nullptr);

// Reads the catalogue and the triggers on the connection and compares them,
// in table order.
CAPTURE_EXPORT QList<TriggerDrift> checkTriggerDrift(TADOConnection *connection,
                                                     const std::atomic_bool *cancelled = nullptr);

// "触发器与发布配置一致" or "触发器检查：n 处不一致"
CAPTURE_EXPORT QString driftSummary(const QList<TriggerDrift> &drift);
