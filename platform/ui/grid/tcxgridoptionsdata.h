#pragma once

#include "platform_ui_export.h"

#include <functional>

// What the user may do to the rows of a view (the toolkit's defaults).
class PLATFORM_UI_EXPORT TcxGridOptionsData final
{
public:
    explicit TcxGridOptionsData(std::function<void()> changed = {});

    bool Appending() const { return m_appending; }     // down-arrow past the last row appends
    void SetAppending(bool on);
    bool Inserting() const { return m_inserting; }     // Insert key inserts before the focused row
    void SetInserting(bool on);
    bool Deleting() const { return m_deleting; }       // Delete / Ctrl+Delete deletes the row
    void SetDeleting(bool on);
    bool DeletingConfirmation() const { return m_deletingConfirmation; }
    void SetDeletingConfirmation(bool on);
    bool Editing() const { return m_editing; }         // cells can be edited
    void SetEditing(bool on);

private:
    void set(bool &member, bool on);

    std::function<void()> m_changed;
    bool m_appending = false;
    bool m_inserting = true;
    bool m_deleting = true;
    bool m_deletingConfirmation = true;
    bool m_editing = true;
};
