/*
 * Holds the image lists and the set of bars, and relays image changes to the buttons. Replacing a
 * list or a change inside it emits imagesChanged, on which buttons fetch their icons again.
 */
#include "tdxbarmanager.h"

#include "tdxbar.h"
#include "timagelist.h"

TdxBarManager::TdxBarManager(QObject *owner)
    : QObject(owner)
{
}

TdxBarManager::~TdxBarManager() = default;

void TdxBarManager::watch(TImageList *list)
{
    // The unique connection matters when one list serves as both small and large images, or is set
    // twice: a change is then still relayed once.
    if (list)
        connect(list, &TImageList::changed, this, &TdxBarManager::imagesChanged, Qt::UniqueConnection);
}

void TdxBarManager::SetImages(TImageList *images)
{
    m_images = images;
    watch(images);
    Q_EMIT imagesChanged();
}

void TdxBarManager::SetLargeImages(TImageList *images)
{
    m_largeImages = images;
    watch(images);
    Q_EMIT imagesChanged();
}

TdxBar *TdxBarManager::Bars(int index) const
{
    // The index counts live bars only.
    const QList<TdxBar *> all = bars();
    return index >= 0 && index < all.size() ? all.at(index) : nullptr;
}

QList<TdxBar *> TdxBarManager::bars() const
{
    QList<TdxBar *> out;
    for (const auto &bar : m_bars) {
        if (bar)
            out.append(bar);
    }
    return out;
}

void TdxBarManager::addBar(TdxBar *bar)
{
    if (bar && !bars().contains(bar))
        m_bars.append(bar);
}

void TdxBarManager::removeBar(TdxBar *bar)
{
    // Drops entries of destroyed bars as well.
    m_bars.removeIf([bar](const QPointer<TdxBar> &p) { return !p || p == bar; });
}

TImageList *TdxBarManager::Images() const
{
    return m_images;
}

TImageList *TdxBarManager::LargeImages() const
{
    return m_largeImages;
}
