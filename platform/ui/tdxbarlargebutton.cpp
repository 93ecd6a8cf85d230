#include "tdxbarlargebutton.h"

#include "tdxbarmanager.h"
#include "timagelist.h"

TdxBarLargeButton::TdxBarLargeButton(QObject *owner)
    : TdxBarButton(owner)
{
}

TdxBarLargeButton::~TdxBarLargeButton() = default;

void TdxBarLargeButton::SetLargeImageIndex(int index)
{
    m_largeImageIndex = index;
    updateIcon();
}

QIcon TdxBarLargeButton::iconFromManager() const
{
    TdxBarManager *manager = BarManager();
    if (manager && manager->LargeImages() && m_largeImageIndex >= 0) {
        const QIcon icon = manager->LargeImages()->Icon(m_largeImageIndex);
        if (!icon.isNull())
            return icon;
    }
    return TdxBarButton::iconFromManager();
}
