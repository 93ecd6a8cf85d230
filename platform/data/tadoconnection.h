#pragma once

#include "platform_data_export.h"

#include <QObject>
#include <QVariant>
#include <memory>

namespace Data { class Provider; }

// Deferred: locks are taken as the statements need them. Write: the
// transaction holds the database's write lock from its start on the
// embedded server (read-then-write sequences such as "next number" stay
// consistent against other connections); on SQL Server it is a plain
// transaction whose reads take update locks through table hints.
enum class TTransactionLock { Deferred, Write };

// An ADO-style connection: the provider named by the connection string,
// with transactions.
class PLATFORM_DATA_EXPORT TADOConnection : public QObject
{
    Q_OBJECT

public:
    explicit TADOConnection(QObject *owner = nullptr);
    ~TADOConnection() override;

    void SetConnectionString(const QString &text);
    QString ConnectionString() const { return m_connectionString; }

    void Open();
    void Close();
    bool Connected() const { return m_provider != nullptr; }

    // One transaction at a time: nesting raises EDatabaseError.
    void BeginTrans(TTransactionLock lock = TTransactionLock::Deferred);
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;

    // Nested scopes inside the running transaction: a savepoint that can be
    // rolled back alone. Level 0 is no transaction, 1 the transaction itself,
    // each savepoint one more.
    void Savepoint();
    void ReleaseSavepoint();
    void RollbackToSavepoint();
    int TransactionLevel() const { return InTransaction() ? m_savepoints + 1 : 0; }

    // Runs any batch; throws EDatabaseError.
    void Execute(const QString &sql, const QVariantList &params = {});

    // The open provider (opens the connection when closed). For data sets.
    Data::Provider *provider();

Q_SIGNALS:
    void committed();
    void rolledBack();
    // The savepoint of that level was released into the level below, or
    // rolled back (and ended).
    void savepointReleased(int level);
    void savepointRolledBack(int level);
    void closed();

private:
    QString m_connectionString;
    std::unique_ptr<Data::Provider> m_provider;
    int m_savepoints = 0;
};
