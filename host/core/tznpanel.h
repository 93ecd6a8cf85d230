#pragma once

#include "hostcore_export.h"
#include "platform/ui/tpanel.h"

#include <QPixmap>

// The host's panel with a bitmap background (skinned from "panel.bmp").
class HOSTCORE_EXPORT TZNPanel : public TPanel
{
    Q_OBJECT

public:
    enum class BitmapMode { Tile, Stretch };

    explicit TZNPanel(QWidget *parent = nullptr);
    ~TZNPanel() override;

    QPixmap Bitmap() const { return m_bitmap; }
    void SetBitmap(const QPixmap &bitmap);
    // Loads a bitmap file; throws Exception when it exists but cannot be read.
    void LoadBitmapFromFile(const QString &fileName);

    BitmapMode bitmapMode() const { return m_mode; }
    void setBitmapMode(BitmapMode mode);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_bitmap;
    BitmapMode m_mode = BitmapMode::Tile;
};
