#include "hostimages.h"
#include "hostservices.h"

#include "platform/ui/timagelist.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// The lists belong to the application object of the process, so that they
// outlive every window that borrows them.
TImageList *makeList(int size)
{
    auto list = new TImageList(QCoreApplication::instance());
    list->setObjectName(size > 16 ? QStringLiteral("HostImagesLarge") : QStringLiteral("HostImages"));
    list->SetSize(QSize(size, size));
    for (int index = 0; index < HostImages::imageCount; ++index)
        list->Add(QIcon(HostImages::draw(index, size)));
    return list;
}

TImageList *cachedList(QPointer<TImageList> &cache, int size)
{
    if (!cache)
        cache = makeList(size);
    return cache;
}

} // namespace

TImageList *GetImageList()
{
    static QPointer<TImageList> small;
    return cachedList(small, 16);
}

TImageList *GetImageListLarge()
{
    static QPointer<TImageList> large;
    return cachedList(large, 32);
}
