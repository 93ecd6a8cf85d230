/*
 * Gives callers record-level access to a grid view: its data source, focused record, values and
 * selection. It keeps only the data source pointer itself and takes rows and selection from the
 * view's private part and table controller. Post and Cancel settle the open editor first and the
 * data set second.
 */
#include "platform/ui/grid/tcxgriddbdatacontroller.h"

#include "platform/data/tdataset.h"
#include "platform/data/tdatasource.h"
#include "platform/ui/grid/griddatamodel.h"
#include "platform/ui/grid/gridviewprivate.h"
#include "platform/ui/grid/tcxgridbandedtableview.h"
#include "platform/ui/grid/tcxgridtablecontroller.h"

#include <QtEndian>

namespace {

// The bookmark of any row, without moving the cursor.
template<typename DataSet>
QByteArray bookmarkOfRow(const DataSet *ds, int row)
{
    // Chosen at compile time, so this builds whether or not the data set type has bookmarkAt.
    if constexpr (requires { ds->bookmarkAt(row); }) {
        return ds->bookmarkAt(row);
    } else {
        if (row == ds->currentRow())
            return ds->Bookmark();
        // Until the data set offers bookmarkAt: its bookmarks are record
        // slots, which equal the row while no row was added or removed.
        QByteArray bookmark(4, '\0');
        // Row 5 becomes the bytes 05 00 00 00. A bookmark the data set rejects is returned as
        // empty.
        qToLittleEndian<qint32>(row, bookmark.data());
        return ds->BookmarkValid(bookmark) ? bookmark : QByteArray();
    }
}

} // namespace

TcxGridDBDataController::TcxGridDBDataController(TcxGridBandedTableView *view)
    : m_view(view)
{
}

TDataSource *TcxGridDBDataController::DataSource() const
{
    return m_dataSource;
}

void TcxGridDBDataController::SetDataSource(TDataSource *source)
{
    m_dataSource = source;
    m_view->d->model->setDataSource(source);
}

TDataSet *TcxGridDBDataController::DataSet() const
{
    return m_dataSource ? m_dataSource->DataSet() : nullptr;
}

int TcxGridDBDataController::RecordCount() const
{
    return m_view->d->model->rowCount();
}

int TcxGridDBDataController::FocusedRecordIndex() const
{
    return m_view->Controller()->FocusedRecordIndex();
}

void TcxGridDBDataController::SetFocusedRecordIndex(int recordIndex)
{
    m_view->Controller()->SetFocusedRecordIndex(recordIndex);
}

QVariant TcxGridDBDataController::Values(int recordIndex, int columnIndex) const
{
    return m_view->d->model->rawValue(recordIndex, columnIndex);
}

int TcxGridDBDataController::GetSelectedCount() const
{
    return int(m_view->d->selectedRows().size());
}

int TcxGridDBDataController::GetSelectedRowIndex(int i) const
{
    // Gives -1 when i is outside the selection; GetSelectedBookmark turns that into an empty
    // bookmark.
    return m_view->d->selectedRows().value(i, -1);
}

QByteArray TcxGridDBDataController::GetSelectedBookmark(int i) const
{
    const TDataSet *ds = DataSet();
    const int row = GetSelectedRowIndex(i);
    if (!ds || !ds->Active() || row < 0)
        return {};
    return bookmarkOfRow(ds, row);
}

void TcxGridDBDataController::Post()
{
    // The typed text has to reach the data set before it leaves the editing state. A refused value
    // stops here, so the record is not posted without it.
    if (!m_view->commitEditor())
        return;
    if (TDataSet *ds = DataSet())
        ds->CheckBrowseMode();
}

void TcxGridDBDataController::Cancel()
{
    // The editor is closed without writing, so its text cannot land in the record after the
    // cancel.
    m_view->cancelEditor();
    if (TDataSet *ds = DataSet())
        ds->Cancel();
}
