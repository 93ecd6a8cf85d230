#pragma once

#include "platform_ui_export.h"

#include <QMap>
#include <QPointer>

#include <functional>

class TcxStyle;

// The numbered style slots of a banded table view. A slot holds a style
// object or is empty. The slots this view draws: Background (0), Content
// (1), GroupByBox (9), Header (15); the others are kept but not drawn.
class PLATFORM_UI_EXPORT TcxGridBandedTableViewStyles final
{
public:
    enum Slot { vsBackground = 0, vsContent = 1, vsGroupByBox = 9, vsHeader = 15 };

    explicit TcxGridBandedTableViewStyles(std::function<void()> changed = {});
    ~TcxGridBandedTableViewStyles();

    TcxStyle *GetStyle(int slot) const;           // nullptr for an empty slot
    void SetStyle(int slot, TcxStyle *style);     // not owned; nullptr empties the slot

    TcxStyle *Background() const { return GetStyle(vsBackground); }
    void SetBackground(TcxStyle *style) { SetStyle(vsBackground, style); }
    TcxStyle *Content() const { return GetStyle(vsContent); }
    void SetContent(TcxStyle *style) { SetStyle(vsContent, style); }
    TcxStyle *GroupByBox() const { return GetStyle(vsGroupByBox); }
    void SetGroupByBox(TcxStyle *style) { SetStyle(vsGroupByBox, style); }
    TcxStyle *Header() const { return GetStyle(vsHeader); }
    void SetHeader(TcxStyle *style) { SetStyle(vsHeader, style); }

private:
    std::function<void()> m_changed;
    QMap<int, QPointer<TcxStyle>> m_slots;
    QMap<int, QMetaObject::Connection> m_connections;
};
