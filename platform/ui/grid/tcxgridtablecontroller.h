#pragma once

#include "platform_ui_export.h"

#include <QList>

class TcxGridBandedTableView;
class TcxGridDBBandedColumn;

// The user-side state of a view: focus and selection.
class PLATFORM_UI_EXPORT TcxGridTableController final
{
public:
    explicit TcxGridTableController(TcxGridBandedTableView *view);

    int FocusedRecordIndex() const;                  // -1 without a focused row
    void SetFocusedRecordIndex(int recordIndex);
    int FocusedRowIndex() const { return FocusedRecordIndex(); }
    TcxGridDBBandedColumn *FocusedColumn() const;
    void SetFocusedColumn(TcxGridDBBandedColumn *column);

    // Selected rows, in view order (top to bottom), whatever the order in
    // which they were selected.
    int SelectedRowCount() const;
    int SelectedRecordCount() const { return SelectedRowCount(); }
    int SelectedRecords(int i) const;                // record index of the i-th selected row
    QList<int> SelectedRecordIndexes() const;
    void ClearSelection();
    void SelectAll();

    bool IsEditing() const;                          // an in-place editor is open
    void HideEdit(bool accept);                     // closes it, committing when accept

private:
    TcxGridBandedTableView *m_view;
};
