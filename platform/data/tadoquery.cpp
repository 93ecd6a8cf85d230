/*
 * Runs parsed SQL on the connection's provider, gives the first result set to the data set and
 * sends changed rows back through the table writer, one by one in writeRow or together in
 * UpdateBatch. A batch applied inside a transaction that was already running can still be undone
 * from outside, so the rows as they were are held per transaction level, in rising order. The
 * connection's signals then drop, restore or merge them.
 */
#include "tadoquery.h"

#include "provider.h"
#include "tablewriter.h"
#include "tadoconnection.h"

#include "platform/core/exception.h"

namespace {

const QString batchSavepoint = QStringLiteral("hq_update_batch");

} // namespace

struct TADOQuery::Private
{
    Data::TableWriter writer;
};

TADOQuery::TADOQuery(QObject *owner)
    : TDataSet(owner)
    , p(std::make_unique<Private>())
{
}

TADOQuery::~TADOQuery()
{
    // Cuts the links while the members their lambdas use still exist; QObject's destructor would
    // do so after m_held is gone.
    releaseHeld();
}

void TADOQuery::SetConnection(TADOConnection *connection)
{
    if (m_connection == connection)
        return;
    // The held rows belong to a transaction of the old connection; a rollback there no longer
    // brings them back.
    releaseHeld();
    m_connection = connection;
}

void TADOQuery::SetLockType(TLockType lockType)
{
    if (lockType == m_lockType)
        return;
    if (hasPending())
        throw EDatabaseError(QStringLiteral("Cannot change the lock type while changes are pending"));
    m_lockType = lockType;
}

TParameters &TADOQuery::Parameters()
{
    refreshParameters();
    return m_parameters;
}

void TADOQuery::refreshParameters()
{
    // The flag is needed beside the text: an empty first text equals the initial m_parsedText and
    // would otherwise count as parsed.
    const QString text = m_sql.Text();
    if (m_parsed && text == m_parsedText)
        return;
    m_parsedText = text;
    m_parsedSql = Data::parseParameters(text);
    m_parameters.setNames(m_parsedSql.names);
    m_parsed = true;
}

QVariantList TADOQuery::boundValues(const QStringList &names)
{
    QVariantList values;
    values.reserve(names.size());
    // Follows the order of the names given; a name listed twice yields its value twice.
    for (const QString &name : names)
        values.append(m_parameters.ParamByName(name)->Value());
    return values;
}

Data::Provider &TADOQuery::provider() const
{
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("%1: Missing Connection or ConnectionString").arg(objectName()));
    return *m_connection->provider();
}

BatchResult TADOQuery::run()
{
    refreshParameters();
    if (m_parsedSql.sql.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("%1: CommandText does not return a result set").arg(objectName()));
    return provider().execute(m_parsedSql.sql, boundValues(m_parsedSql.names));
}

ResultSet TADOQuery::fetchResult()
{
    BatchResult batch = run();
    // The writer's table, names and cached statements came from the previous result's columns.
    p->writer.reset();
    if (batch.resultSets.isEmpty())
        throw EDatabaseError(QStringLiteral("%1: CommandText does not return a result set").arg(objectName()),
                             m_parsedSql.sql);
    return std::move(batch.resultSets.first());
}

void TADOQuery::ExecSQL()
{
    const BatchResult batch = run();
    m_rowsAffected = int(batch.rowsAffected);
}

QVariant TADOQuery::writeRow(const Data::RowWrite &write)
{
    Data::Provider &db = provider();
    // A single post: make sure a write that hits more than one row leaves
    // nothing behind.
    Data::AtomicScope scope(db);
    const QVariant identity = p->writer.write(db, columns(), write);
    scope.commit();
    return identity;
}

void TADOQuery::UpdateBatch(TAffectRecords)
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    // Comes before the pending test and the snapshot, since it may still drop an unposted row.
    CheckBrowseMode();
    if (!hasPending())
        return;
    Data::Provider &db = provider();
    // Asked before the scope below opens, so it tells whether the transaction is the caller's.
    const bool covered = db.inTransaction();
    const Snapshot before = snapshot();
    const QList<Data::RowWrite> writes = pendingWrites();
    QHash<int, QVariant> identities;
    {
        // On an error the scope undoes the writes; the pending rows are untouched.
        Data::AtomicScope scope(db);
        applyWrites(db, writes, identities);
        scope.commit();
    }
    // Without an outer transaction the commit above is final and there is nothing to hold. An
    // exception from the scope skips this and acceptPending(), which leaves the rows pending.
    if (covered)
        holdUntilTransactionEnds(before);
    acceptPending(identities);
}

void TADOQuery::applyWrites(Data::Provider &db, const QList<Data::RowWrite> &writes, QHash<int, QVariant> &identities)
{
    for (const Data::PlannedWrite &write : p->writer.plan(db, columns(), writes)) {
        const QVariant identity = p->writer.execute(db, write);
        if (!identity.isNull())
            identities.insert(write.record, identity);
    }
}

QList<Data::PlannedWrite> TADOQuery::PendingStatements()
{
    if (!Active() || !hasPending())
        return {};
    return p->writer.plan(provider(), columns(), pendingWrites());
}

void TADOQuery::CancelBatch(TAffectRecords)
{
    if (!Active())
        return;
    dropPending();
}

// Example: an apply at level 1 holds A, one inside a savepoint at level 2 holds B. Rolling back
// level 2 restores B, rolling back level 1 restores A, and a second apply at level 2 adds nothing.
void TADOQuery::holdUntilTransactionEnds(const Snapshot &before)
{
    const int level = m_connection->TransactionLevel();
    // An earlier apply at this level holds the older state.
    if (!m_held.isEmpty() && m_held.last().level >= level)
        return;
    m_held.append({level, before});
    // The links are made with the first held state and serve later ones too; connecting again
    // would run the slots twice per signal.
    if (!m_heldLinks.isEmpty())
        return;
    m_heldLinks << connect(m_connection, &TADOConnection::committed, this, [this] { releaseHeld(); });
    m_heldLinks << connect(m_connection, &TADOConnection::rolledBack, this, [this] { restoreHeldFrom(1); });
    m_heldLinks << connect(m_connection, &TADOConnection::savepointRolledBack, this,
                           [this](int ended) { restoreHeldFrom(ended); });
    m_heldLinks << connect(m_connection, &TADOConnection::savepointReleased, this,
                           [this](int ended) { mergeHeldInto(ended); });
}

// The transaction or savepoint of `level` was rolled back: the rows as
// they were before its first apply come back, pending changes included.
void TADOQuery::restoreHeldFrom(int level)
{
    qsizetype first = 0;
    while (first < m_held.size() && m_held.at(first).level < level)
        ++first;
    if (first == m_held.size())
        return;
    // Copied out because the resize destroys this entry along with the newer ones after it.
    const Snapshot rows = m_held.at(first).rows;
    m_held.resize(first);
    if (m_held.isEmpty())
        releaseHeld();
    restore(rows);
}

// A savepoint was released: what it applied now belongs to the level below,
// whose own first state (when it has one) is the older one to keep.
void TADOQuery::mergeHeldInto(int level)
{
    if (m_held.isEmpty() || m_held.last().level < level)
        return;
    // Held levels 1 and 2, release of 2: level 1 has its own older state, so the newer one goes.
    // Held levels 1 and 3, release of 3: nothing is held for 2, so the entry moves down to it.
    if (m_held.size() > 1 && m_held.at(m_held.size() - 2).level == level - 1)
        m_held.removeLast();
    else
        m_held.last().level = level - 1;
}

void TADOQuery::releaseHeld()
{
    m_held.clear();
    for (const QMetaObject::Connection &link : std::as_const(m_heldLinks))
        disconnect(link);
    m_heldLinks.clear();
}

void TADOQuery::closing()
{
    // Close() calls this before it clears the records; a later rollback must not bring rows back
    // into a closed data set.
    releaseHeld();
}
