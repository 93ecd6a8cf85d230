/*
 * Keeps at most one provider, made from the connection string on first use, and counts the
 * savepoints inside its one transaction. BeginTrans opens level 1, Savepoint goes one deeper, and
 * ReleaseSavepoint or RollbackToSavepoint ends the innermost, so nested scopes must end in reverse
 * order. Signals go out after the provider and the counter have changed, so a slot that asks for
 * TransactionLevel() gets the new level.
 */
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
    // An open provider stays tied to the old text, so it goes first; the next provider() call
    // opens one from the new text.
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
    // Asked before the reset, because rolledBack must still go out once the provider is gone, even
    // when its rollback threw.
    const bool wasInTransaction = m_provider->inTransaction();
    if (wasInTransaction) {
        try {
            m_provider->rollback();
        } catch (const EDatabaseError &) {
            // The connection goes away regardless.
        }
    }
    m_provider.reset();
    m_savepoints = 0;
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
    m_savepoints = 0;
    Q_EMIT committed();
}

void TADOConnection::RollbackTrans()
{
    if (!InTransaction())
        throw EDatabaseError(QStringLiteral("No transaction is running on this connection"));
    m_provider->rollback();
    m_savepoints = 0;
    Q_EMIT rolledBack();
}

static QString savepointName(int level)
{
    return QStringLiteral("hq_scope%1").arg(level);
}

void TADOConnection::Savepoint()
{
    if (!InTransaction())
        throw EDatabaseError(QStringLiteral("No transaction is running on this connection"));
    // Level 1 is the transaction, so the first savepoint (count 0) is named for level 2, and
    // ReleaseSavepoint gets the same 2 from count 1. The count rises after the call, so a throw
    // leaves it right.
    m_provider->savepoint(savepointName(m_savepoints + 2));
    ++m_savepoints;
}

void TADOConnection::ReleaseSavepoint()
{
    if (!InTransaction() || m_savepoints == 0)
        throw EDatabaseError(QStringLiteral("No savepoint is open on this connection"));
    const int level = m_savepoints + 1;
    m_provider->releaseSavepoint(savepointName(level));
    --m_savepoints;
    Q_EMIT savepointReleased(level);
}

void TADOConnection::RollbackToSavepoint()
{
    if (!InTransaction() || m_savepoints == 0)
        throw EDatabaseError(QStringLiteral("No savepoint is open on this connection"));
    const int level = m_savepoints + 1;
    // The provider's rollback to a savepoint also ends it.
    m_provider->rollbackToSavepoint(savepointName(level));
    --m_savepoints;
    Q_EMIT savepointRolledBack(level);
}

bool TADOConnection::InTransaction() const
{
    return m_provider && m_provider->inTransaction();
}

void TADOConnection::Execute(const QString &sql, const QVariantList &params)
{
    provider()->execute(sql, params);
}
