#pragma once

#include "platform_data_export.h"
#include "tdataset.h"
#include "tparameters.h"
#include "tstrings.h"

#include <QMetaObject>
#include <QPointer>
#include <memory>

class TADOConnection;
namespace Data { class Provider; struct PlannedWrite; }

enum class TLockType { ltOptimistic, ltBatchOptimistic };
enum class TCursorType { ctStatic };
enum class TAffectRecords { arAll };

// A query on a connection: SQL text with `:name` parameters, the result
// held as a static data set, writes to the result's base table.
class PLATFORM_DATA_EXPORT TADOQuery : public TDataSet
{
    Q_OBJECT

public:
    explicit TADOQuery(QObject *owner = nullptr);
    ~TADOQuery() override;

    TADOConnection *Connection() const { return m_connection; }
    void SetConnection(TADOConnection *connection);

    TStrings &SQL() { return m_sql; }
    // Refreshed from the SQL text whenever the text has changed.
    TParameters &Parameters();

    // Runs the statement without a result; RowsAffected() tells its count.
    void ExecSQL();
    int RowsAffected() const { return m_rowsAffected; }

    TLockType LockType() const { return m_lockType; }
    void SetLockType(TLockType lockType);
    TCursorType CursorType() const { return m_cursorType; }
    void SetCursorType(TCursorType cursorType) { m_cursorType = cursorType; }

    // Applies pending deletes, updates and inserts in one transaction (or
    // inside the connection's running one, which then decides). On error
    // nothing is applied and the pending changes stay. When a covering
    // connection transaction is rolled back later, the pending changes
    // come back.
    void UpdateBatch(TAffectRecords records = TAffectRecords::arAll);
    void CancelBatch(TAffectRecords records = TAffectRecords::arAll);
    // The statements UpdateBatch would send now for the posted pending
    // changes, in order, with their values; runs none. UpdateBatch plans
    // its writes with the same code.
    QList<Data::PlannedWrite> PendingStatements();
    bool HasPendingChanges() const { return hasPending(); }

protected:
    ResultSet fetchResult() override;
    bool cachesUpdates() const override { return m_lockType == TLockType::ltBatchOptimistic; }
    QVariant writeRow(const Data::RowWrite &write) override;
    void closing() override;

private:
    struct Private;
    Data::Provider &provider() const;
    void refreshParameters();
    void applyWrites(Data::Provider &db, const QList<Data::RowWrite> &writes, QHash<int, QVariant> &identities);
    QVariantList boundValues(const QStringList &names);
    BatchResult run();
    void holdUntilTransactionEnds(const Snapshot &before);
    void releaseHeld();
    void restoreHeldFrom(int level);
    void mergeHeldInto(int level);

    std::unique_ptr<Private> p;
    QPointer<TADOConnection> m_connection;
    TStrings m_sql;
    TParameters m_parameters;
    QString m_parsedText;
    bool m_parsed = false;
    Data::ParsedSql m_parsedSql;
    int m_rowsAffected = -1;
    TLockType m_lockType = TLockType::ltOptimistic;
    TCursorType m_cursorType = TCursorType::ctStatic;
    // The rows as they were before the first apply at each transaction
    // level (1: the transaction, 2+: savepoints inside it), oldest first:
    // what a rollback of that level gives back.
    struct HeldState
    {
        int level;
        Snapshot rows;
    };
    QList<HeldState> m_held;
    QList<QMetaObject::Connection> m_heldLinks;
};
