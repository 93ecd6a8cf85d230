#include "platform/ui/grid/tcxgridbandedtableview.h"

#include "platform/data/tdataset.h"
#include "platform/ui/grid/griddatamodel.h"
#include "platform/ui/grid/griddelegate.h"
#include "platform/ui/grid/gridheaderview.h"
#include "platform/ui/grid/gridviewprivate.h"
#include "platform/ui/grid/tcxeditproperties.h"
#include "platform/ui/grid/tcxgrid.h"
#include "platform/ui/grid/tcxgridbandedtableviewstyles.h"
#include "platform/ui/grid/tcxgriddbbandedcolumn.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"
#include "platform/ui/grid/tcxgridoptionsdata.h"
#include "platform/ui/grid/tcxgridoptionsselection.h"
#include "platform/ui/grid/tcxgridoptionsview.h"
#include "platform/ui/grid/tcxgridtablecontroller.h"
#include "platform/ui/grid/tcxstyle.h"
#include "platform/ui/tapplication.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QResizeEvent>
#include <QTimer>

using GridInternal::GridViewPrivate;

TcxGridBandedTableView::TcxGridBandedTableView(QWidget *parent)
    : QTableView(parent)
    , d(std::make_unique<GridViewPrivate>(this))
{
    setHorizontalHeader(new GridInternal::GridHeaderView(this));
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setMinimumWidth(16);
    setModel(d->model);
    setItemDelegate(d->delegate);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setHorizontalScrollMode(ScrollPerPixel);
    connect(d->model, &GridInternal::GridDataModel::currentRowChanged, this,
            [this](int row) { d->followCursor(row); });
    connect(d->model, &GridInternal::GridDataModel::rowsReset, this, [this] {
        // Laid out now rather than from Qt's deferred layout, which would
        // paint the view a second time after the first paint of the rows.
        executeDelayedItemsLayout();
        // A closed data set keeps the widths its rows had: a reload (close,
        // then open) fits the columns once, to the new rows, and the scroll
        // bars do not change in between.
        TDataSet *ds = d->dataSet();
        if (ds && ds->Active())
            d->applyColumns();
        if (ds)
            d->followCursor(ds->currentRow());
    });
    // Rows that a user or a picker adds (and the values they get) are fitted
    // too, not only the rows a load brings.
    connect(d->model, &QAbstractItemModel::rowsInserted, this, [this] { d->scheduleFit(); });
    connect(d->model, &QAbstractItemModel::dataChanged, this, [this] { d->scheduleFit(); });
    d->applyOptions();
    d->applyStyles();
    if (auto *grid = qobject_cast<TcxGrid *>(parent))
        grid->attachView(this);
}

TcxGridBandedTableView::~TcxGridBandedTableView()
{
    // An editor still open closes unwritten, and the delegate, which looks
    // at the view's state, goes before that state: the editor's widgets are
    // freed after this body, and their last events reach no freed state.
    cancelEditor();
    setItemDelegate(nullptr);
    delete d->delegate;
    d->delegate = nullptr;
    // The columns are children that would be freed after the private part
    // is gone, and they notify the view when destroyed: free them now.
    const QList<TcxGridDBBandedColumn *> columns = d->columns;
    d->columns.clear();
    d->boundFields.clear();
    for (TcxGridDBBandedColumn *column : columns) {
        column->disconnect(this);
        delete column;
    }
}

QString TcxGridBandedTableView::Caption() const { return d->caption; }

void TcxGridBandedTableView::SetCaption(const QString &caption)
{
    if (d->caption == caption)
        return;
    d->caption = caption;
    Q_EMIT captionChanged();
}

TcxGridDBDataController *TcxGridBandedTableView::DataController() const { return d->dataController.get(); }
TcxGridTableController *TcxGridBandedTableView::Controller() const { return d->controller.get(); }
TcxGridOptionsData *TcxGridBandedTableView::OptionsData() const { return d->optionsData.get(); }
TcxGridOptionsSelection *TcxGridBandedTableView::OptionsSelection() const { return d->optionsSelection.get(); }
TcxGridOptionsView *TcxGridBandedTableView::OptionsView() const { return d->optionsView.get(); }
TcxGridBandedTableViewStyles *TcxGridBandedTableView::Styles() const { return d->styles.get(); }

// columns and boundFields run in parallel: entry i of both belongs to the same column, so they
// must be extended and shortened together.
TcxGridDBBandedColumn *TcxGridBandedTableView::CreateColumn(const QString &name)
{
    auto *column = new TcxGridDBBandedColumn(this, name);
    d->columns << column;
    d->boundFields << QString();
    connect(column, &TcxGridDBBandedColumn::changed, this, [this, column] { d->columnChanged(column); });
    connect(column, &QObject::destroyed, this, [this, column] {
        // At this point the column is already down to its QObject base, so its pointer may only be
        // compared, not used. An index of -1 means the column has left the list.
        const int i = d->columns.indexOf(column);
        if (i < 0)
            return;
        d->columns.removeAt(i);
        d->boundFields.removeAt(i);
        d->model->columnsChanged();
    });
    d->model->columnsChanged();
    return column;
}

int TcxGridBandedTableView::ColumnCount() const { return int(d->columns.size()); }

TcxGridDBBandedColumn *TcxGridBandedTableView::Columns(int index) const
{
    // Gives nullptr for an index out of range. The key handling relies on this: with no current
    // cell the column is -1.
    return index >= 0 && index < d->columns.size() ? d->columns.at(index) : nullptr;
}

TcxGridDBBandedColumn *TcxGridBandedTableView::GetColumnByFieldName(const QString &fieldName) const
{
    // When several columns are bound to the same field, the first in view order wins.
    for (TcxGridDBBandedColumn *column : std::as_const(d->columns)) {
        if (column->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return column;
    }
    return nullptr;
}

TcxGridDBBandedColumn *TcxGridBandedTableView::FindItemByName(const QString &name) const
{
    for (TcxGridDBBandedColumn *column : std::as_const(d->columns)) {
        if (column->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return column;
    }
    return nullptr;
}

TcxGrid *TcxGridBandedTableView::Grid() const { return d->grid; }

bool TcxGridBandedTableView::isEditing() const { return d->editor != nullptr; }

bool TcxGridBandedTableView::editorChanged() const
{
    return d->editor && d->delegate->editorChanged(d->editor);
}

bool TcxGridBandedTableView::commitEditor()
{
    QWidget *editor = d->editor;
    if (!editor)
        return true;
    // The flag starts as true and is read back after commitData, so only a refusal recorded during
    // the write makes the result false. The editor is compared again below because the write
    // itself can release it.
    d->lastCommitOk = true;
    commitData(editor);
    const bool ok = d->lastCommitOk;
    // A refused value closes the editor too: the cell shows the kept value.
    if (d->editor == editor)
        QTableView::closeEditor(editor, ok ? QAbstractItemDelegate::NoHint
                                           : QAbstractItemDelegate::RevertModelCache);
    return ok;
}

void TcxGridBandedTableView::cancelEditor()
{
    // Closes without commitData, so the typed text is not written.
    if (QWidget *editor = d->editor)
        QTableView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

bool TcxGridBandedTableView::startEditing()
{
    const QModelIndex index = currentIndex();
    if (!d->canEditCell(index))
        return false;
    // AllEditTriggers makes Qt open the editor whatever triggers the view is set to. The call goes
    // through the override of edit, which moves the data set to the row first.
    return edit(index, AllEditTriggers, nullptr);
}

void TcxGridBandedTableView::clickEditButton(TcxGridDBBandedColumn *column, int buttonIndex)
{
    if (!column || column->GridView() != this || column->Properties()->Kind() != TcxEditKind::ButtonEdit)
        return;
    // The typed text is taken first; a refused text cancels the click.
    if (!commitEditor())
        return;
    if (column->Properties()->OnButtonClick) {
        // A copy is run, so a handler that assigns a new OnButtonClick does not destroy itself in
        // the middle of the call.
        auto handler = column->Properties()->OnButtonClick;
        Application->Guard([&] { handler(column, buttonIndex); });
    }
}

void TcxGridBandedTableView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // The keypad flag is dropped so that keypad Enter, Insert, Delete and Down match the same
    // tests as the main keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    TcxGridDBBandedColumn *column = Columns(currentIndex().column());

    // Tested before the editing check, so it also works from an open editor. The key is consumed
    // even when the column has no button.
    if (enter && mods == Qt::ControlModifier) {
        if (column && column->Properties()->Kind() == TcxEditKind::ButtonEdit && d->canEditCell(currentIndex()))
            clickEditButton(column, 0);
        event->accept();
        return;
    }
    // From here on an open editor keeps its keys: Insert, Delete and Down must not change rows
    // while text is being typed.
    if (isEditing()) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (enter && mods == Qt::NoModifier) {
        if (column && column->Properties()->Kind() != TcxEditKind::CheckBox && startEditing()) {
            event->accept();
            return;
        }
        // Enter that opens no editor, as on a check box or a read-only cell, is left for the
        // parent to handle.
        event->ignore();
        return;
    }
    TDataSet *ds = d->dataSet();
    const bool active = ds && ds->Active();
    if (active && key == Qt::Key_Down && mods == Qt::NoModifier && OptionsData()->Appending()) {
        const int rows = d->model->rowCount();
        // Down appends only from the last row or in an empty grid. With 3 rows, row 2 appends,
        // while row 1, or no current cell (row -1), falls through to normal movement.
        if (rows == 0 || currentIndex().row() == rows - 1) {
            d->appendRow();
            event->accept();
            return;
        }
    }
    if (active && key == Qt::Key_Insert && mods == Qt::NoModifier && OptionsData()->Inserting()) {
        d->insertRow();
        event->accept();
        return;
    }
    if (active && key == Qt::Key_Delete && (mods == Qt::NoModifier || mods == Qt::ControlModifier)
        && OptionsData()->Deleting()) {
        d->deleteRow();
        event->accept();
        return;
    }
    // Escape cancels only while the data set is editing; otherwise Qt handles it.
    if (active && key == Qt::Key_Escape && mods == Qt::NoModifier
        && ds->IsEditing()) {
        Application->Guard([ds] { ds->Cancel(); });
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TcxGridBandedTableView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    TDataSet *ds = d->dataSet();
    // The data set moves before Qt sees the press, so a refused move leaves focus and selection
    // where they were.
    if (index.isValid() && ds && ds->Active() && index.row() != ds->currentRow()) {
        const int rows = d->model->rowCount();
        if (!d->moveToRow(index.row())) {
            event->accept();
            return;
        }
        // With 5 rows, leaving row 1 for row 3 and losing row 1 leaves 4 rows, and the clicked
        // record is now row 2. Passing the press on would select the record after it.
        if (d->model->rowCount() != rows) {
            // Leaving the row dropped it: the clicked row moved up, and the
            // position no longer shows it.
            d->followCursor(ds->currentRow());
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void TcxGridBandedTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // A change of height alone does not alter the width to share out, so the columns are left as
    // they are.
    if (event->size().width() != event->oldSize().width()) {
        d->fitColumnsToFreeWidth();
        // The scroll bars follow the fitted widths before the next paint,
        // not from Qt's deferred layout after it: a bar that appears then
        // lays the view out again and repaints the window a second time.
        updateGeometries();
    }
}

void TcxGridBandedTableView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    // Runs after Qt's own handling, and for a double click on empty space too, so a handler cannot
    // assume a row was hit.
    if (OnDblClick) {
        auto handler = OnDblClick;
        Application->Guard([&] { handler(this); });
    }
}

void TcxGridBandedTableView::contextMenuEvent(QContextMenuEvent *event)
{
    if (!d->grid || !d->grid->PopupMenu()) {
        event->ignore();
        return;
    }
    QPoint pos = event->globalPos();
    // The menu key has no useful mouse position, so the menu opens under the focused cell.
    // visualRect is in viewport coordinates, hence the mapping through the viewport.
    if (event->reason() == QContextMenuEvent::Keyboard && currentIndex().isValid())
        pos = viewport()->mapToGlobal(visualRect(currentIndex()).bottomLeft());
    d->grid->showPopupMenu(pos);
    event->accept();
}

QModelIndex TcxGridBandedTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Qt only computes the target here and makes it current afterwards. Moving the data set in
    // between means currentChanged then finds both rows equal and does not move again. Returning
    // the current index on refusal makes the key do nothing.
    const QModelIndex target = QTableView::moveCursor(cursorAction, modifiers);
    TDataSet *ds = d->dataSet();
    if (!target.isValid() || !ds || !ds->Active() || target.row() == ds->currentRow())
        return target;
    if (!d->moveToRow(target.row()))
        return currentIndex();
    // The data set's row, which differs from the target when leaving the
    // row dropped it.
    return d->model->index(ds->currentRow(), target.column());
}

void TcxGridBandedTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    TDataSet *ds = d->dataSet();
    // Catches changes that did not come through the mouse or cursor keys, such as a direct
    // setCurrentIndex. No move is tried while syncing is set.
    if (!d->syncing && current.isValid() && ds && ds->Active() && current.row() != ds->currentRow()
        && !d->moveToRow(current.row())) {
        // Refused (the row being left could not be posted): the focus goes
        // back to the data set's row once this change has settled.
        QTimer::singleShot(0, this, [this] {
            // The data set is looked up again, because it may have been replaced before the timer
            // fires.
            if (TDataSet *set = d->dataSet())
                d->followCursor(set->currentRow());
        });
    }
    QTableView::currentChanged(current, previous);
    // Moving between cells of one row does not count as a record change.
    if (current.row() != previous.row() && OnFocusedRecordChanged) {
        auto handler = OnFocusedRecordChanged;
        Application->Guard([&] { handler(this); });
    }
}

bool TcxGridBandedTableView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Qt also calls this for triggers that open no editor, so the row may move without one
    // appearing.
    if (index.isValid() && !d->moveToRow(index.row()))
        return false;
    return QTableView::edit(index, trigger, event);
}

void TcxGridBandedTableView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Already released while its value was being written (the rows changed
    // under it): nothing is left to close or move from.
    if (editor && editor == d->releasedEditor)
        return;
    // Done before Qt's closing, because a hint such as EditNextItem makes Qt open the next editor
    // inside that call.
    if (d->editor == editor)
        d->editorClosed(editor);
    QTableView::closeEditor(editor, hint);
}
