#pragma once

#include "platform_ui_export.h"

#include <QByteArray>
#include <QPointer>
#include <QVariant>

class TDataSet;
class TDataSource;
class TcxGridBandedTableView;

// The data side of a view: its data source, grid mode, the records (rows of
// the data set, 0-based record indexes) and the selected records.
class PLATFORM_UI_EXPORT TcxGridDBDataController final
{
public:
    explicit TcxGridDBDataController(TcxGridBandedTableView *view);

    TDataSource *DataSource() const;
    void SetDataSource(TDataSource *source);
    TDataSet *DataSet() const;                        // the source's data set, or nullptr

    // Grid mode: rows are fetched as they are shown and selected rows are
    // known by bookmarks. Rows are always read on demand here; the switch is
    // kept for the windows that set it.
    bool GridMode() const { return m_gridMode; }
    void SetGridMode(bool on) { m_gridMode = on; }

    int RecordCount() const;
    int FocusedRecordIndex() const;                  // -1 without a focused row
    void SetFocusedRecordIndex(int recordIndex);     // moves the data set's cursor
    QVariant Values(int recordIndex, int columnIndex) const;

    // The selected rows in view order (top to bottom).
    int GetSelectedCount() const;
    int GetSelectedRowIndex(int i) const;
    // Bookmark of the i-th selected row, for TDataSet::GotoBookmark.
    QByteArray GetSelectedBookmark(int i) const;

    // Leaves the editing of the focused row the standard way (posts a
    // modified row, cancels an unmodified one); errors propagate.
    void Post();
    void Cancel();

private:
    TcxGridBandedTableView *m_view;
    QPointer<TDataSource> m_dataSource;
    bool m_gridMode = false;
};
