/*
 * Wraps a QMenu whose entries are the sub-items of one root item, and turns the menu's aboutToShow
 * signal into the guarded OnPopup handler.
 */
#include "tpopupmenu.h"

#include "tapplication.h"
#include "timagelist.h"
#include "tmenuitem.h"

#include <QMenu>

TPopupMenu::TPopupMenu(QObject *owner)
    : QObject(owner)
    , m_menu(std::make_unique<QMenu>())
{
    m_root = new TMenuItem(this);
    m_root->setObjectName(QStringLiteral("qt_popup_root"));
    m_root->setHostMenu(m_menu.get());
    // Popup() has no need to call DoPopup() itself: showing the menu emits aboutToShow, which runs
    // it.
    QObject::connect(m_menu.get(), &QMenu::aboutToShow, this, &TPopupMenu::DoPopup);
}

TPopupMenu::~TPopupMenu()
{
    // Items go before the menu they stand in.
    delete m_root;
}

void TPopupMenu::Popup(const QPoint &globalPos)
{
    m_menu->popup(globalPos);
}

void TPopupMenu::DoPopup()
{
    if (OnPopup)
        Application->Guard([this] { OnPopup(this); });
}

TImageList *TPopupMenu::Images() const
{
    return m_images;
}

void TPopupMenu::SetImages(TImageList *images)
{
    m_images = images;
}
