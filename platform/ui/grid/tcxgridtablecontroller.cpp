/*
 * Answers focus and selection queries for a view and forwards changes to it. It holds nothing but
 * the view pointer, so answers reflect the view at the time of the call.
 */
#include "platform/ui/grid/tcxgridtablecontroller.h"

#include "platform/data/tdataset.h"
#include "platform/ui/grid/griddatamodel.h"
#include "platform/ui/grid/gridviewprivate.h"
#include "platform/ui/grid/tcxgridbandedtableview.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"

#include <QItemSelectionModel>

TcxGridTableController::TcxGridTableController(TcxGridBandedTableView *view)
    : m_view(view)
{
}

int TcxGridTableController::FocusedRecordIndex() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TcxGridTableController::SetFocusedRecordIndex(int recordIndex)
{
    // The -1 that FocusedRecordIndex returns without a focused row is ignored like any other index
    // out of range, so a saved index can be passed back as it is.
    if (recordIndex < 0 || recordIndex >= m_view->d->model->rowCount())
        return;
    // The view follows only after moveToRow has reported success.
    if (m_view->d->moveToRow(recordIndex))
        m_view->d->followCursor(recordIndex);
}

TcxGridDBBandedColumn *TcxGridTableController::FocusedColumn() const
{
    return m_view->Columns(m_view->currentIndex().column());
}

void TcxGridTableController::SetFocusedColumn(TcxGridDBBandedColumn *column)
{
    // A column of another view is refused, since its Index() would point at an unrelated column
    // here.
    if (!column || column->GridView() != m_view)
        return;
    const QModelIndex current = m_view->currentIndex();
    // sibling keeps the row and changes only the column; without a current row the call has no
    // effect.
    if (current.isValid())
        m_view->setCurrentIndex(current.sibling(current.row(), column->Index()));
}

int TcxGridTableController::SelectedRowCount() const
{
    return int(m_view->d->selectedRows().size());
}

int TcxGridTableController::SelectedRecords(int i) const
{
    // With rows 4 and 7 selected, i = 1 gives 7 and i = 2 gives the fallback -1.
    return m_view->d->selectedRows().value(i, -1);
}

QList<int> TcxGridTableController::SelectedRecordIndexes() const
{
    return m_view->d->selectedRows();
}

void TcxGridTableController::ClearSelection()
{
    m_view->selectionModel()->clearSelection();
}

void TcxGridTableController::SelectAll()
{
    m_view->selectAll();
}

bool TcxGridTableController::IsEditing() const
{
    return m_view->isEditing();
}

void TcxGridTableController::HideEdit(bool accept)
{
    if (accept)
        m_view->commitEditor();
    else
        m_view->cancelEditor();
}
