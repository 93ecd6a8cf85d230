#pragma once

#include "platform_ui_export.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class TMenuItem;
class TPopupMenu;
class TcxGridBandedTableView;
class TcxGridLevel;
class TcxLookAndFeel;
class QLabel;
namespace GridInternal { class GridViewPrivate; }

// The grid control: levels, each showing a view; the active level's view
// fills the grid. Look-and-feel, popup menu, and the exit event that the
// windows use to post their data sets. Its accessible name is its view's
// caption, or its component name when the view has none.
class PLATFORM_UI_EXPORT TcxGrid : public QWidget
{
    Q_OBJECT

public:
    explicit TcxGrid(QWidget *parent = nullptr);
    ~TcxGrid() override;

    // Levels in creation order; the first created is the active one until
    // another is chosen.
    TcxGridLevel *CreateLevel(const QString &name = {});
    int LevelCount() const;
    TcxGridLevel *Levels(int index) const;
    TcxGridLevel *ActiveLevel() const;
    void SetActiveLevel(TcxGridLevel *level);
    TcxGridBandedTableView *ActiveView() const;      // the active level's view, or nullptr
    TcxGridBandedTableView *FocusedView() const { return ActiveView(); }

    TcxLookAndFeel &LookAndFeel();
    const TcxLookAndFeel &LookAndFeel() const;

    // The grid's popup menu, opened by the right mouse button or the menu
    // key on the view, with the grid as its popup component. Not owned.
    TPopupMenu *PopupMenu() const;
    void SetPopupMenu(TPopupMenu *menu);
    // The grid's own popup-menu initialisation: creates the popup menu when
    // the grid has none (owned by the grid) and adds the row-selection toggle
    // "行选(√)/非行选切换", which switches the view between row and cell
    // selection; its check mark is on while rows are selected. Idempotent.
    void InitPopupMenu();
    TMenuItem *RowSelectToggleItem() const;
    // Toggles the active view between row and cell selection (the toggle's
    // click) and refreshes the check mark.
    void ToggleRowSelect();
    void UpdateRowSelectToggle();

    // Focus entered the grid / left it for another control of the same
    // window (not for another window or a popup). Sender is the grid. An open
    // in-place editor is committed before OnExit runs.
    std::function<void(QObject *sender)> OnEnter;
    std::function<void(QObject *sender)> OnExit;

    // The grid that the widget is as the window's "active control": the
    // grid, its view or the view's viewport. nullptr for any other widget;
    // an in-place editor of a view is a control of its own. Key handling of
    // forms uses it to treat keys in a grid as the grid's.
    static TcxGrid *gridOf(const QWidget *widget);
    // The view whose open in-place editor the widget is (or is part of);
    // nullptr when it is none.
    static TcxGridBandedTableView *editingViewOf(const QWidget *widget);

Q_SIGNALS:
    void activeViewChanged();

protected:
    bool event(QEvent *event) override;

private:
    friend class TcxGridLevel;
    friend class TcxGridBandedTableView;
    friend class GridInternal::GridViewPrivate;
    void attachView(TcxGridBandedTableView *view);
    void levelViewChanged(TcxGridLevel *level);
    void applyLookAndFeel();
    void updateDecorations();
    void updateAccessibleName();
    void onFocusChanged(QWidget *old, QWidget *now);
    void showPopupMenu(const QPoint &globalPos);

    struct Private;
    std::unique_ptr<Private> d;
};
