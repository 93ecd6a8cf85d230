#pragma once

#include "platform_ui_export.h"
#include "platform/ui/tkeyevents.h"

#include <QTableView>

#include <functional>
#include <memory>

class TcxGrid;
class TcxGridBandedTableViewStyles;
class TcxGridDBBandedColumn;
class TcxGridDBDataController;
class TcxGridOptionsData;
class TcxGridOptionsSelection;
class TcxGridOptionsView;
class TcxGridTableController;

namespace GridInternal { class GridDataModel; class GridViewPrivate; }

// A banded table view: the rows of a data set under data-bound columns, shown
// by a grid's level. Rows are drawn from an item model over the data set, so
// big data sets scroll without a widget per row. The focused row and the data
// set's cursor follow each other; leaving an edited row posts it.
//
// Created with its grid as parent, a view becomes the view of the grid's first
// level when that level has none (the grid lays it out; give the grid no
// layout of its own in a .ui file).
class PLATFORM_UI_EXPORT TcxGridBandedTableView : public QTableView, public TKeyEvents
{
    Q_OBJECT

public:
    explicit TcxGridBandedTableView(QWidget *parent = nullptr);
    ~TcxGridBandedTableView() override;

    QString Caption() const;                 // also the grid's accessible name when set
    void SetCaption(const QString &caption);

    TcxGridDBDataController *DataController() const;
    TcxGridTableController *Controller() const;
    TcxGridOptionsData *OptionsData() const;
    TcxGridOptionsSelection *OptionsSelection() const;
    TcxGridOptionsView *OptionsView() const;
    TcxGridBandedTableViewStyles *Styles() const;

    // Columns in view order. CreateColumn appends one owned by the view.
    TcxGridDBBandedColumn *CreateColumn(const QString &name = {});
    int ColumnCount() const;
    TcxGridDBBandedColumn *Columns(int index) const;
    TcxGridDBBandedColumn *GetColumnByFieldName(const QString &fieldName) const; // case-insensitive
    TcxGridDBBandedColumn *FindItemByName(const QString &name) const;

    TcxGrid *Grid() const;                   // the grid whose level shows this view

    // Single-slot events; errors thrown by handlers go to the application's
    // error handler (EAbort silently). OnKeyDown/OnKeyPress (TKeyEvents) are
    // run by the form's key dispatcher while the view has the focus, with
    // virtual keys, before the view handles the key.
    std::function<void(QObject *sender)> OnDblClick;
    std::function<void(QObject *sender)> OnFocusedRecordChanged;

    // Commits an open in-place editor (true when none is open or the value
    // was taken); used before the grid posts on exit.
    bool commitEditor();
    void cancelEditor();
    bool isEditing() const;
    // Whether the open in-place editor holds a value other than the one it
    // opened with (typed, not yet taken).
    bool editorChanged() const;
    // Opens the in-place editor on the focused cell when editing is allowed.
    bool startEditing();

    // Runs a column's button click (ellipsis) as Ctrl+Enter does.
    void clickEditButton(TcxGridDBBandedColumn *column, int buttonIndex = 0);

Q_SIGNALS:
    void captionChanged();
    void optionsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void mousePressEvent(QMouseEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    friend class GridInternal::GridViewPrivate;
    friend class TcxGrid;
    friend class TcxGridDBDataController;
    friend class TcxGridTableController;
    std::unique_ptr<GridInternal::GridViewPrivate> d;
};
