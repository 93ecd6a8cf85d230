#pragma once

#include "replication_core_export.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class SaveSink;
class TADOConnection;
class TADOQuery;
class TField;

// The save of one publication group with its table list: the checks, the
// trigger of every listed table, the subscriptions of a renamed group and
// the pending changes of both lists, all handed to a sink. The window's
// 保存 and 预览 and the command line's import run this same code; the caller
// owns the transaction.
//
// The group data set holds the group as its current row, the table data set
// its list; both are batch-mode data sets on the connection.
class REPLICATION_CORE_EXPORT GroupSave
{
public:
    GroupSave(TADOConnection *connection, TADOQuery *group, TADOQuery *tables);
    ~GroupSave();

    // A list that publishes a table of the replication itself, or a table
    // twice, or a row whose key list or row condition tableTextRefusal
    // refuses, is refused before anything runs.
    std::optional<QString> tableListRefusal() const;

    // Posts the rows being edited, as leaving the grid does.
    void postEdits();
    // Posts both lists, checks every row and hands every statement of the
    // save to the sink in the order the save runs them. Returns the
    // refusal's message; none when the save went through to the end.
    // Throws when a statement or a check fails, among them a stored row
    // that another user changed since it was read.
    std::optional<QString> store(SaveSink &sink);
    // What the save let through but the user should know, after store():
    // a key list that is neither the table's primary key nor a unique index.
    const QStringList &warnings() const { return m_warnings; }

private:
    TField *field(TADOQuery *dataSet, const char *name) const;
    std::optional<QString> storedGroupNo() const;
    bool tableExists(const QString &table);
    std::optional<QString> storedGroupOfOtherTable(const QString &table, const QString &groupNo);
    // The first name of the key list that is no column of the table.
    std::optional<QString> keyThatIsNoColumn(const QString &table, const QString &keys);
    void verifyStoredGroupUnchanged();
    void verifyStoredTablesUnchanged();
    std::optional<QString> checkAndInstallTriggers(SaveSink &sink);
    void checkKeyIsUnique(const QString &table, const QString &keyList);
    void dropTriggersOfRemovedTables(SaveSink &sink);
    void moveSubscriptionsOfRenamedGroup(SaveSink &sink);
    void rewriteGroupNumbers();
    void storeGroupAndTables(SaveSink &sink);

    TADOConnection *m_connection;
    TADOQuery *m_group;
    TADOQuery *m_tables;
    std::unique_ptr<TADOQuery> m_lookup;
    QStringList m_warnings;
};

// Why a table row cannot be stored as the window's save would refuse it: a
// table of the replication itself, one that the data database does not
// hold, one whose trigger name is taken (see below), or one that is
// captured (`capturing`: its group and the row are enabled) without keys.
// None when it can. The import checks every row it stores with it.
REPLICATION_CORE_EXPORT std::optional<QString> tableRowRefusal(TADOConnection *connection, const QString &table,
                                                          const QString &keys, bool capturing);

// Why a table row's texts cannot go to the delivery agent, which would
// refuse them: a key list with an empty name or a column named twice
// (names compared as the server compares them), or a row condition that
// Sql::checkRowCondition refuses. None when they can. The window's save and
// the import check every row they store with it.
REPLICATION_CORE_EXPORT std::optional<QString> tableTextRefusal(const QString &table, const QString &keys,
                                                                const QString &condition);
// The key list's part of it.
REPLICATION_CORE_EXPORT std::optional<QString> keyListRefusal(const QString &table, const QString &keys);
// The row condition's part of it.
REPLICATION_CORE_EXPORT std::optional<QString> rowConditionRefusal(const QString &table, const QString &condition);

// Why a table cannot be published under its trigger name: the name passes
// SQL Server's 128 characters, or another object of the data database
// already has it. None when the name is free (or is the table's own trigger).
REPLICATION_CORE_EXPORT std::optional<QString> triggerNameRefusal(TADOConnection *connection, const QString &table);
