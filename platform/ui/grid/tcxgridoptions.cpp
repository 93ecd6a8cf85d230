/*
 * Keeps the switches of three option groups and reports real changes to their owner. Each public
 * setter passes its own member by reference to the private set of its class, which compares,
 * stores and then runs the callback, so the callback already reads the new value.
 */
#include "platform/ui/grid/tcxgridoptionsdata.h"
#include "platform/ui/grid/tcxgridoptionsselection.h"
#include "platform/ui/grid/tcxgridoptionsview.h"

// The three option groups share one pattern: a flag changes, the view is told.

TcxGridOptionsData::TcxGridOptionsData(std::function<void()> changed)
    : m_changed(std::move(changed))
{
}

void TcxGridOptionsData::set(bool &member, bool on)
{
    // With m_inserting at its default of true, SetInserting(true) ends here, while
    // SetInserting(false) goes on to notify.
    if (member == on)
        return;
    member = on;
    if (m_changed)
        m_changed();
}

void TcxGridOptionsData::SetAppending(bool on) { set(m_appending, on); }
void TcxGridOptionsData::SetInserting(bool on) { set(m_inserting, on); }
void TcxGridOptionsData::SetDeleting(bool on) { set(m_deleting, on); }
void TcxGridOptionsData::SetDeletingConfirmation(bool on) { set(m_deletingConfirmation, on); }
void TcxGridOptionsData::SetEditing(bool on) { set(m_editing, on); }

TcxGridOptionsSelection::TcxGridOptionsSelection(std::function<void()> changed)
    : m_changed(std::move(changed))
{
}

// The callback carries no argument, so its receiver cannot tell which flag changed and has to
// reread the ones it uses.
void TcxGridOptionsSelection::set(bool &member, bool on)
{
    if (member == on)
        return;
    member = on;
    if (m_changed)
        m_changed();
}

void TcxGridOptionsSelection::SetCellSelect(bool on) { set(m_cellSelect, on); }
void TcxGridOptionsSelection::SetMultiSelect(bool on) { set(m_multiSelect, on); }
void TcxGridOptionsSelection::SetHideSelection(bool on) { set(m_hideSelection, on); }

TcxGridOptionsView::TcxGridOptionsView(std::function<void()> changed)
    : m_changed(std::move(changed))
{
}

// Changes are not batched: SetHeader(false) and then SetIndicator(true) on a fresh object run the
// callback twice.
void TcxGridOptionsView::set(bool &member, bool on)
{
    if (member == on)
        return;
    member = on;
    if (m_changed)
        m_changed();
}

void TcxGridOptionsView::SetGroupByBox(bool on) { set(m_groupByBox, on); }
void TcxGridOptionsView::SetBandHeaders(bool on) { set(m_bandHeaders, on); }
void TcxGridOptionsView::SetHeader(bool on) { set(m_header, on); }
void TcxGridOptionsView::SetColumnAutoWidth(bool on) { set(m_columnAutoWidth, on); }
void TcxGridOptionsView::SetIndicator(bool on) { set(m_indicator, on); }
void TcxGridOptionsView::SetGridLines(bool on) { set(m_gridLines, on); }
