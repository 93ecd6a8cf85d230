#pragma once

#include <QList>
#include <QString>

#include <functional>

class RawDb;
class TADOConnection;
struct CatalogueSize;

// One line of the benchmark's table: a cost beside its floor.
struct Figure
{
    QString name;
    double ms = 0;
    double floorMs = 0;
    QString goal;
    QString floorName; // what the floor is, printed under the line
};

// Best of `runs` timings of work, in milliseconds; setup runs untimed
// before each.
double bestOf(int runs, const std::function<void()> &setup, const std::function<void()> &work);
double elapsedMs(const std::function<void()> &work);

// Capture triggers: bulk statements and one-row transactions, on a table
// with a trigger, the same table without one, and the change rows written
// straight through the C API.
QList<Figure> captureFigures(TADOConnection &data, const RawDb &raw, const CatalogueSize &size, int runs);

// The window: opens, focus change, table picker, the save of the group
// of real tables, peak memory.
struct WindowFigures
{
    QList<Figure> figures;
    double firstOpenMs = 0;
    double reopenMs = 0;
    double peakMemoryMb = 0;
};
// firstOpenMs: the first open of the window in a process of its own.
WindowFigures windowFigures(const QString &folder, const CatalogueSize &size, int runs, double firstOpenMs);
// The first open of the window in this process, from the host's frame,
// on the host's current catalogue.
double firstOpenInThisProcessMs();
// Open of the window on the host's current catalogue, best of runs.
double reopenMs(int runs);
// A focus change in the group grid of a window opened on the host's
// current catalogue, best of runs.
double focusChangeMs(int runs);
