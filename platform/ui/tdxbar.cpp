/*
 * Arranges button actions on a toolbar, on two sides of an expanding spacer. m_items keeps the
 * order of adding, while the toolbar's action list also tells the side: before the spacer is left,
 * after it is right. AddItem() links the item, the bar and the manager, then places the action and
 * styles its tool button. Buttons report later changes through relayoutItem(), which restyles one
 * button or places the items anew.
 */
#include "tdxbar.h"

#include "tdxbarbutton.h"
#include "tdxbarlargebutton.h"
#include "tdxbarmanager.h"
#include "tform.h"

#include <QToolButton>
#include <QWidgetAction>

namespace {

// The search starts at the widget itself. It gives null when no form holds it, so a bar should
// stand in its form before items are added if their shortcuts are to reach the whole form.
TForm *formOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto form = qobject_cast<TForm *>(w))
            return form;
    }
    return nullptr;
}

} // namespace

TdxBar::TdxBar(QWidget *parent)
    : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    // The spacer between left- and right-aligned items: it takes the rest of
    // the bar, so right-aligned items stand at its right end.
    auto spacer = new QWidget(this);
    spacer->setObjectName(QStringLiteral("qt_dxbar_spacer"));
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spacer->setFocusPolicy(Qt::NoFocus);
    m_spacer = new QWidgetAction(this);
    m_spacer->setObjectName(QStringLiteral("qt_dxbar_spaceraction"));
    m_spacer->setDefaultWidget(spacer);
    addAction(m_spacer);
}

TdxBar::~TdxBar()
{
    // Items are owned elsewhere and may outlive the bar or be gone already, hence the null test.
    for (const auto &item : std::as_const(m_items)) {
        if (item)
            item->detachBar(this);
    }
    if (m_manager)
        m_manager->removeBar(this);
}

void TdxBar::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
    setAccessibleName(caption);
}

void TdxBar::SetBarManager(TdxBarManager *manager)
{
    if (m_manager == manager)
        return;
    if (m_manager)
        m_manager->removeBar(this);
    m_manager = manager;
    if (manager)
        manager->addBar(this);
    // Items that already have a manager keep it.
    for (const auto &item : std::as_const(m_items)) {
        if (item && !item->BarManager())
            item->SetBarManager(manager);
    }
}

TdxBarButton *TdxBar::Items(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index).data() : nullptr;
}

void TdxBar::AddItem(TdxBarButton *item)
{
    // An item stands on a bar at most once; adding it again changes nothing.
    if (!item || m_items.contains(item))
        return;
    m_items.append(item);
    // Done before attachBar(): setting the manager updates the icon and relays out the attached
    // bars, and this bar has not placed the item yet.
    if (!item->BarManager() && m_manager)
        item->SetBarManager(m_manager);
    item->attachBar(this);
    placeItem(item);
    // The form gets the action too, so its shortcut works wherever the
    // focus is in the form (and only there).
    if (TForm *form = formOf(this)) {
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        form->addAction(item);
    }
}

void TdxBar::RemoveItem(TdxBarButton *item)
{
    if (!item)
        return;
    m_items.removeAll(item);
    removeAction(item);
    item->detachBar(this);
}

void TdxBar::relayoutItem(TdxBarButton *item)
{
    if (!m_items.contains(item))
        return;
    const QList<QAction *> current = actions();
    // With the actions A, spacer, B, the spacer is at 1 and B at 2, so B is on the right. If B's
    // alignment is now left, the two sides differ and the bar is laid out again.
    const bool right = current.indexOf(item) > current.indexOf(m_spacer);
    if (right == (item->Align() == TdxBarItemAlign::iaRight)) {
        styleItemWidget(item);
        return;
    }
    // The side changed: lay every item out again in item order.
    for (const auto &other : std::as_const(m_items)) {
        if (other)
            removeAction(other);
    }
    for (const auto &other : std::as_const(m_items)) {
        if (other)
            placeItem(other);
    }
}

void TdxBar::placeItem(TdxBarButton *item)
{
    // iaCenter has no place of its own and is laid out as left.
    if (item->Align() == TdxBarItemAlign::iaRight) {
        addAction(item);
    } else {
        // Left items keep their order: before the spacer.
        insertAction(m_spacer, item);
    }
    styleItemWidget(item);
}

void TdxBar::styleItemWidget(TdxBarButton *item)
{
    auto button = qobject_cast<QToolButton *>(widgetForAction(item));
    if (!button)
        return;
    const auto *large = qobject_cast<TdxBarLargeButton *>(item);
    Qt::ToolButtonStyle style = Qt::ToolButtonIconOnly;
    switch (item->PaintStyle()) {
    case TdxBarPaintStyle::psCaptionGlyph:
        // Only a large button can have its caption under the icon; others show it beside.
        style = large && large->GlyphLayout() == TdxBarButtonGlyphLayout::glTop ? Qt::ToolButtonTextUnderIcon
                                                                                 : Qt::ToolButtonTextBesideIcon;
        break;
    case TdxBarPaintStyle::psCaption:
        style = Qt::ToolButtonTextOnly;
        break;
    default:
        // psStandard and psCaptionInMenu come here. A button without an icon shows its text, so it
        // is never blank.
        style = item->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly;
        break;
    }
    button->setToolButtonStyle(style);
    button->setAccessibleName(item->Caption());
    button->setAccessibleDescription(item->Hint());
    // Tab reaches the button, while a mouse click leaves the focus in the editor.
    button->setFocusPolicy(Qt::TabFocus);
}

TdxBarManager *TdxBar::BarManager() const
{
    return m_manager;
}
