#pragma once

#include <QString>

class QWidget;
class TcxGridBandedTableView;

// The context-menu commands built into the host, reached with the library
// name "hqhost" from the popupmenu table:
//   ExportToFile   (code DATASET): the grid view's visible columns and rows
//                  to a CSV file chosen in a save dialog;
//   PendingChanges (code tablename): a read-only window listing the rows
//                  that the change table holds for the table, newest first,
//                  under the count of them that waits for each site that
//                  headquarters delivers the table to.
namespace HostCommands {

inline constexpr char kLibrary[] = "hqhost";

// Registers the commands with the host's plug-in registry; their windows
// and dialogs get parent as parent.
void registerCommands(QWidget *parent);

// The view's visible columns (in the order they are shown, with their
// captions) and its rows (in view order) as CSV: UTF-8 with a byte order
// mark, CRLF line ends, fields quoted as RFC 4180 asks. Check-box cells are
// 1 or 0, memo cells keep their line breaks.
QByteArray viewToCsv(const TcxGridBandedTableView &view);

// Writes the view's CSV to fileName as a whole; false with a message that
// names the file and the reason in error when it cannot be written to the
// end (an existing file then stays as it was).
bool exportViewToFile(const TcxGridBandedTableView &view, const QString &fileName, QString *error);

// Opens the window of the change table's rows for table. The sites are
// asked for their records while it opens (one that cannot be read says why).
QWidget *showPendingChanges(const QString &table, QWidget *parent);

} // namespace HostCommands
