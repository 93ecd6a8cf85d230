/*
 * Offers two host commands for grid views: writing a whole view to a CSV file, and showing the
 * changes of one table that still wait to be sent. registerCommands ties both to entry names, and
 * the entries check the request before they do any work. The export goes from the save dialog
 * through viewToCsv, which builds the complete text in memory, to a single file write. The second
 * command fills a window with two lists, one row per recorded change and one row per receiving
 * site; a failed read of the changes ends the command, while an Exception from the site query only
 * replaces that list by a note.
 */
#include "hostcommands.h"

#include "host/core/hostplugins.h"
#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/core/exception.h"
#include "platform/core/filewrite.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/grid/tcxgriddbdatacontroller.h"
#include "sync/siteconnection.h"
#include "sync/waitingchanges.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <unistd.h>

namespace HostCommands {

namespace {

// A spreadsheet runs a cell that begins with one of =, +, -, @, TAB or CR
// as a formula; a plain number (-12.5) is none.
bool readsAsFormula(const QString &text)
{
    static const QString leads = QStringLiteral("=+-@\t\r");
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    // The pattern wants digits after the sign, so "-5" stays a number while "-5+3" and "-.5" count
    // as formulas. Text led by TAB or CR never matches it and is a formula too.
    return !text.isEmpty() && leads.contains(text.front()) && !number.match(text).hasMatch();
}

// The cell as a spreadsheet shows it and never runs it: a formula behind an
// apostrophe, quoted when it holds a separator, a quote or a line break.
QString csvField(const QString &cell)
{
    // The apostrophe goes in before the quoting, so it ends up inside the quotes: =A1,"x" becomes
    // "'=A1,""x""".
    const QString text = readsAsFormula(cell) ? u'\'' + cell : cell;
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added; the other way round the enclosing
    // quotes would be doubled too.
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// Picks the text of one cell: the check state first, then the edit text if it has line breaks,
// else the display text.
QString cellText(const QAbstractItemModel &model, const QModelIndex &index)
{
    // A cell with a check state is written as 1 or 0, whatever text it has; a partly checked one
    // gives 0.
    const QVariant check = model.data(index, Qt::CheckStateRole);
    if (check.isValid())
        return check.toInt() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
    // The edit text keeps what the display shortens (a memo's line breaks).
    const QVariant edit = model.data(index, Qt::EditRole);
    const QVariant display = model.data(index, Qt::DisplayRole);
    // Only a string with a line feed is taken from the edit role, so numbers and dates keep the
    // format the user sees.
    return edit.typeId() == QMetaType::QString && edit.toString().contains(u'\n') ? edit.toString()
                                                                                  : display.toString();
}

// The logical columns in the order the header shows them, hidden ones left out.
QList<int> shownColumns(const TcxGridBandedTableView &view)
{
    // The header counts by screen position, while the hidden test and the model want logical
    // indexes. Columns the user has moved are therefore exported where they stand on screen.
    const QHeaderView *header = view.horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!view.isColumnHidden(logical))
            columns.append(logical);
    }
    return columns;
}

// Builds one CSV line, ended by CR LF; captions and rows both pass through here, so captions get
// the same formula guard and quoting.
QString joinLine(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &field : fields)
        quoted.append(csvField(field));
    return quoted.join(u',') + QStringLiteral("\r\n");
}

// The longest file name the folder's file system takes, in bytes.
qsizetype nameLimit(const QString &folder)
{
    // pathconf gives -1 when it fails or the folder has no fixed limit; 255 stands in for both.
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : 255;
}

// The name cut to what the file system takes with the suffix, at a whole
// character.
QString withinNameLimit(QString name, const QString &suffix, qsizetype limit)
{
    // The limit is in bytes, so the encoded name is measured again after each cut. With a limit of
    // 255, ".csv" leaves 251 bytes, which hold 83 Chinese characters of three UTF-8 bytes each. A
    // surrogate pair goes as a whole, as half of one is no valid character.
    while (!name.isEmpty() && QFile::encodeName(name + suffix).size() > limit)
        name.chop(name.size() > 1 && name.back().isLowSurrogate() ? 2 : 1);
    return name + suffix;
}

// A file name for the dialog to propose: the view's caption, or "导出",
// without characters that would make it a path, short enough for the home
// folder's file system.
QString proposedFileName(const TcxGridBandedTableView &view)
{
    QString name = view.Caption().trimmed();
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    for (QChar &c : name) {
        if (forbidden.contains(c) || c.unicode() < 32)
            c = u'_';
    }
    // A leading dot would make the file hidden, and a caption of "." or ".." is a folder name, so
    // these take the fallback as an empty caption does.
    if (name.isEmpty() || name.startsWith(u'.'))
        name = QStringLiteral("导出");
    const QDir home = QDir::home();
    return home.filePath(withinNameLimit(name, QStringLiteral(".csv"), nameLimit(home.path())));
}

void exportToFile(const PluginRequest &request, QWidget *parent)
{
    if (!request.view) {
        SendMessageToMain(QStringLiteral("导出到文件需要整个表格：菜单的 code 应为 DATASET"));
        return;
    }
    // The dialog runs its own event loop, in which the view may be destroyed. The guarded pointer
    // then turns null, which is why it is tested after exec and before the export.
    QPointer<TcxGridBandedTableView> view = request.view;
    QFileDialog dialog(parent, QStringLiteral("导出到文件"));
    dialog.setObjectName(QStringLiteral("exportFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("CSV 文件 (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(proposedFileName(*view));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || !view)
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    QString error;
    if (!exportViewToFile(*view, fileName, &error)) {
        ZNMsginfo(error, QStringLiteral("提示"), ZNMsgError);
        return;
    }
    SendMessageToMain(QStringLiteral("已导出 %1 行到 %2").arg(view->model()->rowCount()).arg(fileName));
}

// Translates the operation codes I, U and D regardless of case and surrounding blanks; any other
// code is shown as it is stored.
QString operationText(const QString &operation)
{
    const QString op = operation.trimmed().toUpper();
    if (op == QLatin1String("I"))
        return QStringLiteral("新增");
    if (op == QLatin1String("U"))
        return QStringLiteral("修改");
    if (op == QLatin1String("D"))
        return QStringLiteral("删除");
    return operation;
}

// Lists the recorded changes of the table, newest first, with the id deciding between equal times.
// An exception from the query is left to the caller, which owns the window.
void fillPendingChanges(QTableWidget &table, const QString &tableName)
{
    TZNAdoQuery query;
    query.SetConnection(GConnect_data);
    query.SQL().SetText(QStringLiteral(
        "select operation, keywhere, change_time from sys_change (nolock) where tablename=:tablename "
        "order by change_time desc, id desc"));
    query.Parameters().ParamByName(QStringLiteral("tablename"))->SetValue(tableName);
    query.Open();
    // The rows must exist before the loop, as setItem does not add any.
    table.setRowCount(query.RecordCount());
    int row = 0;
    for (query.First(); !query.Eof(); query.Next(), ++row) {
        const QStringList cells{
            operationText(query.FieldByName(QStringLiteral("operation"))->AsString()),
            query.FieldByName(QStringLiteral("keywhere"))->AsString(),
            query.FieldByName(QStringLiteral("change_time"))->Value().toDateTime().toString(
                QStringLiteral("yyyy-MM-dd hh:mm:ss"))};
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells.at(column));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            // The table takes ownership of the item.
            table.setItem(row, column, item);
        }
    }
}

// The wait cursor while the sites are asked, restored however the scope ends.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // Qt stacks override cursors, so each set needs exactly one restore; a copy would restore a
    // second time.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// What the 待发送 cell says of a site: its count, or why there is none.
QString waitingText(const Sync::WaitingSite &site)
{
    // The order of the tests matters: a refusal is the narrower case and must come before the
    // general test for a held change. A count of 5 with change 12 refused names both numbers,
    // while 5 with nothing held gives just "5".
    if (site.count && site.held && site.held->reason == Sync::HeldReason::Refused) {
        // The error text is filled in last, since a later arg would replace any %1 it happened to
        // contain.
        return QStringLiteral("%1（第 %2 号变更被站点拒绝，其后的变更等待处理：%3）")
            .arg(*site.count)
            .arg(site.held->changeId)
            .arg(site.held->error);
    }
    if (site.count && site.held)
        return QStringLiteral("%1（其中有发布组或表停用期间的变更，下一轮发送）").arg(*site.count);
    if (site.count)
        return QString::number(*site.count);
    // Reached only without a count. The two cases that break share the closing sentence, which
    // carries the site's detail text.
    switch (site.problem) {
    case Sync::WaitingProblem::NoSiteRow:
        return QStringLiteral("未知：站点表 sub_site 中没有此站点");
    case Sync::WaitingProblem::Disabled:
        return QStringLiteral("未知：站点已停用");
    case Sync::WaitingProblem::Unreachable:
    case Sync::WaitingProblem::None:
        break;
    }
    return QStringLiteral("未知：无法读取站点的分发记录（%1）").arg(site.detail);
}

// Where the sites' relative embedded folders are, as the agent reads them:
// beside an embedded headquarters server, else in the working folder.
Sync::WaitingOptions waitingOptions()
{
    Sync::WaitingOptions options;
    const QString folder = Sync::embeddedFolder(GConnect_data->ConnectionString());
    // Without an embedded folder the option keeps its default. A relative folder is resolved
    // against the current directory, an absolute one stays as it is.
    if (!folder.isEmpty())
        options.baseFolder = QDir::current().absoluteFilePath(folder);
    return options;
}

// Fills the list of sites, or hides it and lets the note say why it is missing. An Exception ends
// here, so the list of changes stays usable when the sites can't be read.
void fillWaitingBySite(QTableWidget &table, QLabel &note, const QString &tableName)
{
    QList<Sync::WaitingSite> sites;
    try {
        // The cursor lives only inside the try block, so it is restored before the handler writes
        // the note.
        const WaitCursor cursor;
        sites = Sync::waitingChanges(*GConnect_data->provider(), tableName, waitingOptions());
    } catch (const Exception &e) {
        note.setText(QStringLiteral("无法读取各站点的待发送数：%1").arg(e.Message()));
        table.hide();
        return;
    }
    if (sites.isEmpty()) {
        note.setText(QStringLiteral("没有站点从总部接收此表（未发布、发布组或表已停用，或只向总部上传）"));
        table.hide();
        return;
    }
    note.setText(QStringLiteral("各站点待发送（按站点的分发记录）"));
    table.setRowCount(int(sites.size()));
    for (int row = 0; row < sites.size(); ++row) {
        const Sync::WaitingSite &site = sites.at(row);
        const QStringList cells{site.code, site.name, waitingText(site)};
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells.at(column));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            // A bare count is aligned as a number. A count with an explanation gets a tip, as the
            // text may be cut off, and a missing count is also coloured.
            if (column == 2 && site.count && !site.held)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            else if (column == 2 && site.count)
                item->setToolTip(cells.at(column));
            else if (column == 2) {
                // The reason may be longer than the column: the tip shows all of it.
                item->setForeground(Qt::darkRed);
                item->setToolTip(cells.at(column));
            }
            table.setItem(row, column, item);
        }
    }
}

// Makes an empty list that its parent owns; the callers set the row count once they know it.
QTableWidget *readOnlyList(const QString &name, const QStringList &captions, QWidget *parent)
{
    auto *list = new QTableWidget(0, int(captions.size()), parent);
    list->setObjectName(name);
    list->setHorizontalHeaderLabels(captions);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Each column fits its values; the last one takes what is left.
    list->horizontalHeader()->setStretchLastSection(true);
    list->verticalHeader()->hide();
    list->setWordWrap(false);
    return list;
}

// The width a list needs to show every column at its fitted width.
int fittedWidth(QTableWidget &list)
{
    // This changes the column widths of the list itself, so call it after the rows are filled in;
    // an empty list is fitted to its captions alone.
    list.resizeColumnsToContents();
    // Room for the vertical scroll bar is included whether or not it shows, so its appearance
    // doesn't cover part of the last column.
    int width = 2 * list.frameWidth() + list.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &list);
    for (int column = 0; column < list.columnCount(); ++column)
        width += list.columnWidth(column);
    return width;
}

void pendingChanges(const PluginRequest &request, QWidget *parent)
{
    if (request.kind != PluginRequest::Kind::PopupMenu || request.value.trimmed().isEmpty()) {
        SendMessageToMain(QStringLiteral("查看待发送变更需要表名：菜单的 code 应为表名字段"));
        return;
    }
    showPendingChanges(request.value, parent);
}

} // namespace

// Writes the captions and then every row of the model, not just selected ones, using the same
// column list for both so that values stay under their captions.
QByteArray viewToCsv(const TcxGridBandedTableView &view)
{
    const QAbstractItemModel &model = *view.model();
    const QList<int> columns = shownColumns(view);
    QStringList captions;
    for (const int column : columns)
        captions.append(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    QString text = joinLine(captions);
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList fields;
        for (const int column : columns)
            fields.append(cellText(model, model.index(row, column)));
        text += joinLine(fields);
    }
    // The UTF-8 byte order mark lets spreadsheets recognise the encoding; without it Chinese text
    // may be read in the local code page.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// Turns an Exception from building or writing the text into false plus its message; error may be
// null when the caller doesn't want the text.
bool exportViewToFile(const TcxGridBandedTableView &view, const QString &fileName, QString *error)
{
    try {
        FileWrite::replaceFile(fileName, viewToCsv(view));
    } catch (const Exception &e) {
        if (error)
            *error = e.Message();
        return false;
    }
    return true;
}

// Opens a window that doesn't block the caller. It deletes itself on closing, so the returned
// pointer is valid only until then.
QWidget *showPendingChanges(const QString &table, QWidget *parent)
{
    auto *window = new QDialog(parent, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("pendingChangesWindow"));
    window->setWindowTitle(QStringLiteral("待发送变更 - %1").arg(table));
    auto *splitter = new QSplitter(Qt::Vertical, window);
    auto *sitesPart = new QWidget(splitter);
    auto *note = new QLabel(sitesPart);
    note->setObjectName(QStringLiteral("waitingNote"));
    note->setWordWrap(true);
    auto *sites = readOnlyList(QStringLiteral("waitingBySite"),
                               {QStringLiteral("站点"), QStringLiteral("站点名称"), QStringLiteral("待发送")}, sitesPart);
    auto *sitesLayout = new QVBoxLayout(sitesPart);
    sitesLayout->setContentsMargins(0, 0, 0, 0);
    sitesLayout->addWidget(note);
    sitesLayout->addWidget(sites);
    auto *list = readOnlyList(QStringLiteral("pendingChanges"),
                              {QStringLiteral("操作"), QStringLiteral("主键条件"), QStringLiteral("时间")}, splitter);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(splitter);
    try {
        fillPendingChanges(*list, table);
    } catch (...) {
        // The window has not been shown yet, so no close would ever delete it; deleting it here
        // takes the layouts and lists along.
        delete window;
        throw;
    }
    fillWaitingBySite(*sites, *note, table);
    // As wide as the lists need, within the screen: no column is cut, and
    // none gets the width the others would need.
    const QMargins margins = layout->contentsMargins();
    // Both lists have to be filled by now, as the widths are measured from their contents. The
    // wider one decides, since they share the window's width.
    const int needed = qMax(fittedWidth(*sites), fittedWidth(*list)) + margins.left() + margins.right();
    const QScreen *screen = window->screen();
    // Nine tenths of the usable screen width, so 1728 of 1920 pixels; without a screen 1200 is
    // assumed.
    const int widest = screen ? screen->availableGeometry().width() * 9 / 10 : 1200;
    splitter->setSizes({160, 280});
    // With widest at 1728, a need of 250 gives 320, 900 stays 900 and 2000 gives 1728. The inner
    // qMin keeps the lower bound from passing the upper one on a very narrow screen, as qBound
    // requires.
    window->resize(qBound(qMin(320, widest), needed, widest), 480);
    window->show();
    return window;
}

// Both entries keep parent as a plain pointer, so it must outlive any call made through them.
void registerCommands(QWidget *parent)
{
    const QString library = QString::fromLatin1(kLibrary);
    registerPluginEntry(library, QStringLiteral("ExportToFile"),
                        [parent](const PluginRequest &request) { exportToFile(request, parent); });
    registerPluginEntry(library, QStringLiteral("PendingChanges"),
                        [parent](const PluginRequest &request) { pendingChanges(request, parent); });
}

} // namespace HostCommands
