/*
 * Keeps a grid view and its data set in step in both directions: moveToRow takes the user's row
 * change to the data set, followCursor takes the data set's row back to the view's focus. Both
 * raise the syncing counter while they work and do nothing when it is already above zero, so that
 * one movement cannot set off the other. Moving, appending and inserting first commit the open
 * editor and stop when that is refused; changes to the data set itself run inside
 * Application->Guard. The remaining code puts options, columns and styles onto the Qt view.
 */
#include "platform/ui/grid/gridviewprivate.h"

#include "platform/data/tdataset.h"
#include "platform/ui/grid/griddatamodel.h"
#include "platform/ui/grid/griddelegate.h"
#include "platform/ui/grid/tcxeditproperties.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgridbandedtableview.h"
#include "platform/ui/grid/tcxgridbandedtableviewstyles.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"
#include "platform/ui/grid/tcxgridoptionsdata.h"
#include "platform/ui/grid/tcxgridoptionsselection.h"
#include "platform/ui/grid/tcxgridoptionsview.h"
#include "platform/ui/grid/tcxgridtablecontroller.h"
#include "platform/ui/grid/tcxstyle.h"
#include "platform/ui/tapplication.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

namespace GridInternal {

GridViewPrivate::GridViewPrivate(TcxGridBandedTableView *view)
    : q(view)
    , dataController(std::make_unique<TcxGridDBDataController>(view))
    , controller(std::make_unique<TcxGridTableController>(view))
    , optionsData(std::make_unique<TcxGridOptionsData>([this] { applyOptions(); }))
    , optionsSelection(std::make_unique<TcxGridOptionsSelection>([this] { applyOptions(); }))
    , optionsView(std::make_unique<TcxGridOptionsView>([this] { applyOptions(); }))
    , styles(std::make_unique<TcxGridBandedTableViewStyles>([this] { applyStyles(); }))
    , model(new GridDataModel(view))
    , delegate(new GridDelegate(view, this))
{
    // The model gets the counter's address, not a copy, so that a change of the rows' shape can
    // hold back focus moves through the same number.
    model->setShapeGuard(&syncing);
}

// Defined here because the header only forward-declares the classes held by unique_ptr; deleting
// them needs their full definitions.
GridViewPrivate::~GridViewPrivate() = default;

TDataSet *GridViewPrivate::dataSet() const
{
    return model ? model->dataSet() : nullptr;
}

// Applies every option again whichever one changed, then announces it once; the owning grid
// listens to optionsChanged to refresh its decorations and menu tick.
void GridViewPrivate::applyOptions()
{
    if (!model)
        return;   // still constructing
    q->setSelectionBehavior(optionsSelection->CellSelect() ? QAbstractItemView::SelectItems
                                                           : QAbstractItemView::SelectRows);
    q->setSelectionMode(optionsSelection->MultiSelect() ? QAbstractItemView::ExtendedSelection
                                                        : QAbstractItemView::SingleSelection);
    if (optionsData->Editing()) {
        q->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                           | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    } else {
        q->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Edit triggers only govern opening an editor, so one that is already open has to be
        // closed separately.
        q->cancelEditor();
    }
    q->horizontalHeader()->setVisible(optionsView->Header());
    q->verticalHeader()->setVisible(optionsView->Indicator());
    q->setShowGrid(optionsView->GridLines());
    q->horizontalHeader()->setSectionResizeMode(optionsView->ColumnAutoWidth() ? QHeaderView::Stretch
                                                                               : QHeaderView::Interactive);
    model->refreshFlags();
    // The selection follows the new mode: the focused row (or cell) again.
    if (TDataSet *ds = dataSet())
        followCursor(ds->currentRow());
    Q_EMIT q->optionsChanged();
}

// Visibility and designed widths must be set before the fit, which counts only visible columns and
// starts from those widths.
void GridViewPrivate::applyColumns()
{
    for (int i = 0; i < columns.size(); ++i) {
        const TcxGridDBBandedColumn *column = columns.at(i);
        q->setColumnHidden(i, !column->Visible());
        if (!optionsView->ColumnAutoWidth())
            q->setColumnWidth(i, column->Width());
    }
    fitColumnsToFreeWidth();
}

void GridViewPrivate::scheduleFit()
{
    if (fitScheduled)
        return;
    fitScheduled = true;
    // The timer fires once control is back in the event loop, so any number of calls before that
    // end in one fit. With the view as context object, the call is dropped if the view is
    // destroyed first.
    QTimer::singleShot(0, q, [this] {
        // Cleared before the work, so that a request arriving during the fit schedules another
        // one.
        fitScheduled = false;
        // The rows are laid out before they are measured.
        q->executeDelayedItemsLayout();
        fitColumnsToFreeWidth(true);
    });
}

void GridViewPrivate::fitColumnsToFreeWidth(bool keepWidths)
{
    // With automatic width the header stretches its sections itself, and a view that is not
    // visible may not have its final viewport width yet.
    if (optionsView->ColumnAutoWidth() || !q->isVisible())
        return;
    QHeaderView *header = q->horizontalHeader();
    QList<int> visible;
    // Walks the columns in the order shown on screen, since the user may have moved them; that
    // order also decides which column gets spare width first.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && logical < columns.size() && !header->isSectionHidden(logical))
            visible << logical;
    }
    // A single visible column takes the whole width anyway, so there is nothing to share out.
    if (visible.size() < 2)
        return;
    // The last column stretches over what is left; the others are fitted
    // to the rows on screen, so that the fit costs the same for ten rows
    // and for ten thousand (a caption's double-click still measures up to
    // Qt's thousand rows).
    visible.removeLast();
    const int precision = header->resizeContentsPrecision();
    // Precision 0 makes Qt measure only the rows in the visible area; the guard below puts the
    // former setting back on leaving the method.
    header->setResizeContentsPrecision(0);
    const auto restore = qScopeGuard([header, precision] { header->setResizeContentsPrecision(precision); });
    // Added rows widen a column; they never narrow one the user widened.
    const auto base = [this, keepWidths](int logical) {
        return keepWidths ? q->columnWidth(logical) : columns.at(logical)->Width();
    };
    // What remains after the base widths of all columns but the last. It goes negative when they
    // are wider than the viewport, and then no column grows.
    int free = q->viewport()->width();
    for (int logical : std::as_const(visible))
        free -= base(logical);
    for (int logical : std::as_const(visible)) {
        const int from = base(logical);
        const int wanted = qMax(q->sizeHintForColumn(logical), header->sectionSizeHint(logical));
        // A column grows by what it lacks, but by no more than is left. With a viewport of 400 and
        // two columns of 100 to fit, 200 is free: if they want 250 and 180, the first grows by
        // 150, and the second gets the remaining 50 instead of 80.
        const int grow = qBound(0, wanted - from, qMax(free, 0));
        q->setColumnWidth(logical, from + grow);
        free -= grow;
    }
}

void GridViewPrivate::applyStyles()
{
    if (!model)
        return;
    // Only the Base brush is replaced. A bitmap wins over a colour, and with neither the view's
    // own brush is put back, so that removing a style also removes its effect.
    QPalette palette = q->viewport()->palette();
    const TcxStyle *background = styles->Background();
    if (background && !background->Bitmap().isNull())
        palette.setBrush(QPalette::Base, QBrush(background->Bitmap()));
    else if (background && background->Color().isValid())
        palette.setBrush(QPalette::Base, background->Color());
    else
        palette.setBrush(QPalette::Base, q->palette().brush(QPalette::Base));
    q->viewport()->setPalette(palette);
    q->horizontalHeader()->viewport()->update();
    model->refreshFlags();
    // The grid paints its group-by box from these same styles; the pointer is null until the view
    // is attached to a grid.
    if (grid)
        grid->updateDecorations();
}

void GridViewPrivate::columnChanged(TcxGridDBBandedColumn *column)
{
    const int i = columns.indexOf(column);
    if (i < 0)
        return;
    // Another field name means the model has to resolve its columns anew; any other change needs
    // only widths, caption and flags refreshed.
    if (boundFields.value(i) != column->FieldName()) {
        boundFields[i] = column->FieldName();
        model->columnsChanged();
        return;
    }
    applyColumns();
    Q_EMIT model->headerDataChanged(Qt::Horizontal, i, i);
    model->refreshFlags();
}

// Keeps the focus in its column when the row changes. If that column is hidden or nothing is
// focused, the first visible one by index is taken, and 0 when none is visible.
int GridViewPrivate::focusColumn() const
{
    const QModelIndex current = q->currentIndex();
    if (current.isValid() && !q->isColumnHidden(current.column()))
        return current.column();
    for (int i = 0; i < columns.size(); ++i) {
        if (!q->isColumnHidden(i))
            return i;
    }
    return 0;
}

void GridViewPrivate::followCursor(int row)
{
    if (syncing)
        return;
    ++syncing;
    QItemSelectionModel *selection = q->selectionModel();
    // No current row, a row the model does not have, or no columns at all: there is nothing to
    // focus, so editor and selection both go.
    if (row < 0 || row >= model->rowCount() || model->columnCount() == 0) {
        if (editor)
            q->cancelEditor();
        selection->clear();
    } else {
        const QModelIndex index = model->index(row, focusColumn());
        if (index != q->currentIndex() || !selection->isSelected(index)) {
            // An editor on the target row stays open; only one belonging to another row is closed.
            if (editor && editorIndex.row() != row)
                q->cancelEditor();
            // With several rows selectable the selection stays as the user
            // made it while code walks the data set (over the selected
            // rows' bookmarks, say); otherwise the focused row is selected.
            QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
            if (!optionsSelection->CellSelect())
                flags |= QItemSelectionModel::Rows;
            // NoUpdate moves the current index alone and leaves the selected rows untouched.
            if (optionsSelection->MultiSelect() && selection->hasSelection())
                flags = QItemSelectionModel::NoUpdate;
            selection->setCurrentIndex(index, flags);
        }
        q->scrollTo(index);
    }
    --syncing;
    q->verticalHeader()->viewport()->update();
}

// True also covers the cases with nothing to do: no open data set, a synchronisation already
// running, or the row being current already.
bool GridViewPrivate::moveToRow(int row)
{
    TDataSet *ds = dataSet();
    if (syncing || !ds || !ds->Active() || row == ds->currentRow())
        return true;
    if (!q->commitEditor())
        return false;
    // Say the untouched new row is 3 and the user picks row 5: dropping row 3 turns the picked row
    // into row 4, so the target becomes 4 and the record number set below is 5.
    int target = row;
    // Leaving an untouched new row drops it, which shifts the rows below.
    if (ds->State() == TDataSetState::dsInsert && !ds->Modified() && target > ds->currentRow())
        --target;
    // The view sets its own focus and selection for the user's move.
    ++syncing;
    // CheckBrowseMode finishes the row being left and may change the number of records, so the
    // range is tested after it. Rows count from 0, record numbers from 1.
    const bool ok = Application->Guard([&] {
        ds->CheckBrowseMode();
        if (target >= 0 && target < ds->RecordCount())
            ds->SetRecNo(target + 1);
    });
    --syncing;
    // Puts the focus back on the row the data set stayed on. This has to follow the decrement, as
    // followCursor returns at once while syncing is above zero.
    if (!ok)
        followCursor(ds->currentRow());
    return ok && ds->currentRow() == target;
}

// Only a data set in browse state needs the call; one that is already editing or inserting returns
// true at once.
bool GridViewPrivate::beginRowEdit()
{
    TDataSet *ds = dataSet();
    if (!ds || !ds->Active() || ds->State() != TDataSetState::dsBrowse)
        return true;
    const bool ok = Application->Guard([ds] { ds->Edit(); });
    // Without edit state the row cannot take the value, so the editor is closed.
    if (!ok)
        q->cancelEditor();
    return ok;
}

bool GridViewPrivate::canEditCell(const QModelIndex &index) const
{
    return index.isValid() && model->canEdit(index.column());
}

// A selected row yields one index for each of its selected cells, so rows 4, 2, 4 have to come out
// as 2, 4. Sorting comes first because unique drops only neighbouring duplicates.
QList<int> GridViewPrivate::selectedRows() const
{
    QList<int> rows;
    const QModelIndexList indexes = q->selectionModel()->selectedIndexes();
    for (const QModelIndex &index : indexes)
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void GridViewPrivate::appendRow()
{
    TDataSet *ds = dataSet();
    // Down on an untouched new last row stays there instead of dropping and
    // re-adding it.
    if (ds->State() == TDataSetState::dsInsert && !ds->Modified())
        return;
    // The cell being edited belongs to the row about to be left, so its value is written first; a
    // refusal keeps the user there.
    if (!q->commitEditor())
        return;
    Application->Guard([ds] { ds->Append(); });
}

void GridViewPrivate::insertRow()
{
    TDataSet *ds = dataSet();
    if (!q->commitEditor())
        return;
    Application->Guard([ds] { ds->Insert(); });
}

bool GridViewPrivate::confirmDelete()
{
    // The buttons in the window's language: Qt's standard ones would say
    // "OK" and "Cancel".
    QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), QStringLiteral("删除记录吗?"),
                    QMessageBox::NoButton, q);
    QPushButton *ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    // Escape or closing the box counts as the cancel button, so only a click on the accepting
    // button, or Enter on it as the default, returns true.
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == ok;
}

void GridViewPrivate::deleteRow()
{
    TDataSet *ds = dataSet();
    // Tested before the question, so that the user is not asked about a row that does not exist.
    if (ds->IsEmpty() || ds->currentRow() < 0)
        return;
    if (optionsData->DeletingConfirmation() && !confirmDelete())
        return;
    Application->Guard([ds] { ds->Delete(); });
}

void GridViewPrivate::editorOpened(QWidget *widget, const QModelIndex &index)
{
    editor = widget;
    // Stored as a persistent index, which follows its row when others are inserted or removed;
    // followCursor compares that row with the new one.
    editorIndex = index;
}

void GridViewPrivate::editorClosed(QWidget *widget)
{
    // A late close of an earlier editor must not wipe the record of one opened since.
    if (editor == widget) {
        editor = nullptr;
        editorIndex = QPersistentModelIndex();
    }
}

} // namespace GridInternal
