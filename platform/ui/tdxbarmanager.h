#pragma once

#include "platform_ui_export.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>

class TdxBar;
class TImageList;

enum class TdxBarManagerStyle { bmsStandard, bmsEnhanced, bmsFlat, bmsOffice11, bmsXP };

// Owns a window's toolbars and gives their buttons images: a button's
// ImageIndex counts in Images (small) or LargeImages (large buttons). The
// image lists are borrowed, never freed by the manager. Created in code with
// the form as owner.
class PLATFORM_UI_EXPORT TdxBarManager : public QObject
{
    Q_OBJECT

public:
    explicit TdxBarManager(QObject *owner = nullptr);
    ~TdxBarManager() override;

    TImageList *Images() const;
    void SetImages(TImageList *images);
    TImageList *LargeImages() const;
    void SetLargeImages(TImageList *images);

    TdxBarManagerStyle Style() const { return m_style; }
    void SetStyle(TdxBarManagerStyle style) { m_style = style; }
    bool UseSystemFont() const { return m_useSystemFont; }
    void SetUseSystemFont(bool on) { m_useSystemFont = on; }
    QStringList Categories() const { return m_categories; }
    void SetCategories(const QStringList &categories) { m_categories = categories; }

    // Toolbars in the order they were added.
    int BarCount() const { return int(m_bars.size()); }
    TdxBar *Bars(int index) const;
    QList<TdxBar *> bars() const;
    // Called by TdxBar::SetBarManager.
    void addBar(TdxBar *bar);
    void removeBar(TdxBar *bar);

Q_SIGNALS:
    // The image lists were replaced or their icons changed.
    void imagesChanged();

private:
    void watch(TImageList *list);

    QPointer<TImageList> m_images;
    QPointer<TImageList> m_largeImages;
    TdxBarManagerStyle m_style = TdxBarManagerStyle::bmsOffice11;
    bool m_useSystemFont = true;
    QStringList m_categories{QStringLiteral("Default")};
    QList<QPointer<TdxBar>> m_bars;
};
