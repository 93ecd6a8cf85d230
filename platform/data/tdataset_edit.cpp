// Editing side of TDataSet: states, posts, deletes and pending changes.
#include "tdataset.h"

#include "tfield.h"

#include "platform/core/exception.h"

#include <optional>

using Data::RowStatus;
using Data::RowWrite;

namespace {

// Compares nullness before values, so a null and a real value differ whatever their types, and two
// nulls are equal. Null against 0 gives true, null against null gives false, 5 against 5 gives
// false.
bool differs(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() != b.isNull();
    return a != b;
}

} // namespace

// Closes any open edit first: CheckBrowseMode may post the previous row, and if that throws, no
// new row is created. The new row's position is the current row count, which puts it after the
// last visible row.
void TDataSet::Append()
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    newRecord(int(m_order.size()));
}

// Works like Append, but the new row takes the cursor's position and pushes the current row down
// by one. With no current row it goes to position 0.
void TDataSet::Insert()
{
    checkActive();
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    newRecord(m_current < 0 ? 0 : m_current);
}

// Gives the row a slot at the end of the store and shows it at the wanted position through
// m_order. Stored rows never move, so slot numbers kept in m_originals and m_unread stay valid.
void TDataSet::newRecord(int position)
{
    const int slot = int(m_status.size());
    // Adds one record of null values, keeping m_values at exactly m_columns.size() entries per
    // status entry. With 4 columns, slot 5 occupies entries 20 to 23.
    m_values.resize(m_values.size() + m_columns.size());
    m_status.append(RowStatus::New);
    m_order.insert(position, slot);
    m_current = position;
    m_buffer.clear();
    m_bof = m_eof = false;
    if (!m_disableCount) {
        Q_EMIT rowInserted(position);
        Q_EMIT currentRowChanged(position);
    }
    // The state changes before OnNewRecord runs, so its handler already finds the data set in
    // insert state.
    setState(TDataSetState::dsInsert);
    try {
        fire(OnNewRecord);
    } catch (...) {
        // A failing handler must not leave a half-made row behind: the row leaves the visible
        // order, its slot is marked dead, and the caller still gets the exception.
        removeVisible(m_current);
        m_status[slot] = RowStatus::Dropped;
        m_buffer.clear();
        setState(TDataSetState::dsBrowse);
        throw;
    }
    // Values set by OnNewRecord stay in the buffer but don't count as a user's change.
    // CheckBrowseMode therefore cancels a new row that nobody touched further instead of posting
    // it.
    m_modified = false;
    fire(AfterInsert);
    fire(AfterScroll);
}

// Does nothing when a row is already being changed, so the buffer survives repeated calls. On an
// empty data set it starts a new row, so the state afterwards is dsInsert, not dsEdit.
void TDataSet::Edit()
{
    checkActive();
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        return;
    if (m_order.isEmpty()) {
        Append();
        return;
    }
    fire(BeforeEdit);
    m_buffer.clear();
    m_modified = false;
    setState(TDataSetState::dsEdit);
    fire(AfterEdit);
}

void TDataSet::CheckBrowseMode()
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    if (m_modified)
        Post();
    else
        Cancel();
}

// Outside edit and insert state this returns without running any handler. An exception from
// BeforePost or from the write skips AfterPost and leaves the data set in its editing state.
void TDataSet::Post()
{
    checkActive();
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    fire(BeforePost);
    postCurrent();
    fire(AfterPost);
}

// Either queues the row by changing its status or writes it through writeRow, and only then copies
// the buffer into the store. An Inserted or Modified row posted again in batch mode keeps its
// status.
void TDataSet::postCurrent()
{
    const int slot = recordAt(m_current);
    const qsizetype base = qsizetype(slot) * m_columns.size();
    RowStatus &status = m_status[slot];
    // Stays empty in batch mode, where nothing has reached the server and the unread marks must
    // not change yet.
    std::optional<RowWrite> written;
    if (cachesUpdates()) {
        if (status == RowStatus::New)
            status = RowStatus::Inserted;
        else if (status == RowStatus::Unchanged && !m_buffer.isEmpty()) {
            // The values are saved only on the first change after reading, and before the buffer
            // overwrites them. A field read as 5, then posted as 7 and later as 9, keeps 5 as its
            // original.
            m_originals.insert(slot, recordValues(slot));
            status = RowStatus::Modified;
        }
    } else if (status == RowStatus::New || !m_buffer.isEmpty()) {
        RowWrite write;
        write.kind = status == RowStatus::New ? RowWrite::Kind::Insert : RowWrite::Kind::Update;
        write.record = slot;
        write.original = recordValues(slot);
        write.current = write.original;
        write.changed = QList<bool>(m_columns.size(), false);
        write.unread = m_unread.value(slot);
        for (auto it = m_buffer.cbegin(); it != m_buffer.cend(); ++it) {
            write.current[it.key()] = it.value();
            // An insert names only its non-null columns, which leaves the rest to the server. An
            // update names only real differences, so typing the same value again leaves the column
            // unmarked.
            write.changed[it.key()] = write.kind == RowWrite::Kind::Insert ? !it.value().isNull()
                                                                           : differs(it.value(), write.original[it.key()]);
        }
        const QVariant identity = writeRow(write); // throws: the row stays as it is, in its state
        const int id = identityColumn();
        // The new identity value goes through the buffer so that the copy loop below stores it
        // with the other columns.
        if (id >= 0 && !identity.isNull() && write.kind == RowWrite::Kind::Insert)
            m_buffer.insert(id, identity);
        status = RowStatus::Unchanged;
        written = std::move(write);
    }
    for (auto it = m_buffer.cbegin(); it != m_buffer.cend(); ++it)
        m_values[base + it.key()] = it.value();
    // Must follow the copy loop, because markInserted looks for nulls in the stored values.
    if (written && written->kind == RowWrite::Kind::Insert)
        markInserted(slot);
    else if (written)
        markWritten(slot, written->changed);
    m_buffer.clear();
    m_modified = false;
    setState(TDataSetState::dsBrowse);
    if (!m_disableCount)
        Q_EMIT rowChanged(m_current);
}

// The columns an insert left empty hold whatever the server put there
// (defaults); the data set never read those values, so they cannot show
// whether another user changed the row since.
void TDataSet::markInserted(int record)
{
    const int id = identityColumn();
    QList<bool> unread(m_columns.size(), false);
    bool any = false;
    for (int c = 0; c < m_columns.size(); ++c) {
        // The identity column is left out, since its value is returned by the write. For columns
        // id, name and created with only name filled in, the marks become false, false, true.
        unread[c] = c != id && stored(record, c).isNull();
        any = any || unread[c];
    }
    if (any)
        m_unread.insert(record, unread);
    else
        m_unread.remove(record);
}

// An update wrote these columns: their values are known from now on.
void TDataSet::markWritten(int record, const QList<bool> &changed)
{
    // A record without an entry has no unknown columns. The entry is erased once its last mark is
    // cleared, so an existing entry always has something unread.
    auto it = m_unread.find(record);
    if (it == m_unread.end())
        return;
    for (qsizetype c = 0; c < changed.size() && c < it->size(); ++c) {
        if (changed[c])
            (*it)[c] = false;
    }
    if (!it->contains(true))
        m_unread.erase(it);
}

void TDataSet::Cancel()
{
    if (m_state != TDataSetState::dsEdit && m_state != TDataSetState::dsInsert)
        return;
    fire(BeforeCancel);
    if (m_state == TDataSetState::dsInsert) {
        const int slot = recordAt(m_current);
        m_status[slot] = RowStatus::Dropped;
        removeVisible(m_current);
    } else if (!m_disableCount) {
        Q_EMIT rowChanged(m_current);
    }
    m_buffer.clear();
    m_modified = false;
    setState(TDataSetState::dsBrowse);
    fire(AfterCancel);
}

// Takes a row out of the visible order only; the caller sets the slot's status. The cursor keeps
// its index and so lands on the following row, or on the new last one: removing row 2 of rows 0 to
// 2 leaves it at 1, and removing the only row leaves it at -1.
void TDataSet::removeVisible(int row)
{
    m_order.removeAt(row);
    if (!m_disableCount)
        Q_EMIT rowRemoved(row);
    if (m_current >= m_order.size())
        m_current = int(m_order.size()) - 1;
    // Both flags turn true when no row is left; otherwise they keep their values.
    m_eof = m_order.isEmpty() || m_eof;
    m_bof = m_order.isEmpty() || m_bof;
    if (!m_disableCount)
        Q_EMIT currentRowChanged(m_current);
}

// In insert state this amounts to Cancel, and the delete handlers don't run. In edit state the
// buffered changes are discarded, not posted.
void TDataSet::Delete()
{
    checkActive();
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (m_order.isEmpty())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    fire(BeforeDelete);
    fire(BeforeScroll);
    const int slot = recordAt(m_current);
    RowStatus &status = m_status[slot];
    if (cachesUpdates()) {
        // The server never saw this row, so dropping the slot is enough and no delete becomes
        // pending.
        if (status == RowStatus::Inserted) {
            status = RowStatus::Dropped;
        } else {
            // A Modified row already has its originals, and its stored values are edited ones.
            // Saving again would make the delete look for values that were never read.
            if (status == RowStatus::Unchanged)
                m_originals.insert(slot, recordValues(slot));
            status = RowStatus::Deleted;
        }
    } else {
        RowWrite write;
        write.kind = RowWrite::Kind::Delete;
        write.record = slot;
        write.original = recordValues(slot);
        write.unread = m_unread.value(slot);
        writeRow(write); // throws: nothing changed
        status = RowStatus::Dropped;
        m_unread.remove(slot);
    }
    m_buffer.clear();
    m_modified = false;
    removeVisible(m_current);
    setState(TDataSetState::dsBrowse);
    fire(AfterDelete);
    fire(AfterScroll);
}

// Default for data sets without a writer: posting or deleting fails unless the class overrides
// this or caches its updates.
QVariant TDataSet::writeRow(const RowWrite &)
{
    throw EDatabaseError(QStringLiteral("The dataset cannot write rows"));
}

// ---- pending changes ------------------------------------------------------

bool TDataSet::hasPending() const
{
    // Only posted changes count. A row still being entered has status New and isn't pending, nor
    // is an edit that is still in the buffer.
    for (RowStatus status : m_status) {
        if (status == RowStatus::Modified || status == RowStatus::Inserted || status == RowStatus::Deleted)
            return true;
    }
    return false;
}

// Inserts contribute nothing because they replace no stored value. A field read as A and changed
// to B yields A; an update that leaves the field alone yields nothing. The result may contain
// duplicates.
QVariantList TDataSet::pendingReplacedValues(const TField *field) const
{
    QVariantList values;
    const int column = field->columnIndex();
    if (column < 0)
        return values;
    for (const RowWrite &write : pendingWrites()) {
        const bool replaced = write.kind == RowWrite::Kind::Delete
            || (write.kind == RowWrite::Kind::Update && write.changed.value(column));
        if (replaced)
            values.append(field->normalized(write.original.value(column)));
    }
    return values;
}

// Builds the writes from the slot states alone and changes nothing, so it can be called
// repeatedly. Deleted rows are found too, because the loop runs over slots and not over visible
// rows.
QList<RowWrite> TDataSet::pendingWrites() const
{
    QList<RowWrite> deletes;
    QList<RowWrite> updates;
    QList<RowWrite> inserts;
    const qsizetype n = m_columns.size();
    for (int slot = 0; slot < m_status.size(); ++slot) {
        const RowStatus status = m_status[slot];
        RowWrite write;
        write.record = slot;
        switch (status) {
        case RowStatus::Deleted:
            write.kind = RowWrite::Kind::Delete;
            write.original = originalValues(slot);
            write.unread = m_unread.value(slot);
            deletes.append(std::move(write));
            break;
        case RowStatus::Modified:
            write.kind = RowWrite::Kind::Update;
            write.original = originalValues(slot);
            write.current = recordValues(slot);
            write.unread = m_unread.value(slot);
            write.changed = changedColumns(slot);
            updates.append(std::move(write));
            break;
        case RowStatus::Inserted:
            write.kind = RowWrite::Kind::Insert;
            write.current = recordValues(slot);
            write.changed.resize(n);
            // Same rule as for a direct insert: null columns aren't marked and are left to the
            // server.
            for (qsizetype c = 0; c < n; ++c)
                write.changed[c] = !write.current[c].isNull();
            inserts.append(std::move(write));
            break;
        default:
            break;
        }
    }
    // Within each kind the writes follow slot order. Slots 0 Inserted, 1 Deleted and 2 Modified
    // come out as 1, 2, 0, so a key value freed by a delete is available to a later insert.
    deletes.append(std::move(updates));
    deletes.append(std::move(inserts));
    return deletes;
}

// Returns the first column flagged as identity, or -1 when there is none; callers test for that
// before using the index.
int TDataSet::identityColumn() const
{
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].identity)
            return c;
    }
    return -1;
}

// The keys of identities are slot numbers, as handed out in RowWrite::record. A New row isn't
// touched and stays unposted.
void TDataSet::acceptPending(const QHash<int, QVariant> &identities)
{
    const int id = identityColumn();
    QList<int> inserted;
    for (int slot = 0; slot < m_status.size(); ++slot) {
        RowStatus &status = m_status[slot];
        if (status == RowStatus::Deleted) {
            status = RowStatus::Dropped;
            m_unread.remove(slot);
        } else if (status == RowStatus::Modified) {
            status = RowStatus::Unchanged;
            // Needs the original values to tell which columns were written, so m_originals is
            // cleared only after this loop.
            markWritten(slot, changedColumns(slot));
        } else if (status == RowStatus::Inserted) {
            status = RowStatus::Unchanged;
            inserted.append(slot);
        }
    }
    m_originals.clear();
    if (id >= 0) {
        for (auto it = identities.cbegin(); it != identities.cend(); ++it)
            m_values[qsizetype(it.key()) * m_columns.size() + id] = it.value();
    }
    // Waits until the identities are stored and the originals are gone, so the marks reflect the
    // final stored values.
    for (int slot : std::as_const(inserted))
        markInserted(slot);
    if (id >= 0 && !identities.isEmpty() && !m_disableCount)
        Q_EMIT dataReset();
}

// Columns of a pending update whose value differs from the one read.
QList<bool> TDataSet::changedColumns(int record) const
{
    const QVariantList original = originalValues(record);
    QList<bool> changed(m_columns.size(), false);
    for (int c = 0; c < m_columns.size(); ++c)
        changed[c] = differs(stored(record, c), original.value(c));
    return changed;
}

// Undoes posted changes in memory only. An open edit is cancelled first, so no buffer is left for
// a row that is about to change or vanish.
void TDataSet::dropPending()
{
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        Cancel();
    bool changed = false;
    for (int slot = 0; slot < m_status.size(); ++slot) {
        RowStatus &status = m_status[slot];
        if (status == RowStatus::Inserted) {
            status = RowStatus::Dropped;
            m_order.removeOne(slot);
            changed = true;
        } else if (status == RowStatus::Modified || status == RowStatus::Deleted) {
            // The originals cover the whole record, so every column returns to its value as read,
            // however many times the row was posted.
            const QVariantList original = m_originals.value(slot);
            for (qsizetype c = 0; c < original.size(); ++c)
                m_values[qsizetype(slot) * m_columns.size() + c] = original[c];
            if (status == RowStatus::Deleted) {
                // Back where it was among the rows read from the server.
                auto at = std::lower_bound(m_order.begin(), m_order.end(), slot);
                m_order.insert(at, slot);
            }
            status = RowStatus::Unchanged;
            changed = true;
        }
    }
    m_originals.clear();
    if (!changed)
        return;
    // The cursor keeps its row index, not its record, so it may now stand on another row. It is
    // pulled back into range, and a restored row in a list that had become empty gets the cursor
    // at 0.
    if (m_current >= m_order.size())
        m_current = int(m_order.size()) - 1;
    if (m_current < 0 && !m_order.isEmpty())
        m_current = 0;
    m_bof = m_eof = m_order.isEmpty();
    if (!m_disableCount)
        Q_EMIT dataReset();
}

// Covers rows, statuses and pending data, but neither the edit buffer nor the state. Qt's
// containers share their data until one side changes, so taking the copy is cheap.
TDataSet::Snapshot TDataSet::snapshot() const
{
    Snapshot s;
    s.values = m_values;
    s.status = m_status;
    s.originals = m_originals;
    s.unread = m_unread;
    s.order = m_order;
    s.current = m_current;
    s.valid = true;
    return s;
}

// Ignores a snapshot that was never filled, and does nothing once the data set is closed. The
// column count must be the one the snapshot was taken with, because slots are located by it.
void TDataSet::restore(const Snapshot &s)
{
    if (!s.valid || !Active())
        return;
    // Comes before the slots are compared, so that a row still being entered is already marked
    // Dropped and out of the visible order when the newer slots are carried over.
    if (m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert)
        Cancel();
    // Rows appended since the snapshot stay: they are still pending inserts.
    const qsizetype oldSlots = s.status.size();
    QList<QVariant> values = s.values;
    QList<RowStatus> status = s.status;
    QList<int> order = s.order;
    QHash<int, QList<bool>> unread = s.unread;
    for (qsizetype slot = oldSlots; slot < m_status.size(); ++slot) {
        if (m_unread.contains(int(slot)))
            unread.insert(int(slot), m_unread.value(int(slot)));
        // Dead slots are carried over as well, to keep slot numbers and value positions aligned.
        // With 3 slots in the snapshot and 5 now, slots 3 and 4 are added, and those still visible
        // go to the end of the order.
        values.append(m_values.mid(slot * m_columns.size(), m_columns.size()));
        status.append(m_status[slot]);
        if (m_order.contains(int(slot)))
            order.append(int(slot));
    }
    m_values = std::move(values);
    m_status = std::move(status);
    m_originals = s.originals;
    m_unread = std::move(unread);
    m_order = std::move(order);
    // The order may be shorter than the saved index allows, so the index is limited to the last
    // row. An empty order gives -1.
    m_current = std::min(s.current, int(m_order.size()) - 1);
    if (m_current < 0 && !m_order.isEmpty())
        m_current = 0;
    m_bof = m_eof = m_order.isEmpty();
    if (!m_disableCount) {
        Q_EMIT dataReset();
        Q_EMIT currentRowChanged(m_current);
    }
}

struct TDataSet::RowsKeeper::Kept
{
    Snapshot snapshot;
};

// Takes the snapshot on construction and keeps a plain pointer, so the data set must outlive this
// object.
TDataSet::RowsKeeper::RowsKeeper(TDataSet *dataSet)
    : m_dataSet(dataSet), m_kept(std::make_unique<Kept>(Kept{dataSet->snapshot()}))
{
}

// Runs on every way out of the scope, including an exception, and also cancels an edit left open
// there.
TDataSet::RowsKeeper::~RowsKeeper()
{
    m_dataSet->restore(m_kept->snapshot);
}
