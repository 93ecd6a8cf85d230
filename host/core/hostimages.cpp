#include "hostimages.h"
#include "hostservices.h"

#include "platform/ui/timagelist.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>

namespace {

// A picture of the lists, drawn when it is first shown at a size: most of
// the 192 are never shown, and the style's standard pictures among them are
// read from image files.
class ListPictureEngine final : public QIconEngine
{
public:
    ListPictureEngine(int index, int size) : m_index(index), m_size(size) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    // At most the list's size, as a picture of that size would be; other
    // modes than Normal as the style makes them (greyed when disabled).
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const int side = actualSize(size, mode, state).width();
        auto drawn = m_drawn.constFind(side);
        if (drawn == m_drawn.constEnd())
            drawn = m_drawn.insert(side, HostImages::draw(m_index, side));
        if (mode == QIcon::Normal)
            return *drawn;
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        return QApplication::style()->generatedIconPixmap(mode, *drawn, &option);
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qBound(1, qMin(size.width(), size.height()), m_size);
        return {side, side};
    }

    QIconEngine *clone() const override { return new ListPictureEngine(*this); }

private:
    int m_index;
    int m_size;
    QHash<int, QPixmap> m_drawn;
};

// The lists belong to the application object of the process, so that they
// outlive every window that borrows them.
TImageList *makeList(int size)
{
    auto list = new TImageList(QCoreApplication::instance());
    list->setObjectName(size > 16 ? QStringLiteral("HostImagesLarge") : QStringLiteral("HostImages"));
    list->SetSize(QSize(size, size));
    for (int index = 0; index < HostImages::imageCount; ++index)
        list->Add(QIcon(new ListPictureEngine(index, size)));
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
