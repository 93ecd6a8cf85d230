#pragma once

#include "platform_data_export.h"
#include "tfield.h"
#include "platform/core/resultset.h"

#include <QByteArray>
#include <QFlags>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>


enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// How Locate compares text: loCaseInsensitive ignores letter case.
enum class TLocateOption { loCaseInsensitive = 0x1 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

namespace Data {

enum class RowStatus : quint8 {
    Unchanged,
    Modified,  // pending update
    Inserted,  // pending insert
    Deleted,   // pending delete (no longer visible)
    New,       // appended or inserted, not posted yet
    Dropped    // cancelled new row or applied delete: a dead slot
};

// One row write handed to the data set's writer: the original values locate
// the row, the current values are written, `changed` says which columns an
// update sets. `unread` marks the columns whose stored value the data set
// does not know (an insert of its own left them to the server's defaults);
// empty when it knows them all.
struct RowWrite
{
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Insert;
    int record = -1;
    QVariantList original;
    QVariantList current;
    QList<bool> changed;
    QList<bool> unread;
};

} // namespace Data

// A static client-side data set: the whole result is held in memory, with a
// cursor, states, events and pending changes. TADOQuery supplies the result
// and writes the rows.
class PLATFORM_DATA_EXPORT TDataSet : public QObject
{
    Q_OBJECT

public:
    explicit TDataSet(QObject *owner = nullptr);
    ~TDataSet() override;

    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void SetActive(bool active) { active ? Open() : Close(); }
    void Open();
    void Close();
    TDataSetState State() const { return m_state; }

    // Throws EDatabaseError "Field 'x' not found".
    TField *FieldByName(const QString &name) const;
    TField *FindField(const QString &name) const;
    int FieldCount() const { return int(m_fields.size()); }
    TField *Fields(int index) const { return m_fields.at(size_t(index)); }

    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    int RecordCount() const { return int(m_order.size()); }
    bool IsEmpty() const { return m_order.isEmpty(); }
    int RecNo() const { return m_current < 0 ? 0 : m_current + 1; }
    void SetRecNo(int recNo);

    // Match of every named field (names separated by ';'): exact, or for
    // text without regard to letter case with loCaseInsensitive.
    bool Locate(const QString &fieldNames, const QVariantList &values, TLocateOptions options = {});
    bool Locate(const QString &fieldName, const QVariant &value, TLocateOptions options = {})
    {
        return Locate(fieldName, QVariantList{value}, options);
    }
    QByteArray Bookmark() const;
    void GotoBookmark(const QByteArray &bookmark);
    bool BookmarkValid(const QByteArray &bookmark) const;

    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    // Posts a modified edit/insert row, cancels an unmodified one.
    void CheckBrowseMode();
    bool Modified() const { return m_modified; }
    // In edit or insert state: a row is being changed.
    bool IsEditing() const { return m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert; }

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }
    // While suspended (nested suspensions count), moving the cursor runs no
    // AfterScroll handler; resuming runs none either.
    void SuspendAfterScroll() { ++m_afterScrollSuspended; }
    void ResumeAfterScroll() { m_afterScrollSuspended = qMax(0, m_afterScrollSuspended - 1); }
    bool AfterScrollSuspended() const { return m_afterScrollSuspended > 0; }

    std::function<void(TDataSet *)> BeforeOpen, AfterOpen, BeforeClose, AfterClose,
        BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost,
        BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll,
        OnNewRecord;

    // Row access for grids: never moves the cursor; row is 0-based; the
    // current row shows its edit buffer.
    QVariant valueAt(int row, int fieldIndex) const;
    int currentRow() const { return m_current; }

    // Used by TField.
    void registerField(TField *field);
    void unregisterField(TField *field);
    QVariant fieldValue(const TField *field) const { return fieldRef(field); }
    // The stored (or edit-buffer) value of the current row; a null value
    // when there is none.
    const QVariant &fieldRef(const TField *field) const;
    // The current row's value as read from the database, before pending
    // and edited changes; null for a row that is not stored.
    QVariant oldFieldValue(const TField *field) const;
    void setFieldValue(TField *field, const QVariant &value);
    // The values the field had, as read, in the rows whose pending change
    // deletes them or changes that field: what applying takes away.
    QVariantList pendingReplacedValues(const TField *field) const;
    const QList<ResultColumn> &columns() const { return m_columns; }

    // Keeps the rows and their pending changes for a scope and puts them
    // back when it ends: for work that edits and posts rows only to learn
    // what an apply would send, such as the preview of a save.
    class PLATFORM_DATA_EXPORT RowsKeeper
    {
    public:
        explicit RowsKeeper(TDataSet *dataSet);
        ~RowsKeeper();
        RowsKeeper(const RowsKeeper &) = delete;
        RowsKeeper &operator=(const RowsKeeper &) = delete;

    private:
        TDataSet *m_dataSet;
        struct Kept;
        std::unique_ptr<Kept> m_kept;
    };

Q_SIGNALS:
    void stateChanged();
    void dataReset();
    void currentRowChanged(int row);
    void rowChanged(int row);
    void rowInserted(int row);
    void rowRemoved(int row);
    void fieldChanged(TField *field);

protected:
    // Runs the data set's statement and returns its first result.
    virtual ResultSet fetchResult() = 0;
    // Posts and deletes are pending changes (batch mode) instead of writes.
    virtual bool cachesUpdates() const { return false; }
    // Writes one row at once; returns the new identity value of an insert
    // (null when none). Throws EDatabaseError.
    virtual QVariant writeRow(const Data::RowWrite &write);
    // Pending changes in apply order: deletes, updates, inserts.
    QList<Data::RowWrite> pendingWrites() const;
    bool hasPending() const;
    // After a successful apply: the applied rows become plain rows; identity
    // values (by record) are stored.
    void acceptPending(const QHash<int, QVariant> &identities);
    void dropPending();
    int identityColumn() const;

    // A copy of the rows and their states, to undo an apply.
    struct Snapshot
    {
        QList<QVariant> values;
        QList<Data::RowStatus> status;
        QHash<int, QVariantList> originals;
        QHash<int, QList<bool>> unread;
        QList<int> order;
        int current = -1;
        bool valid = false;
    };
    Snapshot snapshot() const;
    void restore(const Snapshot &snapshot);

    // Called by Close before the rows are dropped.
    virtual void closing() {}

private:
    void openResult(ResultSet result);
    void bindFields();
    void createDefaultFields();
    void clearRecords();
    void setState(TDataSetState state);
    void checkActive() const;
    void checkEditing(const TField *field) const;
    void moveTo(int row, bool forceEvents = false);
    void newRecord(int position);
    void postCurrent();
    void writeOrQueue(int record);
    void removeVisible(int row);
    void markInserted(int record);
    void markWritten(int record, const QList<bool> &changed);
    QList<bool> changedColumns(int record) const;
    void fire(const std::function<void(TDataSet *)> &event);
    int recordAt(int row) const { return m_order.at(row); }
    QVariant stored(int record, int column) const;
    QVariantList recordValues(int record) const;
    QVariantList originalValues(int record) const;

    std::vector<TField *> m_fields;        // persistent fields, or default ones
    std::vector<TField *> m_persistent;
    bool m_defaultFields = false;
    QList<ResultColumn> m_columns;
    QList<QVariant> m_values;              // record-major store, m_columns.size() per record
    QList<Data::RowStatus> m_status;       // per record slot
    QHash<int, QVariantList> m_originals;  // pending updates and deletes: values as read
    QHash<int, QList<bool>> m_unread;      // rows inserted here: columns the server filled in
    QList<int> m_order;                    // visible rows: record slots
    QHash<int, QVariant> m_buffer;         // edit buffer: changed columns of the current row
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
    bool m_modified = false;
    int m_disableCount = 0;
    int m_afterScrollSuspended = 0;
    TDataSetState m_state = TDataSetState::dsInactive;
};

// Suspends the AfterScroll handlers of data sets for a scope: a reload that
// moves their cursors loads no detail lists, and every way out of the scope
// gives the handlers back.
class PLATFORM_DATA_EXPORT TAfterScrollSuspension
{
public:
    TAfterScrollSuspension(std::initializer_list<TDataSet *> dataSets);
    ~TAfterScrollSuspension();
    TAfterScrollSuspension(const TAfterScrollSuspension &) = delete;
    TAfterScrollSuspension &operator=(const TAfterScrollSuspension &) = delete;

private:
    QList<QPointer<TDataSet>> m_dataSets;
};
