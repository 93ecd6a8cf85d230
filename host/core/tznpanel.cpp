/*
 * Paints a pixmap, tiled or stretched, beneath what TPanel draws; a changed picture or mode
 * schedules a repaint.
 */
#include "tznpanel.h"

#include "platform/core/exception.h"

#include <QFileInfo>
#include <QPainter>

TZNPanel::TZNPanel(QWidget *parent)
    : TPanel(parent)
{
}

TZNPanel::~TZNPanel() = default;

void TZNPanel::SetBitmap(const QPixmap &bitmap)
{
    m_bitmap = bitmap;
    update();
}

void TZNPanel::LoadBitmapFromFile(const QString &fileName)
{
    QPixmap bitmap;
    // A failed load throws before SetBitmap, so the panel keeps its old picture.
    if (!bitmap.load(fileName))
        throw Exception(QStringLiteral("无法读取位图文件“%1”").arg(QFileInfo(fileName).fileName()));
    SetBitmap(bitmap);
}

void TZNPanel::setBitmapMode(BitmapMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    update();
}

void TZNPanel::paintEvent(QPaintEvent *event)
{
    if (!m_bitmap.isNull()) {
        QPainter painter(this);
        if (m_mode == BitmapMode::Stretch)
            painter.drawPixmap(rect(), m_bitmap);
        else
            painter.drawTiledPixmap(rect(), m_bitmap);
    }
    // Runs after the block has closed its painter, and last, so that the base panel draws over the
    // bitmap.
    TPanel::paintEvent(event);
}
