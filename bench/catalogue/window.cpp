// The window's figures. Each is timed from the user's action to the end of
// the events it posts (the paint included); each floor runs the statements
// the server's trace shows for that action through the C API on the same
// files: the window's loads for an open and a focus change, the picker's
// query, and for a save what SQLite needs to do the same work (per table:
// its existence, its columns, its other group, its three triggers dropped
// and created again; the group's rows checked; the lists reloaded).
#include "figures.h"

#include "catalogue.h"
#include "rawdb.h"

#include "framework/uMBase.h"
#include "host/app/hostmainwindow.h"
#include "host/core/hostservices.h"
#include "host/core/tznadoquery.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tadoquery.h"
#include "platform/data/tfield.h"
#include "platform/ui/grid/tcxgriddbbandedtableview.h"
#include "platform/ui/tdxbarbutton.h"
#include "replication/Uhq_copy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <sys/resource.h>

#include <memory>

namespace {

using Window = std::unique_ptr<TFrmhq_copy>;

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

Window openWindow()
{
    Window window(TFrmMBase::Create<TFrmhq_copy>(nullptr));
    window->Show();
    settle();
    return window;
}

TADOQuery *dataSet(TFrmhq_copy *window, const char *name)
{
    return window->findChild<TADOQuery *>(QString::fromLatin1(name));
}

void click(TFrmhq_copy *window, const char *name)
{
    qobject_cast<TdxBarButton *>(window->FindComponent(QString::fromLatin1(name)))->Click();
    settle();
}

// The window's first group and the first site of its site list.
struct FirstRows
{
    QString group;
    QString site;
};

FirstRows firstRows()
{
    TZNAdoQuery groups;
    groups.SetConnection(GConnect_data);
    groups.SQL().Add(QStringLiteral("select * from pub_group(nolock) where 1=1"));
    groups.Open();
    TZNAdoQuery sites;
    sites.SetConnection(GConnect_data);
    sites.SQL().Add(QStringLiteral("select distinct bm_code from sub_bm(nolock)  "));
    sites.Open();
    return {groups.FieldByName(QStringLiteral("group_no"))->AsString(),
            sites.FieldByName(QStringLiteral("bm_code"))->AsString()};
}

// The statements the window runs when it opens, as it sends them.
struct Load
{
    bool system;
    const char *sql;
    const char *parameter; // bound to the first group or site, or none
};

const Load kOpenLoads[] = {
    {false, "select * from pub_group(nolock) where 1=1", nullptr},
    {false, "select distinct bm_code from sub_bm(nolock)  ", nullptr},
    {false, "select * from pub_group(nolock)   ", nullptr},
    {false, "select * from pub_table where group_no=:group_no", "group_no"},
    {false, "select a.group_no,a.group_name from pub_group a inner join sub_bm b on a.group_no=b.group_no "
            "where b.bm_code=:bm_code", "bm_code"},
    {false, "select * from sub_bm where group_no=:group_no", "group_no"},
    {false, "select strvalue from sys_config(nolock)  where syscode='zndata'", nullptr},
    {true, "select * from shortcut ", nullptr},
};

QString parameterValue(const Load &load, const FirstRows &first)
{
    return qstrcmp(load.parameter, "bm_code") == 0 ? first.site : first.group;
}

// The SQL part of an open: the window's loads through the data layer.
void openQueries(const FirstRows &first)
{
    for (const Load &load : kOpenLoads) {
        TZNAdoQuery query;
        query.SetConnection(load.system ? GConnect_SYS : GConnect_data);
        query.SQL().Add(QString::fromLatin1(load.sql));
        if (load.parameter)
            query.Parameters().ParamByName(QString::fromLatin1(load.parameter))->SetValue(parameterValue(load, first));
        query.Open();
    }
}

// The same statements straight from SQLite (hints and markers as the
// server's trace shows them).
void openFloor(const RawDb &raw, const RawDb &sys, const FirstRows &first)
{
    for (const Load &load : kOpenLoads) {
        QString sql = QString::fromLatin1(load.sql).replace(QLatin1String("(nolock)"), QString());
        QVariantList params;
        if (load.parameter) {
            sql.replace(u':' + QString::fromLatin1(load.parameter), QStringLiteral("?"));
            params << parameterValue(load, first);
        }
        (load.system ? sys : raw).query(sql, params);
    }
}

// A focus change in the group grid: Down and Up in turn, so that a
// two-group catalogue moves as often as the full one.
double focusChangeMs(TFrmhq_copy *window, int runs)
{
    auto *grid = window->findChild<TcxGridDBBandedTableView *>(QStringLiteral("gtv_pub_group"));
    grid->setFocus();
    dataSet(window, "zny_pub_group")->First();
    settle();
    int moves = 0;
    return bestOf(runs, {}, [&] {
        QTest::keyClick(grid, moves++ % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
        settle();
    });
}

QList<Figure> focusFigures(TFrmhq_copy *window, const RawDb &raw, int runs)
{
    const double ms = focusChangeMs(window, runs);
    const QString group = dataSet(window, "zny_pub_group")->FieldByName(QStringLiteral("group_no"))->AsString();
    const QString sql = QStringLiteral("select * from pub_table where group_no=?");
    const double floor = bestOf(runs, {}, [&] { raw.query(sql, {group}); });
    const double sqlMs = bestOf(runs, {}, [&] {
        TZNAdoQuery tables;
        tables.SetConnection(GConnect_data);
        tables.SQL().Add(QStringLiteral("select * from pub_table where group_no=:group_no"));
        tables.Parameters().ParamByName(QStringLiteral("group_no"))->SetValue(group);
        tables.Open();
    });
    return {{QStringLiteral("focus change in the group grid (Down)"), ms, floor, QStringLiteral("-"),
             QStringLiteral("the tables of the new group")},
            {QStringLiteral("  its SQL part: the table list's load"), sqlMs, floor, QStringLiteral("1.5"),
             QStringLiteral("the same load straight from SQLite")}};
}

// Opens the table picker and closes it as soon as it is up.
double pickerOpenMs(TFrmhq_copy *window)
{
    QElapsedTimer timer;
    double shown = 0;
    std::function<void()> closeWhenUp = [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            QTimer::singleShot(0, closeWhenUp);
            return;
        }
        QCoreApplication::sendPostedEvents();
        shown = double(timer.nsecsElapsed()) / 1e6;
        modal->close();
    };
    QTimer::singleShot(0, closeWhenUp);
    timer.start();
    window->gtv_pub_tabletablenamePropertiesButtonClick(nullptr, 0);
    return shown;
}

Figure pickerFigure(TFrmhq_copy *window, const RawDb &sys, int runs)
{
    double ms = 1e300;
    for (int r = 0; r < runs; ++r)
        ms = std::min(ms, pickerOpenMs(window));
    const double floor = bestOf(runs, {}, [&] {
        sys.query(QStringLiteral("select a.tablename,a.ctablename,a.description from table_head a where 1=1 and "
                                 "tablename not in (select tablename from zndata.pub_table)"));
    });
    return {QStringLiteral("table picker open"), ms, floor, QStringLiteral("1.5"), QStringLiteral("its query")};
}

struct TriggerText
{
    QString name;
    QString sql;
};

QList<TriggerText> groupTriggers(const RawDb &raw, int tables)
{
    QList<TriggerText> triggers;
    for (int i = 0; i < tables; ++i) {
        RawStatement stmt(raw, "select name, sql from sqlite_master where type='trigger' and tbl_name=? order by name");
        stmt.bind(1, groupTableName(i));
        while (sqlite3_step(stmt.handle()) == SQLITE_ROW) {
            triggers.append({QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt.handle(), 0))),
                             QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt.handle(), 1)))});
        }
    }
    return triggers;
}

void saveFloor(const RawDb &raw, const QString &group, const QList<TriggerText> &triggers, int tables)
{
    raw.exec("BEGIN IMMEDIATE");
    for (int i = 0; i < tables; ++i) {
        const QString table = groupTableName(i);
        raw.query(QStringLiteral("select name from sqlite_master where type='table' and name=?"), {table});
        raw.query(QStringLiteral("select name, type from pragma_table_info(?)"), {table});
        for (int t = 3 * i; t < 3 * i + 3 && t < triggers.size(); ++t)
            raw.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(triggers.at(t).name));
        for (int t = 3 * i; t < 3 * i + 3 && t < triggers.size(); ++t)
            raw.exec(triggers.at(t).sql);
        raw.query(QStringLiteral("select group_no from pub_table where tablename=? and group_no<>?"), {table, group});
    }
    raw.query(QStringLiteral("select * from pub_group where group_no=?"), {group});
    raw.query(QStringLiteral("select * from pub_table where group_no=?"), {group});
    raw.exec("COMMIT");
    raw.query(QStringLiteral("select * from pub_group where 1=1"));
    raw.query(QStringLiteral("select distinct bm_code from sub_bm"));
    raw.query(QStringLiteral("select group_no,group_name from pub_group"));
    raw.query(QStringLiteral("select * from pub_table where group_no=?"), {group});
}

Figure saveFigure(TFrmhq_copy *window, const RawDb &raw, const CatalogueSize &size, int runs)
{
    TADOQuery *groups = dataSet(window, "zny_pub_group");
    const QString group = savedGroupNo(size);
    auto save = [&] {
        groups->Locate(QStringLiteral("group_no"), group);
        settle();
        click(window, "btnEdit");
        click(window, "btnSave");
    };
    // The first save of the group creates its triggers; every later one
    // drops and creates them again, as the floor does. Only those count.
    save();
    const double ms = bestOf(runs, {}, save);
    const QList<TriggerText> triggers = groupTriggers(raw, size.groupTables);
    const double floor = bestOf(runs, {}, [&] { saveFloor(raw, group, triggers, size.groupTables); });
    return {QStringLiteral("save of the %1-table group").arg(size.groupTables), ms, floor, QStringLiteral("1.5"),
            QStringLiteral("the same work straight on SQLite")};
}

double peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

double bestOf(int runs, const std::function<void()> &setup, const std::function<void()> &work)
{
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        if (setup)
            setup();
        best = std::min(best, elapsedMs(work));
    }
    return best;
}

double elapsedMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Each open is timed without the close of the window before it.
double reopenMs(int runs)
{
    Window window;
    return bestOf(runs, [&] {
        window.reset();
        settle();
    }, [&] { window = openWindow(); });
}

double focusChangeMs(int runs)
{
    Window window = openWindow();
    return focusChangeMs(window.get(), runs);
}

// A person opens the window from the host's frame, so the frame is up by
// then, and the process has loaded its fonts and its style for it.
double firstOpenInThisProcessMs()
{
    HostMainWindow frame;
    frame.show();
    settle();
    Window window;
    return elapsedMs([&] { window = openWindow(); });
}

WindowFigures windowFigures(const QString &folder, const CatalogueSize &size, int runs, double firstOpenMs)
{
    WindowFigures result;
    RawDb raw(folder, QStringLiteral("zndata"), {QStringLiteral("znsys")});
    RawDb sys(folder, QStringLiteral("znsys"), {QStringLiteral("zndata")});
    result.firstOpenMs = firstOpenMs;
    result.reopenMs = reopenMs(runs);
    const FirstRows first = firstRows();
    const double openFloorMs = bestOf(runs, {}, [&] { openFloor(raw, sys, first); });
    const double openSqlMs = bestOf(runs, {}, [&] { openQueries(first); });
    result.figures.append({QStringLiteral("window open, reopened"), result.reopenMs, openFloorMs, QStringLiteral("-"),
                           QStringLiteral("the window's loads straight from SQLite")});
    result.figures.append({QStringLiteral("  its SQL part: the loads through the data layer"), openSqlMs, openFloorMs,
                           QStringLiteral("1.2"), QStringLiteral("the same loads straight from SQLite")});
    result.figures.append({QStringLiteral("window open, first in the process"), result.firstOpenMs, result.reopenMs,
                           QStringLiteral("2.0"), QStringLiteral("a reopen")});
    Window window = openWindow();
    result.figures.append(focusFigures(window.get(), raw, runs));
    result.figures.append(pickerFigure(window.get(), sys, runs));
    result.figures.append(saveFigure(window.get(), raw, size, runs));
    result.peakMemoryMb = peakMemoryMb();
    return result;
}
