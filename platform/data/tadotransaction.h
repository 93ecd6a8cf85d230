#pragma once

#include "platform_data_export.h"

#include <QPointer>

class TADOConnection;
enum class TTransactionLock;

// A transaction on a connection for the life of a scope: begun on
// construction, committed by Commit(), rolled back by the destructor when
// not committed (a refusal that returns, or an exception that unwinds).
// Inside a running transaction the scope is a savepoint: Commit() releases
// it into the outer transaction, a rollback undoes only what the scope did.
// Begin, commit and rollback go through the connection, so its signals fire
// and data sets restore the pending changes a rolled-back apply held.
class PLATFORM_DATA_EXPORT TADOTransaction
{
public:
    explicit TADOTransaction(TADOConnection *connection);
    TADOTransaction(TADOConnection *connection, TTransactionLock lock);
    ~TADOTransaction();

    TADOTransaction(const TADOTransaction &) = delete;
    TADOTransaction &operator=(const TADOTransaction &) = delete;

    void Commit();
    // Rolls back now, before the scope ends: for a refusal that is shown to
    // the user, who must not wait on the transaction's locks.
    void Rollback();
    bool Active() const { return m_active; }

private:
    void undo();

    QPointer<TADOConnection> m_connection;
    bool m_active = false;
    bool m_nested = false;
};
