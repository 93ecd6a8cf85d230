#pragma once

#include "platform_ui_export.h"

#include <QAction>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

class QMenu;

// A menu item: a QAction with the family's properties and a list of
// sub-items. An item with sub-items opens a submenu. Its owner (QObject
// parent) may be the form; an item added without an owner is owned by the
// item it is added to. Caption is kept exactly as set (no hot keys are
// added). OnClick runs through Application->Guard. Checked shows a check
// mark; clicking does not toggle it (the handler decides).
class PLATFORM_UI_EXPORT TMenuItem : public QAction
{
    Q_OBJECT

public:
    explicit TMenuItem(QObject *owner = nullptr);
    ~TMenuItem() override;

    QString Name() const { return objectName(); }
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint);
    QKeySequence ShortCut() const { return shortcut(); }
    void SetShortCut(const QKeySequence &shortcut) { setShortcut(shortcut); }
    bool Visible() const { return isVisible(); }
    void SetVisible(bool visible) { setVisible(visible); }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }
    bool Checked() const { return m_checked; }
    void SetChecked(bool checked);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index) { m_imageIndex = index; }

    // Sub-items.
    int Count() const { return int(m_items.size()); }
    TMenuItem *Items(int index) const;
    TMenuItem *operator[](int index) const { return Items(index); }
    void Add(TMenuItem *item);
    void Insert(int index, TMenuItem *item);
    // Takes the item out (it is not freed).
    void Remove(TMenuItem *item);
    // Frees the sub-item at index.
    void Delete(int index);
    // Frees every sub-item.
    void Clear();
    int IndexOf(const TMenuItem *item) const;
    TMenuItem *Find(const QString &caption) const;
    TMenuItem *Parent() const { return m_parent; }
    // The position among the parent's items, -1 without a parent.
    int MenuIndex() const;

    void Click();
    std::function<void(QObject *sender)> OnClick;

    // The QMenu that shows the sub-items (created on demand).
    QMenu *subMenu();
    // Used by TPopupMenu for its root item: the sub-items go into menu.
    void setHostMenu(QMenu *menu);

private:
    void onTriggered();
    void attach(int index, TMenuItem *item);

    QString m_caption;
    QString m_hint;
    int m_tag = 0;
    int m_imageIndex = -1;
    bool m_checked = false;
    QList<QPointer<TMenuItem>> m_items;
    QPointer<TMenuItem> m_parent;
    std::unique_ptr<QMenu> m_ownMenu;
    QPointer<QMenu> m_menu;
};
