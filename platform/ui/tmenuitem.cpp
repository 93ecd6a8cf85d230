/*
 * Builds a menu tree from QActions, keeping the item list and the QMenu that shows it in step.
 * Insert() and Remove() change both together with the item's parent link, and subMenu() creates
 * the menu when the first item needs it, unless setHostMenu() supplied one. Clicks from Qt and
 * from Click() meet in onTriggered().
 */
#include "tmenuitem.h"

#include "tapplication.h"
#include "tfielddatalink.h"

#include <QMenu>

TMenuItem::TMenuItem(QObject *owner)
    : QAction(owner)
{
    connect(this, &QAction::triggered, this, &TMenuItem::onTriggered);
}

TMenuItem::~TMenuItem()
{
    if (m_parent)
        m_parent->Remove(this);
    // Sub-items owned elsewhere (by the form) only lose their parent.
    for (const auto &item : std::as_const(m_items)) {
        if (item)
            item->m_parent = nullptr;
    }
    // The action lets go of its menu before the member that owns the menu is destroyed.
    if (m_ownMenu)
        setMenu(static_cast<QMenu *>(nullptr));
}

void TMenuItem::SetCaption(const QString &caption)
{
    m_caption = caption;
    if (caption == QLatin1String("-")) {
        setSeparator(true);
        setText(QString());
        return;
    }
    setSeparator(false);
    // Exactly as built: '&' is shown, no mnemonic is derived from it.
    setText(QString(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
    setIconText(caption);
}

void TMenuItem::SetHint(const QString &hint)
{
    m_hint = hint;
    setToolTip(hint);
    setStatusTip(hint);
}

void TMenuItem::SetChecked(bool checked)
{
    m_checked = checked;
    // This comes first because Qt ignores setChecked(true) on an action that is not checkable.
    setCheckable(checked);
    setChecked(checked);
}

TMenuItem *TMenuItem::Items(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index).data() : nullptr;
}

void TMenuItem::Add(TMenuItem *item)
{
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem *item)
{
    if (!item || item == this)
        return;
    if (item->m_parent)
        item->m_parent->Remove(item);
    // The range is taken after the removal above, which may have shortened this very list: moving
    // A to 3 in A, B, C leaves two items, so the index becomes 2 and the order B, C, A.
    index = qBound(0, index, Count());
    attach(index, item);
}

void TMenuItem::attach(int index, TMenuItem *item)
{
    // An item that already has an owner keeps it.
    if (!item->parent())
        item->setParent(this);
    item->m_parent = this;
    QMenu *menu = subMenu();
    // This must be read before the list insertion, after which the index would name the new item
    // itself. Null appends to the menu.
    QAction *before = index < m_items.size() ? m_items.at(index).data() : nullptr;
    m_items.insert(index, item);
    menu->insertAction(before, item);
}

void TMenuItem::Remove(TMenuItem *item)
{
    const int index = IndexOf(item);
    if (index < 0)
        return;
    m_items.removeAt(index);
    if (m_menu)
        m_menu->removeAction(item);
    item->m_parent = nullptr;
}

void TMenuItem::Delete(int index)
{
    TMenuItem *item = Items(index);
    if (!item)
        return;
    // This clears the item's parent link, so its destructor does not remove it a second time.
    Remove(item);
    delete item;
}

void TMenuItem::Clear()
{
    while (Count() > 0)
        Delete(Count() - 1);
}

int TMenuItem::IndexOf(const TMenuItem *item) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i) == item)
            return i;
    }
    return -1;
}

TMenuItem *TMenuItem::Find(const QString &caption) const
{
    // Both sides lose their '&', so "&File" finds "file". Only direct sub-items are searched.
    const QString wanted = QString(caption).remove(QLatin1Char('&'));
    for (const auto &item : m_items) {
        if (item && QString(item->Caption()).remove(QLatin1Char('&')).compare(wanted, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

int TMenuItem::MenuIndex() const
{
    return m_parent ? m_parent->IndexOf(this) : -1;
}

void TMenuItem::Click()
{
    // The handler is called directly, without emitting triggered().
    if (isEnabled())
        onTriggered();
}

void TMenuItem::onTriggered()
{
    // Qt toggles a checkable action on a click; the family leaves Checked to
    // the handler.
    if (isCheckable() && isChecked() != m_checked)
        setChecked(m_checked);
    PostFocusedEditor();
    if (OnClick)
        Application->Guard([this] { OnClick(this); });
}

QMenu *TMenuItem::subMenu()
{
    if (!m_menu) {
        m_ownMenu = std::make_unique<QMenu>();
        m_ownMenu->setTitle(text());
        m_menu = m_ownMenu.get();
        setMenu(m_ownMenu.get());
    }
    return m_menu;
}

void TMenuItem::setHostMenu(QMenu *menu)
{
    m_menu = menu;
}
