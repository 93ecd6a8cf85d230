/*
 * Ties a transaction to a C++ scope. The constructor asks the connection once whether one is
 * running and so picks transaction or savepoint; Commit() and undo() follow that choice.
 */
#include "tadotransaction.h"

#include "tadoconnection.h"

TADOTransaction::TADOTransaction(TADOConnection *connection)
    : TADOTransaction(connection, TTransactionLock::Deferred)
{
}

TADOTransaction::TADOTransaction(TADOConnection *connection, TTransactionLock lock)
    : m_connection(connection)
    , m_nested(connection->InTransaction())
{
    if (m_nested)
        m_connection->Savepoint();
    else
        m_connection->BeginTrans(lock);
    m_active = true;
}

TADOTransaction::~TADOTransaction()
{
    try {
        undo();
    } catch (...) {
        // Unwinding already: the server ends the transaction with the
        // connection, and the first error is the one to report.
    }
}

void TADOTransaction::Commit()
{
    if (!m_active)
        return;
    if (m_nested)
        m_connection->ReleaseSavepoint();
    else
        m_connection->CommitTrans();
    // Cleared after the call, so when the commit throws, the destructor still rolls back.
    m_active = false;
}

void TADOTransaction::Rollback()
{
    undo();
}

void TADOTransaction::undo()
{
    if (!m_active)
        return;
    // Cleared first, so a rollback that throws is not tried again by the destructor.
    m_active = false;
    if (!m_connection || !m_connection->InTransaction())
        return;
    if (m_nested)
        m_connection->RollbackToSavepoint();
    else
        m_connection->RollbackTrans();
}
