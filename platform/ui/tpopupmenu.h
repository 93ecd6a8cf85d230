#pragma once

#include "platform_ui_export.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <memory>

class QMenu;
class TImageList;
class TMenuItem;

enum class TMenuAutoFlag { maAutomatic, maManual, maParent };

// A popup menu: Items() is the root item whose sub-items are the menu's
// entries. OnPopup runs (guarded) just before the menu opens. Created in
// code; the owner is the form or the control it belongs to.
class PLATFORM_UI_EXPORT TPopupMenu : public QObject
{
    Q_OBJECT

public:
    explicit TPopupMenu(QObject *owner = nullptr);
    ~TPopupMenu() override;

    QString Name() const { return objectName(); }
    TMenuItem *Items() const { return m_root; }
    TMenuAutoFlag AutoHotkeys() const { return m_autoHotkeys; }
    void SetAutoHotkeys(TMenuAutoFlag flag) { m_autoHotkeys = flag; }
    TImageList *Images() const;
    void SetImages(TImageList *images);

    // The control the menu was last opened for.
    QObject *PopupComponent() const { return m_popupComponent; }
    void SetPopupComponent(QObject *component) { m_popupComponent = component; }

    // Opens the menu at a global position (non-blocking).
    void Popup(const QPoint &globalPos);
    void Popup(int x, int y) { Popup(QPoint(x, y)); }
    // Runs OnPopup as an opening would, without showing the menu.
    void DoPopup();

    QMenu *menu() const { return m_menu.get(); }

    std::function<void(QObject *sender)> OnPopup;

private:
    std::unique_ptr<QMenu> m_menu;
    TMenuItem *m_root = nullptr;
    TMenuAutoFlag m_autoHotkeys = TMenuAutoFlag::maAutomatic;
    QPointer<TImageList> m_images;
    QPointer<QObject> m_popupComponent;
};
