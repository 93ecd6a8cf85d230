#include "tadotransaction.h"

#include "tadoconnection.h"

TADOTransaction::TADOTransaction(TADOConnection *connection)
    : TADOTransaction(connection, TTransactionLock::Deferred)
{
}

TADOTransaction::TADOTransaction(TADOConnection *connection, TTransactionLock lock)
    : m_connection(connection)
{
    m_connection->BeginTrans(lock);
    m_active = true;
}

TADOTransaction::~TADOTransaction()
{
    if (!m_active || !m_connection || !m_connection->InTransaction())
        return;
    try {
        m_connection->RollbackTrans();
    } catch (...) {
        // Unwinding already: the server ends the transaction with the
        // connection, and the first error is the one to report.
    }
}

void TADOTransaction::Commit()
{
    if (!m_active)
        return;
    m_connection->CommitTrans();
    m_active = false;
}

void TADOTransaction::Rollback()
{
    if (!m_active)
        return;
    m_active = false;
    if (m_connection && m_connection->InTransaction())
        m_connection->RollbackTrans();
}
