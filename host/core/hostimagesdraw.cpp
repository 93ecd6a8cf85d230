/*
 * Paints the pictures of the host's image lists. draw() picks a hand-drawn glyph function for the
 * indexes named in the enum and leaves the rest to standardPixmap(), which borrows an icon from
 * the application's style. The glyph functions receive a painter already scaled to a 16-unit grid,
 * so the same coordinates serve any size. Glyphs are painted afresh on each call, while the
 * style's pictures stay in static caches that are emptied when the style object changes. Those
 * caches have no lock, and pixmaps and styles belong to the GUI thread, so draw() does too.
 */
#include "hostimages.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>

#include <array>
#include <utility>

namespace HostImages {

namespace {

// Drawing happens on a 16-unit grid scaled to the requested size.
class Glyph
{
public:
    // The scale turns grid units into pixels: at size 32 the factor is 2.0, so the point (8, 8)
    // lands on (16, 16) and a pen of width 1 becomes 2 pixels wide.
    explicit Glyph(int size)
        : m_pixmap(size, size)
    {
        // A new QPixmap starts with undefined pixels, so it has to be filled before the first
        // stroke.
        m_pixmap.fill(Qt::transparent);
        m_painter.begin(&m_pixmap);
        m_painter.setRenderHint(QPainter::Antialiasing);
        m_painter.scale(size / 16.0, size / 16.0);
    }

    QPainter &p() { return m_painter; }

    QPixmap take()
    {
        // Painting must be finished before the pixmap is handed out; p() is of no use after this.
        m_painter.end();
        return m_pixmap;
    }

private:
    // Declared before the painter and so destroyed after it: a paint device must outlive the
    // QPainter that is active on it.
    QPixmap m_pixmap;
    QPainter m_painter;
};

QPen pen(const QColor &color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawExit(QPainter &p)
{
    p.setPen(pen(QColor(0x5a, 0x3d, 0x1e), 1));
    p.setBrush(QColor(0xc8, 0x8a, 0x4a));
    p.drawRect(QRectF(2.5, 1.5, 7, 13));                 // door
    p.setPen(pen(QColor(0xc0, 0x10, 0x10), 2));
    p.drawLine(QPointF(7, 8), QPointF(14, 8));             // arrow out
    p.drawLine(QPointF(11.5, 5), QPointF(14.5, 8));
    p.drawLine(QPointF(11.5, 11), QPointF(14.5, 8));
}

void drawSave(QPainter &p)
{
    p.setPen(pen(QColor(0x1f, 0x3a, 0x7a), 1));
    p.setBrush(QColor(0x3c, 0x6e, 0xc8));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);  // disk
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 2, 8, 5));                          // label
    p.setBrush(QColor(0x20, 0x20, 0x20));
    p.drawRect(QRectF(5, 10, 6, 4.5));                       // shutter
}

void drawRefresh(QPainter &p)
{
    p.setPen(pen(QColor(0x1a, 0x8c, 0x2a), 2));
    p.setBrush(Qt::NoBrush);
    // Angles count in sixteenths of a degree, counter-clockwise from three o'clock. The arc runs
    // from 30 to 300 degrees, which leaves a gap on the right; the arrow head sits at its upper
    // end.
    p.drawArc(QRectF(2.5, 2.5, 11, 11), 30 * 16, 270 * 16);
    QPainterPath head;
    head.moveTo(14.5, 2);
    head.lineTo(14.5, 7.5);
    head.lineTo(9, 7.5);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1a, 0x8c, 0x2a));
    p.drawPath(head);
}

void drawCancel(QPainter &p)
{
    p.setPen(pen(QColor(0xa0, 0x10, 0x10), 1));
    p.setBrush(QColor(0xe8, 0x40, 0x30));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(pen(Qt::white, 2));
    p.drawLine(QPointF(4, 12), QPointF(12, 4));              // no entry
}

void drawOk(QPainter &p)
{
    p.setPen(pen(QColor(0x10, 0x90, 0x20), 2.6));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
}

void drawEdit(QPainter &p)
{
    p.setPen(pen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 3.5, 9, 11));                     // sheet
    // Moves the origin to the middle of the grid and turns the axes 45 degrees clockwise, so the
    // upright pencil below comes out slanting: its tip at (0, 6) lands near (3.8, 12.2).
    p.translate(8, 8);
    p.rotate(45);
    p.setBrush(QColor(0xf0, 0xc0, 0x30));
    p.drawRect(QRectF(-1.5, -7, 3, 10));                     // pencil
    p.setBrush(QColor(0x40, 0x40, 0x40));
    p.drawPolygon(QPolygonF({QPointF(-1.5, 3), QPointF(1.5, 3), QPointF(0, 6)}));
    // This drops the 16-unit scale along with the shift and the turn, so it has to remain the last
    // step: later strokes would be measured in plain pixels.
    p.resetTransform();
}

void drawDelete(QPainter &p)
{
    p.setPen(pen(QColor(0xd0, 0x10, 0x10), 3));
    p.drawLine(QPointF(3, 3), QPointF(13, 13));
    p.drawLine(QPointF(13, 3), QPointF(3, 13));
}

void drawNew(QPainter &p)
{
    p.setPen(pen(QColor(0x50, 0x50, 0x50), 1));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(2.5, 1.5), QPointF(9.5, 1.5), QPointF(12.5, 4.5),
                             QPointF(12.5, 14.5), QPointF(2.5, 14.5)}));
    p.setPen(pen(QColor(0x10, 0x90, 0x20), 2));
    p.drawLine(QPointF(11.5, 8), QPointF(11.5, 15));         // plus
    p.drawLine(QPointF(8, 11.5), QPointF(15, 11.5));
}

// Every other index still gets a picture: the style's standard icons in turn.
QPixmap standardPixmap(int index, int size)
{
    static constexpr std::array pictures = {
        QStyle::SP_FileIcon, QStyle::SP_DirIcon, QStyle::SP_DirOpenIcon,
        QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogListView,
        QStyle::SP_MessageBoxInformation, QStyle::SP_ArrowUp, QStyle::SP_ArrowDown,
        QStyle::SP_ArrowLeft, QStyle::SP_ArrowRight, QStyle::SP_ComputerIcon,
        QStyle::SP_DriveHDIcon, QStyle::SP_FileDialogContentsView, QStyle::SP_DesktopIcon,
    };
    // Indexes wrap around the 14 entries: 20 % 14 is 6, the up arrow.
    const QStyle::StandardPixmap picture = pictures[size_t(index) % pictures.size()];
    // The lists repeat these pictures many times over, and a style looks
    // each one up in the icon theme: each is looked up once per style and
    // drawn once per size.
    static QPointer<QStyle> cachedStyle;
    static QHash<int, QIcon> icons;
    static QHash<std::pair<int, int>, QPixmap> cache;
    // The QPointer becomes null when the old style is deleted, so a new style at the same address
    // is not mistaken for it.
    if (cachedStyle != QApplication::style()) {
        icons.clear();
        cache.clear();
        cachedStyle = QApplication::style();
    }
    // The key holds the picture and not the index, so indexes 0, 14 and 28 share one pixmap per
    // size.
    const auto cached = cache.constFind({int(picture), size});
    if (cached != cache.constEnd())
        return *cached;
    auto icon = icons.constFind(int(picture));
    if (icon == icons.constEnd())
        icon = icons.insert(int(picture), QApplication::style()->standardIcon(picture));
    QPixmap pixmap = icon->pixmap(size, size);
    // An icon may yield a smaller pixmap than asked for, or none. The result is stretched to the
    // exact square, and a missing picture becomes a transparent one, so the caller gets the
    // requested size either way.
    if (pixmap.isNull() || pixmap.size() != QSize(size, size)) {
        QPixmap sized(size, size);
        sized.fill(Qt::transparent);
        if (!pixmap.isNull()) {
            QPainter painter(&sized);
            painter.drawPixmap(sized.rect(), pixmap);
        }
        pixmap = sized;
    }
    cache.insert({int(picture), size}, pixmap);
    return pixmap;
}

} // namespace

QPixmap draw(int index, int size)
{
    using DrawFn = void (*)(QPainter &);
    DrawFn fn = nullptr;
    switch (index) {
    case Exit: fn = drawExit; break;
    case Save: fn = drawSave; break;
    case Refresh: fn = drawRefresh; break;
    case Cancel: fn = drawCancel; break;
    case Ok: fn = drawOk; break;
    case Edit: fn = drawEdit; break;
    case Delete: fn = drawDelete; break;
    case New: fn = drawNew; break;
    default: return standardPixmap(index, size);
    }
    // The size must be at least 1, because a painter cannot begin on an empty pixmap.
    // ListPictureEngine keeps to this by bounding the side it asks for.
    Glyph glyph(size);
    fn(glyph.p());
    return glyph.take();
}

} // namespace HostImages
