/*
 * Fills a style's colours, font and bitmap, emitting changed after each assignment even if the
 * value is the same.
 */
#include "platform/ui/grid/tcxstyle.h"

#include "platform/core/exception.h"

#include <QImageReader>

TcxStyle::TcxStyle(QObject *owner)
    : QObject(owner)
{
}

void TcxStyle::SetColor(const QColor &color)
{
    m_color = color;
    Q_EMIT changed();
}

void TcxStyle::SetTextColor(const QColor &color)
{
    m_textColor = color;
    Q_EMIT changed();
}

void TcxStyle::SetFont(const QFont &font)
{
    m_font = font;
    // A default QFont looks like one set on purpose, so this flag tells them apart.
    m_hasFont = true;
    Q_EMIT changed();
}

void TcxStyle::SetBitmap(const QPixmap &bitmap)
{
    m_bitmap = bitmap;
    Q_EMIT changed();
}

void TcxStyle::LoadBitmapFromFile(const QString &fileName)
{
    QImageReader reader(fileName);
    const QImage image = reader.read();
    // Throwing before SetBitmap keeps the previous bitmap.
    if (image.isNull())
        throw Exception(QStringLiteral("Bitmap image is not valid: ") + fileName);
    SetBitmap(QPixmap::fromImage(image));
}
