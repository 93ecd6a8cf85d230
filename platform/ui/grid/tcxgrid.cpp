/*
 * Hosts banded views through levels and shows one of them at a time, the view of the active level.
 * A change of the active level goes through levelViewChanged, which hides the other views, links
 * the grid to the new one and refreshes colours, decorations, accessible name and menu tick. The
 * grid also turns the application's focus changes into OnEnter and OnExit, committing the open
 * editor before an exit is reported. Levels, menu and labels are kept in one private structure,
 * where guarded pointers turn null by themselves when their object is deleted.
 */
#include "platform/ui/grid/tcxgrid.h"

#include "platform/ui/grid/gridviewprivate.h"
#include "platform/ui/grid/tcxgridbandedtableview.h"
#include "platform/ui/grid/tcxgridbandedtableviewstyles.h"
#include "platform/ui/grid/tcxgridlevel.h"
#include "platform/ui/grid/tcxgridoptionsselection.h"
#include "platform/ui/grid/tcxgridoptionsview.h"
#include "platform/ui/grid/tcxlookandfeel.h"
#include "platform/ui/grid/tcxstyle.h"
#include "platform/ui/tapplication.h"
#include "platform/ui/tform.h"
#include "platform/ui/timagelist.h"
#include "platform/ui/tmenuitem.h"
#include "platform/ui/tpopupmenu.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char *const kToggleCaption = "行选(√)/非行选切换";

// The window a widget belongs to, as the family sees it: a top-level window
// or an MDI child.
const QWidget *formOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // The widget directly inside an MDI subwindow counts as a form of its own. Two such
        // children of one main window are thus told apart, although window() gives the main window
        // for both.
        if (w->isWindow() || (w->parentWidget() && w->parentWidget()->inherits("QMdiSubWindow")))
            return w;
    }
    return nullptr;
}

} // namespace

struct TcxGrid::Private
{
    // Any change of the look settings comes back to the grid through this callback.
    explicit Private(TcxGrid *grid)
        : lookAndFeel([grid] { grid->applyLookAndFeel(); })
    {
    }

    QList<TcxGridLevel *> levels;
    QPointer<TcxGridLevel> activeLevel;
    TcxLookAndFeel lookAndFeel;
    QPointer<TPopupMenu> popupMenu;
    // Turns null when its menu is deleted, which tells InitPopupMenu to create the item again.
    QPointer<TMenuItem> toggleItem;
    QVBoxLayout *layout = nullptr;
    QLabel *groupByBox = nullptr;
    QLabel *bandHeader = nullptr;
    // The links to the active view only; they are cut on a switch, so that a view no longer shown
    // cannot refresh the grid's decorations.
    QList<QMetaObject::Connection> viewLinks;
};

TcxGrid::TcxGrid(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<Private>(this))
{
    d->layout = new QVBoxLayout(this);
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(0);
    d->groupByBox = new QLabel(QStringLiteral("拖动列标题到此处，按该列分组"), this);
    d->groupByBox->setObjectName(QStringLiteral("groupByBox"));
    d->groupByBox->setContentsMargins(6, 4, 6, 4);
    d->groupByBox->setAutoFillBackground(true);
    d->groupByBox->setBackgroundRole(QPalette::Dark);
    d->groupByBox->setForegroundRole(QPalette::BrightText);
    d->bandHeader = new QLabel(this);
    d->bandHeader->setObjectName(QStringLiteral("bandHeader"));
    d->bandHeader->setAlignment(Qt::AlignCenter);
    d->bandHeader->setFrameShape(QFrame::Panel);
    d->bandHeader->setFrameShadow(QFrame::Raised);
    d->bandHeader->setAutoFillBackground(true);
    d->bandHeader->setBackgroundRole(QPalette::Button);
    d->layout->addWidget(d->groupByBox);
    d->layout->addWidget(d->bandHeader);
    // Both labels stay hidden until updateDecorations finds an active view whose options ask for
    // them.
    d->groupByBox->hide();
    d->bandHeader->hide();
    setFocusPolicy(Qt::StrongFocus);
    // The focus usually moves between children such as the view and its editors, which the grid's
    // own focus events do not report; the application's signal covers them all.
    connect(qApp, &QApplication::focusChanged, this, &TcxGrid::onFocusChanged);
    connect(this, &QObject::objectNameChanged, this, &TcxGrid::updateAccessibleName);
}

TcxGrid::~TcxGrid()
{
    // Deleting the children may move the focus, and the handler must not run on a grid that is
    // being torn down.
    disconnect(qApp, &QApplication::focusChanged, this, &TcxGrid::onFocusChanged);
    // Levels go first, while the grid's state still exists for their
    // destroyed() handlers.
    const QList<TcxGridLevel *> levels = d->levels;
    // The loop works on a copy, and each level is disconnected before it is deleted; otherwise its
    // destroyed() handler would make the next level active in the middle of the teardown.
    d->levels.clear();
    for (TcxGridLevel *level : levels) {
        disconnect(level, nullptr, this, nullptr);
        delete level;
    }
}

TcxGridLevel *TcxGrid::CreateLevel(const QString &name)
{
    auto *level = new TcxGridLevel(this, name);
    d->levels << level;
    connect(level, &QObject::destroyed, this, [this, level] {
        // The level is already being destroyed here, so its address serves for comparison only and
        // must not be dereferenced.
        d->levels.removeAll(level);
        // The guarded pointer is null by the time destroyed() is emitted, so null is taken to mean
        // that the active level has gone. The first remaining level follows, or none when the list
        // is empty.
        if (d->activeLevel == nullptr || d->activeLevel == level)
            SetActiveLevel(d->levels.value(0));
    });
    // The first level becomes active at once, so a grid with levels does not wait for a separate
    // call.
    if (!d->activeLevel)
        SetActiveLevel(level);
    return level;
}

int TcxGrid::LevelCount() const { return int(d->levels.size()); }

// Gives null for an index outside the list.
TcxGridLevel *TcxGrid::Levels(int index) const { return d->levels.value(index); }

TcxGridLevel *TcxGrid::ActiveLevel() const { return d->activeLevel; }

void TcxGrid::SetActiveLevel(TcxGridLevel *level)
{
    // A level of another grid is ignored, while null is accepted and leaves the grid without an
    // active view.
    if (level && level->Grid() != this)
        return;
    // Must be set before the call below, which ignores every level but the active one.
    d->activeLevel = level;
    levelViewChanged(level);
}

TcxGridBandedTableView *TcxGrid::ActiveView() const
{
    return d->activeLevel ? d->activeLevel->GridView() : nullptr;
}

TcxLookAndFeel &TcxGrid::LookAndFeel() { return d->lookAndFeel; }
const TcxLookAndFeel &TcxGrid::LookAndFeel() const { return d->lookAndFeel; }

TPopupMenu *TcxGrid::PopupMenu() const { return d->popupMenu; }

void TcxGrid::SetPopupMenu(TPopupMenu *menu)
{
    // The grid keeps only a guarded pointer and does not become the menu's parent. The toggle item
    // is not carried over; InitPopupMenu adds one to the new menu.
    d->popupMenu = menu;
}

// Can be called repeatedly: a menu is created only when there is none, and the toggle item is
// added only when the current menu lacks it, as after SetPopupMenu has brought in another menu.
void TcxGrid::InitPopupMenu()
{
    if (!d->popupMenu) {
        auto *menu = new TPopupMenu(this);
        menu->setObjectName(objectName() + QStringLiteral("PopupMenu"));
        d->popupMenu = menu;
    }
    TMenuItem *root = d->popupMenu->Items();
    if (!d->toggleItem || root->IndexOf(d->toggleItem) < 0) {
        auto *item = new TMenuItem(d->popupMenu);
        item->SetCaption(QString::fromUtf8(kToggleCaption));
        item->OnClick = [this](QObject *) { ToggleRowSelect(); };
        root->Add(item);
        d->toggleItem = item;
    }
    UpdateRowSelectToggle();
}

TMenuItem *TcxGrid::RowSelectToggleItem() const { return d->toggleItem; }

void TcxGrid::ToggleRowSelect()
{
    if (TcxGridBandedTableView *view = ActiveView()) {
        TcxGridOptionsSelection *selection = view->OptionsSelection();
        selection->SetCellSelect(!selection->CellSelect());
    }
    UpdateRowSelectToggle();
}

void TcxGrid::UpdateRowSelectToggle()
{
    if (!d->toggleItem)
        return;
    const TcxGridBandedTableView *view = ActiveView();
    // The tick stands for selecting whole rows, the opposite of CellSelect: with CellSelect off
    // the item is ticked. Without a view it is unticked.
    d->toggleItem->SetChecked(view && !view->OptionsSelection()->CellSelect());
}

// Recognises the grid, a view, or a view's viewport, which is the widget that gets the mouse
// events. Deeper widgets such as in-place editors give null; editingViewOf finds those.
TcxGrid *TcxGrid::gridOf(const QWidget *widget)
{
    if (!widget)
        return nullptr;
    if (auto *grid = qobject_cast<const TcxGrid *>(widget))
        return const_cast<TcxGrid *>(grid);
    if (auto *view = qobject_cast<const TcxGridBandedTableView *>(widget))
        return view->Grid();
    if (auto *view = qobject_cast<const TcxGridBandedTableView *>(widget->parentWidget());
        view && view->viewport() == widget)
        return view->Grid();
    return nullptr;
}

TcxGridBandedTableView *TcxGrid::editingViewOf(const QWidget *widget)
{
    // In-place editors are children of the view's viewport.
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        // An editor may consist of several widgets, so the climb goes on until the parent is a
        // view's viewport. For a line edit inside a composite editor, the first step finds the
        // composite and the second the viewport.
        const QWidget *parent = w->parentWidget();
        auto *view = parent ? qobject_cast<TcxGridBandedTableView *>(parent->parentWidget()) : nullptr;
        if (view && parent == view->viewport())
            return view->isEditing() ? view : nullptr;
    }
    return nullptr;
}

bool TcxGrid::event(QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // The grid itself passes the focus on to its view.
        if (TcxGridBandedTableView *view = ActiveView()) {
            // The reason is passed on, so that the view can still tell a Tab key from a mouse
            // click.
            view->setFocus(static_cast<QFocusEvent *>(event)->reason());
            return true;
        }
    }
    return QWidget::event(event);
}

// The view goes to the first level without one, and a grid without levels gets its first level
// here. The view is hidden to begin with, because only the active level's view may show.
void TcxGrid::attachView(TcxGridBandedTableView *view)
{
    view->d->grid = this;
    view->hide();
    d->layout->addWidget(view, 1);
    if (d->levels.isEmpty())
        CreateLevel(objectName().isEmpty() ? QString() : objectName() + QStringLiteral("Level1"));
    for (TcxGridLevel *level : std::as_const(d->levels)) {
        if (!level->GridView()) {
            level->SetGridView(view);
            return;
        }
    }
}

void TcxGrid::levelViewChanged(TcxGridLevel *level)
{
    // A change in a level that is not active has no visible effect. Null passes, as it comes from
    // clearing the active level.
    if (level && level != d->activeLevel)
        return;
    // The old links go before new ones are made; otherwise repeated calls for the same view would
    // run the handlers several times per signal.
    for (const auto &c : std::as_const(d->viewLinks))
        disconnect(c);
    d->viewLinks.clear();
    TcxGridBandedTableView *active = ActiveView();
    for (TcxGridLevel *l : std::as_const(d->levels)) {
        TcxGridBandedTableView *view = l->GridView();
        if (view && view != active)
            view->hide();
    }
    if (active) {
        active->d->grid = this;
        if (active->parentWidget() != this) {
            // Changing the parent hides a widget, hence the show() after it.
            active->setParent(this);
            d->layout->addWidget(active, 1);
        }
        active->show();
        // Focus given to the grid by code or by Tab lands on the view; without a view the proxy is
        // removed again.
        setFocusProxy(active);
        d->viewLinks << connect(active, &TcxGridBandedTableView::captionChanged, this, &TcxGrid::updateAccessibleName);
        d->viewLinks << connect(active, &TcxGridBandedTableView::optionsChanged, this, [this] {
            updateDecorations();
            UpdateRowSelectToggle();
        });
    } else {
        setFocusProxy(nullptr);
    }
    // These come last because each of them asks for the active view, which now has its parent and
    // place in the layout.
    applyLookAndFeel();
    updateDecorations();
    updateAccessibleName();
    UpdateRowSelectToggle();
    Q_EMIT activeViewChanged();
}

void TcxGrid::applyLookAndFeel()
{
    const TcxLookAndFeelKind kind = d->lookAndFeel.Kind();
    if (d->lookAndFeel.NativeStyle() || kind == TcxLookAndFeelKind::lfStandard) {
        // A default palette sets no colours of its own, so the grid goes back to inheriting them.
        setPalette(QPalette());
    } else {
        // Starts from the application's palette rather than the grid's current one, so that
        // repeated calls do not build on their own result.
        setPalette(TcxLookAndFeel::palette(kind, QApplication::palette()));
    }
    if (TcxGridBandedTableView *view = ActiveView()) {
        const bool flat = !d->lookAndFeel.NativeStyle() && kind != TcxLookAndFeelKind::lfStandard;
        view->setFrameShape(flat ? QFrame::Box : QFrame::StyledPanel);
        view->setFrameShadow(flat ? QFrame::Plain : QFrame::Sunken);
    }
}

void TcxGrid::updateDecorations()
{
    const TcxGridBandedTableView *view = ActiveView();
    d->groupByBox->setVisible(view && view->OptionsView()->GroupByBox());
    d->bandHeader->setVisible(view && view->OptionsView()->BandHeaders());
    if (view) {
        // The box is painted with the Dark role, so that is the brush replaced: a bitmap wins over
        // a colour, and without either the grid's own Dark brush returns.
        const TcxStyle *style = view->Styles()->GroupByBox();
        QPalette palette = d->groupByBox->palette();
        if (style && !style->Bitmap().isNull())
            palette.setBrush(QPalette::Dark, QBrush(style->Bitmap()));
        else if (style && style->Color().isValid())
            palette.setColor(QPalette::Dark, style->Color());
        else
            palette.setBrush(QPalette::Dark, this->palette().brush(QPalette::Dark));
        d->groupByBox->setPalette(palette);
        d->bandHeader->setText(view->Caption());
    }
}

void TcxGrid::updateAccessibleName()
{
    const TcxGridBandedTableView *view = ActiveView();
    // The view's caption is preferred, with the object name as fallback, which is why a change of
    // either leads here. Grid and view get the same name, since the focus rests on the view.
    const QString name = view && !view->Caption().isEmpty() ? view->Caption() : objectName();
    setAccessibleName(name);
    if (TcxGridBandedTableView *active = ActiveView())
        active->setAccessibleName(name);
}

void TcxGrid::onFocusChanged(QWidget *old, QWidget *now)
{
    // A window being freed loses its focus: that is no leaving of the grid,
    // and nothing is committed or checked for it.
    if (TForm::isGoingAway(this))
        return;
    // The grid counts as focused when it or any widget inside it has the focus, so moving from a
    // cell to its editor is neither entering nor leaving.
    auto inGrid = [this](const QWidget *w) { return w && (w == this || isAncestorOf(w)); };
    const bool wasIn = inGrid(old);
    const bool isIn = inGrid(now);
    if (!wasIn && isIn && OnEnter) {
        // Runs a copy, so that the handler may replace or clear OnEnter while it is executing.
        auto handler = OnEnter;
        Application->Guard([&] { handler(this); });
    }
    // A null target means that no widget of this application has the focus now, as when the user
    // switches to another program; that is not treated as an exit.
    if (!wasIn || isIn || !now)
        return;
    // A popup (this grid's menu, a combo list) or another window taking the
    // focus is no exit: the family's exit event fires only when another
    // control of the same window becomes active.
    if (now->window()->windowType() == Qt::Popup || formOf(now) != formOf(this))
        return;
    // The commit comes before OnExit, so that the handler runs after the edited value has had its
    // chance to be written.
    if (TcxGridBandedTableView *view = ActiveView())
        view->commitEditor();
    if (OnExit) {
        auto handler = OnExit;
        Application->Guard([&] { handler(this); });
    }
}

void TcxGrid::showPopupMenu(const QPoint &globalPos)
{
    if (!d->popupMenu)
        return;
    // The tick is brought up to date just before the menu opens, and the component is set before
    // Popup so that it is already known while the menu is showing.
    UpdateRowSelectToggle();
    d->popupMenu->SetPopupComponent(this);
    d->popupMenu->Popup(globalPos);
}
