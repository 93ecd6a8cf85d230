#pragma once

#include <QList>
#include <QModelIndex>
#include <QPointer>

#include <memory>

class TcxGrid;
class TcxGridBandedTableView;
class TcxGridBandedTableViewStyles;
class TcxGridDBBandedColumn;
class TcxGridDBDataController;
class TcxGridOptionsData;
class TcxGridOptionsSelection;
class TcxGridOptionsView;
class TcxGridTableController;
class TDataSet;
class QWidget;

namespace GridInternal {

class GridDataModel;
class GridDelegate;

// The state of a banded view, and the cursor/focus synchronisation between
// the view and its data set.
class GridViewPrivate
{
public:
    explicit GridViewPrivate(TcxGridBandedTableView *view);
    ~GridViewPrivate();

    TDataSet *dataSet() const;
    void applyOptions();
    void applyColumns();
    // Widens columns whose captions or values are cut, from their designed
    // widths (or, with keepWidths, from the widths they have now) and as far
    // as the width the view has to spare allows.
    void fitColumnsToFreeWidth(bool keepWidths = false);
    // Rows were added or values changed: the columns fit them once the
    // change is over (a multiple pick appends its rows one after another).
    void scheduleFit();
    void applyStyles();
    void columnChanged(TcxGridDBBandedColumn *column);
    // The data set's cursor moved (or the rows were reset): the focus follows.
    void followCursor(int row);
    // The user asks for another row: the data set's cursor moves there first
    // (posting or cancelling the row being left). False when it refused.
    bool moveToRow(int row);
    // Puts the data set into edit state as the user starts changing a cell.
    bool beginRowEdit();
    bool canEditCell(const QModelIndex &index) const;
    int focusColumn() const;
    QList<int> selectedRows() const;
    void appendRow();
    void insertRow();
    void deleteRow();
    bool confirmDelete();
    void editorOpened(QWidget *editor, const QModelIndex &index);
    void editorClosed(QWidget *editor);

    TcxGridBandedTableView *q;
    QString caption;
    std::unique_ptr<TcxGridDBDataController> dataController;
    std::unique_ptr<TcxGridTableController> controller;
    std::unique_ptr<TcxGridOptionsData> optionsData;
    std::unique_ptr<TcxGridOptionsSelection> optionsSelection;
    std::unique_ptr<TcxGridOptionsView> optionsView;
    std::unique_ptr<TcxGridBandedTableViewStyles> styles;
    QList<TcxGridDBBandedColumn *> columns;
    QList<QString> boundFields;        // per column: the field name the model resolved
    GridDataModel *model = nullptr;
    GridDelegate *delegate = nullptr;
    QPointer<TcxGrid> grid;
    QPointer<QWidget> editor;
    QPersistentModelIndex editorIndex;
    // Above zero while the view and the data set are being brought in line
    // (or the rows change shape): focus changes then move no cursor.
    int syncing = 0;
    bool lastCommitOk = true;
    bool fitScheduled = false;
    // The editor whose value is being written to its field. The write may
    // open a message box, whose event loop moves the focus and may close
    // the editor; the editor then stays alive until the write has returned.
    QPointer<QWidget> committingEditor;
    QPointer<QWidget> releasedEditor;
};

} // namespace GridInternal
