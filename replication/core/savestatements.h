#pragma once

#include "replication_core_export.h"

#include <QList>
#include <QString>
#include <QVariantList>

class TADOConnection;
class TADOQuery;

// One statement of a save as it goes to the server: its text exactly as
// sent, and the values bound to its `?` markers.
struct SaveStatement
{
    enum class Kind { CreateTrigger, DropTrigger, CatalogueWrite };
    Kind kind = Kind::CatalogueWrite;
    QString sql;
    QVariantList params;
};

// Where the save hands its writes: to the server, or to a list that shows
// them without running any. The save's own code path is the same for both.
class REPLICATION_CORE_EXPORT SaveSink
{
public:
    virtual ~SaveSink();
    virtual void run(const SaveStatement &statement) = 0;
    // The pending changes of a batch-mode data set.
    virtual void applyPending(TADOQuery *dataSet) = 0;
};

// Runs every statement on the connection.
class REPLICATION_CORE_EXPORT SaveRunner final : public SaveSink
{
public:
    explicit SaveRunner(TADOConnection *connection) : m_connection(connection) {}
    void run(const SaveStatement &statement) override;
    void applyPending(TADOQuery *dataSet) override;

private:
    TADOConnection *m_connection;
};

// Keeps every statement, runs none.
class REPLICATION_CORE_EXPORT SaveRecorder final : public SaveSink
{
public:
    void run(const SaveStatement &statement) override { m_statements.append(statement); }
    void applyPending(TADOQuery *dataSet) override;
    const QList<SaveStatement> &statements() const { return m_statements; }

private:
    QList<SaveStatement> m_statements;
};

// "创建触发器", "删除触发器", "新增" / "修改" / "删除" of a catalogue row.
REPLICATION_CORE_EXPORT QString describeStatement(const SaveStatement &statement);
// A value as the preview shows it: text in quotes, NULL, numbers as they are.
REPLICATION_CORE_EXPORT QString describeValue(const QVariant &value);
