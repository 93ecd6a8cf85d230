/*
 * Looks up the icon in the manager's large image list first and in the small one second. The base
 * class calls iconFromManager() from updateIcon(), so manager and image changes take this path
 * too.
 */
#include "tdxbarlargebutton.h"

#include "tdxbar.h"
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

void TdxBarLargeButton::SetGlyphLayout(TdxBarButtonGlyphLayout layout)
{
    if (m_glyphLayout == layout)
        return;
    m_glyphLayout = layout;
    // The icon is unaffected, so the bars just restyle the button.
    for (TdxBar *bar : bars())
        bar->relayoutItem(this);
}

QIcon TdxBarLargeButton::iconFromManager() const
{
    TdxBarManager *manager = BarManager();
    if (manager && manager->LargeImages() && m_largeImageIndex >= 0) {
        const QIcon icon = manager->LargeImages()->Icon(m_largeImageIndex);
        // An index with no usable large image also falls back to the small icon.
        if (!icon.isNull())
            return icon;
    }
    return TdxBarButton::iconFromManager();
}
