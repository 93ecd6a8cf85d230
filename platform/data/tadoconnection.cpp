#include "tadoconnection.h"

#include "provider.h"

#include "platform/core/exception.h"

TADOConnection::TADOConnection(QObject *owner)
    : QObject(owner)
{
}

TADOConnection::~TADOConnection() = default;

void TADOConnection::SetConnectionString(const QString &text)
{
    if (Connected())
        Close();
    m_connectionString = text;
}

void TADOConnection::Open()
{
    if (m_provider)
        return;
    m_provider = Data::Provider::create(m_connectionString);
}

void TADOConnection::Close()
{
    if (!m_provider)
        return;
    const bool wasInTransaction = m_provider->inTransaction();
    if (wasInTransaction) {
        try {
            m_provider->rollback();
        } catch (const EDatabaseError &) {
            // The connection goes away regardless.
        }
    }
    m_provider.reset();
    if (wasInTransaction)
        Q_EMIT rolledBack();
    Q_EMIT closed();
}

Data::Provider *TADOConnection::provider()
{
    Open();
    return m_provider.get();
}

void TADOConnection::BeginTrans(TTransactionLock lock)
{
    Data::Provider *p = provider();
    if (p->inTransaction())
        throw EDatabaseError(QStringLiteral("A transaction is already running on this connection"));
    if (lock == TTransactionLock::Write)
        p->beginWriteTransaction();
    else
        p->beginTransaction();
}

void TADOConnection::CommitTrans()
{
    if (!InTransaction())
        throw EDatabaseError(QStringLiteral("No transaction is running on this connection"));
    m_provider->commit();
    Q_EMIT committed();
}

void TADOConnection::RollbackTrans()
{
    if (!InTransaction())
        throw EDatabaseError(QStringLiteral("No transaction is running on this connection"));
    m_provider->rollback();
    Q_EMIT rolledBack();
}

bool TADOConnection::InTransaction() const
{
    return m_provider && m_provider->inTransaction();
}

void TADOConnection::Execute(const QString &sql, const QVariantList &params)
{
    provider()->execute(sql, params);
}
