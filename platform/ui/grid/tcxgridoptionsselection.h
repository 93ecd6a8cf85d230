#pragma once

#include "platform_ui_export.h"

#include <functional>

// How rows and cells are selected in a view.
class PLATFORM_UI_EXPORT TcxGridOptionsSelection final
{
public:
    explicit TcxGridOptionsSelection(std::function<void()> changed = {});

    // On: a single cell is focused and selected; off: whole rows are.
    bool CellSelect() const { return m_cellSelect; }
    void SetCellSelect(bool on);
    // Several rows may be selected at once (Ctrl/Shift with click or arrows).
    bool MultiSelect() const { return m_multiSelect; }
    void SetMultiSelect(bool on);
    bool HideSelection() const { return m_hideSelection; }
    void SetHideSelection(bool on);

private:
    void set(bool &member, bool on);

    std::function<void()> m_changed;
    bool m_cellSelect = true;
    bool m_multiSelect = false;
    bool m_hideSelection = false;
};
