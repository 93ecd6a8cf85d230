#pragma once

#include "platform_ui_export.h"

#include <QAction>
#include <QList>
#include <QPointer>
#include <functional>

class TdxBar;
class TdxBarManager;

enum class TdxBarItemAlign { iaLeft, iaCenter, iaRight };
enum class TdxBarPaintStyle { psStandard, psCaption, psCaptionInMenu, psCaptionGlyph };

// A toolbar button: a QAction shown on TdxBar toolbars. Its owner (QObject
// parent) is the form, so it is one of the form's components under its name.
// The icon comes from the bar manager's Images by ImageIndex. OnClick runs
// through Application->Guard. The accessible name of its tool button is the
// caption.
class PLATFORM_UI_EXPORT TdxBarButton : public QAction
{
    Q_OBJECT

public:
    explicit TdxBarButton(QObject *owner = nullptr);
    ~TdxBarButton() override;

    QString Name() const { return objectName(); }
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);
    // An empty sequence removes the shortcut.
    QKeySequence ShortCut() const { return shortcut(); }
    void SetShortCut(const QKeySequence &shortcut) { setShortcut(shortcut); }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }
    bool Visible() const { return isVisible(); }
    void SetVisible(bool visible) { setVisible(visible); }
    TdxBarItemAlign Align() const { return m_align; }
    void SetAlign(TdxBarItemAlign align);
    TdxBarPaintStyle PaintStyle() const { return m_paintStyle; }
    void SetPaintStyle(TdxBarPaintStyle style);

    TdxBarManager *BarManager() const;
    void SetBarManager(TdxBarManager *manager);
    // The bars this button stands on.
    QList<TdxBar *> bars() const;

    // Runs OnClick when the button is enabled, as a user click does.
    void Click();
    std::function<void(QObject *sender)> OnClick;

    // Re-reads the icon from the manager's image list.
    virtual void updateIcon();

    // Used by TdxBar.
    void attachBar(TdxBar *bar);
    void detachBar(TdxBar *bar);

protected:
    virtual QIcon iconFromManager() const;

private:
    void relayout();

    QString m_caption;
    QString m_hint;
    int m_imageIndex = -1;
    TdxBarItemAlign m_align = TdxBarItemAlign::iaLeft;
    TdxBarPaintStyle m_paintStyle = TdxBarPaintStyle::psStandard;
    QPointer<TdxBarManager> m_manager;
    QMetaObject::Connection m_imagesLink;
    QList<QPointer<TdxBar>> m_bars;
};
