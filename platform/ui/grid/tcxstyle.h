#pragma once

#include "platform_ui_export.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPixmap>

// A style object of the grid toolkit: background colour, text colour, font
// and an optional background bitmap (tiled). Unset parts fall back to the
// control's palette.
class PLATFORM_UI_EXPORT TcxStyle : public QObject
{
    Q_OBJECT

public:
    explicit TcxStyle(QObject *owner = nullptr);

    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    QColor TextColor() const { return m_textColor; }
    void SetTextColor(const QColor &color);
    bool HasFont() const { return m_hasFont; }
    QFont Font() const { return m_font; }
    void SetFont(const QFont &font);
    QPixmap Bitmap() const { return m_bitmap; }
    void SetBitmap(const QPixmap &bitmap);
    // Loads the bitmap from a file; throws Exception when it cannot be read.
    void LoadBitmapFromFile(const QString &fileName);

Q_SIGNALS:
    void changed();

private:
    QColor m_color;
    QColor m_textColor;
    QFont m_font;
    bool m_hasFont = false;
    QPixmap m_bitmap;
};
