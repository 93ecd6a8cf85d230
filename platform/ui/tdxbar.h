#pragma once

#include "platform_ui_export.h"

#include <QList>
#include <QPointer>
#include <QToolBar>

class TdxBarButton;
class TdxBarManager;
class QWidgetAction;

enum class TdxBarDockingStyle { dsNone, dsLeft, dsTop, dsRight, dsBottom };

// One toolbar. Items are buttons (QActions); a right-aligned item is pushed
// to the right end of the bar (after an expanding spacer). Items are also
// added to the form that holds the bar, so their shortcuts work anywhere in
// that form. Placed in a layout (a promoted widget in a .ui file) or created
// in code.
class PLATFORM_UI_EXPORT TdxBar : public QToolBar
{
    Q_OBJECT

public:
    explicit TdxBar(QWidget *parent = nullptr);
    ~TdxBar() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &caption);
    QString Name() const { return objectName(); }

    TdxBarManager *BarManager() const;
    void SetBarManager(TdxBarManager *manager);

    TdxBarDockingStyle DockingStyle() const { return m_docking; }
    void SetDockingStyle(TdxBarDockingStyle style) { m_docking = style; }
    bool UseRestSpace() const { return m_useRestSpace; }
    void SetUseRestSpace(bool on) { m_useRestSpace = on; }

    void AddItem(TdxBarButton *item);
    void RemoveItem(TdxBarButton *item);
    int ItemCount() const { return int(m_items.size()); }
    TdxBarButton *Items(int index) const;

    // Called by a button when its alignment or paint style changes.
    void relayoutItem(TdxBarButton *item);

private:
    void placeItem(TdxBarButton *item);
    void styleItemWidget(TdxBarButton *item);

    QPointer<TdxBarManager> m_manager;
    QList<QPointer<TdxBarButton>> m_items;
    QWidgetAction *m_spacer = nullptr;
    TdxBarDockingStyle m_docking = TdxBarDockingStyle::dsTop;
    bool m_useRestSpace = true;
};
