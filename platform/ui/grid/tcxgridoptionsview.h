#pragma once

#include "platform_ui_export.h"

#include <functional>

// What a view shows around its cells.
class PLATFORM_UI_EXPORT TcxGridOptionsView final
{
public:
    explicit TcxGridOptionsView(std::function<void()> changed = {});

    bool GroupByBox() const { return m_groupByBox; }       // the strip above the headers
    void SetGroupByBox(bool on);
    bool BandHeaders() const { return m_bandHeaders; }     // the band caption row
    void SetBandHeaders(bool on);
    bool Header() const { return m_header; }               // the column header row
    void SetHeader(bool on);
    bool ColumnAutoWidth() const { return m_columnAutoWidth; } // columns fill the width
    void SetColumnAutoWidth(bool on);
    bool Indicator() const { return m_indicator; }         // the row indicator column
    void SetIndicator(bool on);
    bool GridLines() const { return m_gridLines; }
    void SetGridLines(bool on);

private:
    void set(bool &member, bool on);

    std::function<void()> m_changed;
    bool m_groupByBox = true;
    bool m_bandHeaders = true;
    bool m_header = true;
    bool m_columnAutoWidth = false;
    bool m_indicator = false;
    bool m_gridLines = true;
};
