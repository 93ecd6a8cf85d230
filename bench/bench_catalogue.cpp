// Catalogue benchmark: the replication window and the capture triggers on
// a large chain's catalogue (2,000 groups, 40,000 published tables, 10,000
// subscriptions, 20,000 dictionary tables, a group of 500 real tables at
// --scale 1), each figure beside its floor on plain SQLite from the same
// run, best of --runs (5).
//
//   bench_catalogue [--scale 0.1|1] [--runs n] [--skip-capture] [--skip-window] [--keep folder]
//   bench_catalogue --first-open <folder>   (one first open, printed: the benchmark runs itself so)
#include "catalogue/catalogue.h"
#include "catalogue/figures.h"
#include "catalogue/rawdb.h"

#include "db/demoserver.h"
#include "host/core/hostservices.h"
#include "platform/data/tadoconnection.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString dataConnection(const QString &folder)
{
    return QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=zndata").arg(folder);
}

// Points the host services of this process at the server in the folder; GConnect_data is used only
// after this call. compareWithTwoGroups calls it repeatedly to move one process back and forth
// between two servers.
void startHost(const QString &folder)
{
    initHostServices(dataConnection(folder),
                     QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=znsys").arg(folder),
                     QStringLiteral("admin"));
    // The recorder ignores its arguments and answers 1 to each message it is given, so a benchmark
    // run does not depend on what a message says.
    setMessageRecorder([](const QString &, const QString &, int) { return 1; });
}

// The ratio is the measured time over the floor's, so 12 ms over a floor of 10 ms prints 1.20. The
// goal is text printed beside it: nothing compares the two, and a missed goal does not change the
// exit code.
void print(const Figure &f)
{
    std::printf("%-46s %10.1f %10.1f %8.2f %6s\n", qPrintable(f.name), f.ms, f.floorMs, f.ms / f.floorMs, qPrintable(f.goal));
    if (!f.floorName.isEmpty())
        std::printf("    floor: %s\n", qPrintable(f.floorName));
}

// The open and the focus change on the full catalogue against the same on
// a two-group one, in turn, so that both are measured in the same state of
// the process.
QList<Figure> compareWithTwoGroups(const QString &full, const CatalogueSize &size, int runs)
{
    // Declared before any host is started on it, and removed with its contents only when the
    // function returns, after the shutdown below.
    QTemporaryDir small;
    DemoServer::create(small.path());
    startHost(small.path());
    generateTwoGroupCatalogue(*GConnect_data, size);
    // Larger than any real timing, so the first run replaces it in std::min.
    double fullMs = 1e300;
    double smallMs = 1e300;
    double fullFocusMs = 1e300;
    double smallFocusMs = 1e300;
    for (int r = 0; r < runs; ++r) {
        // Both servers are visited within each round, so a slow spell of the machine falls on both
        // sides of the ratio instead of on one.
        startHost(full);
        fullMs = std::min(fullMs, reopenMs(4));
        fullFocusMs = std::min(fullFocusMs, focusChangeMs(4));
        startHost(small.path());
        smallMs = std::min(smallMs, reopenMs(4));
        smallFocusMs = std::min(smallFocusMs, focusChangeMs(4));
    }
    shutdownHostServices();
    // main picks these by position: the open must stay first and the focus change second.
    return {{QStringLiteral("window open, full against two-group catalogue"), fullMs, smallMs, QStringLiteral("1.3"),
             QStringLiteral("the open on a two-group catalogue, in turn with it")},
            {QStringLiteral("focus change, full against two-group catalogue"), fullFocusMs, smallFocusMs,
             QStringLiteral("1.5"), QStringLiteral("the focus change on a two-group catalogue, in turn with it")}};
}

// The first open happens once in a process: each is timed in a process of
// its own, started on the generated server, and the best counts.
double firstOpenInFreshProcessesMs(const QString &folder, int runs)
{
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        QProcess child;
        // Errors of the child go straight to this process's stderr, which leaves its stdout
        // holding nothing but the number parsed below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The same executable takes the --first-open branch of main, which prints one number and
        // returns before it would generate a server.
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-open"), folder});
        // -1 waits without a time limit; the default would give up after 30 seconds.
        child.waitForFinished(-1);
        bool ok = false;
        const double ms = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble(&ok);
        // A child that never started leaves empty output, which fails the number conversion; a
        // crash or a nonzero exit code is caught even if a number was printed first.
        if (!ok || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "the first open in a process of its own failed\n");
            std::exit(1);
        }
        best = std::min(best, ms);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // already set in the environment is kept, so the window can still be shown on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("scale"), QStringLiteral("Catalogue size (1: the full catalogue)."),
                      QStringLiteral("factor"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs per figure; the best counts."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("skip-capture"), QStringLiteral("Leave out the capture triggers.")});
    parser.addOption({QStringLiteral("skip-window"), QStringLiteral("Leave out the window.")});
    parser.addOption({QStringLiteral("keep"), QStringLiteral("Generate the server in a new folder inside <folder> and keep it."),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("first-open"),
                      QStringLiteral("Time the window's first open in this process on <folder>'s server, and print it."),
                      QStringLiteral("folder")});
    parser.process(app);
    // The child's side of firstOpenInFreshProcessesMs. The parent parses the whole of stdout as
    // one number, so this branch must print nothing else there.
    if (parser.isSet(QStringLiteral("first-open"))) {
        startHost(parser.value(QStringLiteral("first-open")));
        std::printf("%.3f\n", firstOpenInThisProcessMs());
        shutdownHostServices();
        return 0;
    }
    // Text that is not a number converts to 0 here and below: scaled then raises its counts to 2,
    // and the runs are raised to 1.
    const CatalogueSize size = CatalogueSize::scaled(parser.value(QStringLiteral("scale")).toDouble());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    // QTemporaryDir creates only the last folder of its path, so the parents have to exist first.
    if (parser.isSet(QStringLiteral("keep")))
        QDir().mkpath(parser.value(QStringLiteral("keep")));
    // The XXXXXX is replaced by a unique suffix, so repeated runs can share one --keep folder
    // without meeting each other's servers.
    QTemporaryDir dir(parser.isSet(QStringLiteral("keep")) ? parser.value(QStringLiteral("keep")) + QStringLiteral("/XXXXXX")
                                                          : QString());
    dir.setAutoRemove(!parser.isSet(QStringLiteral("keep")));
    DemoServer::create(dir.path());
    startHost(dir.path());
    std::printf("server: %s\n", qPrintable(dir.path()));
    std::printf("generating: %d groups, %d published tables, %d subscriptions, %d dictionary tables, %d real tables\n",
                size.groups, size.publishedRows, size.subscriptions, size.dictionaryTables, size.groupTables);
    // Generating can take long; without the flush a redirected stdout would show these lines only
    // later.
    std::fflush(stdout);
    generateCatalogue(*GConnect_data, size);

    QList<Figure> figures;
    WindowFigures window;
    if (!parser.isSet(QStringLiteral("skip-window"))) {
        // The child processes run while the arguments are evaluated, so they have all finished
        // before windowFigures starts measuring in this process.
        window = windowFigures(dir.path(), size, runs, firstOpenInFreshProcessesMs(dir.path(), runs));
        figures << window.figures;
    }
    if (!parser.isSet(QStringLiteral("skip-capture"))) {
        // A second connection to the database file that GConnect_data works on; the block ends its
        // life before the host services shut down.
        RawDb raw(dir.path(), QStringLiteral("zndata"), {});
        figures << captureFigures(*GConnect_data, raw, size, runs);
    }
    // compareWithTwoGroups starts and stops host services of its own, so this session ends first.
    shutdownHostServices();
    if (!parser.isSet(QStringLiteral("skip-window"))) {
        const QList<Figure> compared = compareWithTwoGroups(dir.path(), size, runs);
        // The second position counts the row just inserted: window figures a b c d e f become a b
        // c X d e f, then a b c X d e Y f. The window must therefore deliver at least five
        // figures, and a change in their number or order means revisiting both positions.
        figures.insert(3, compared.at(0));
        figures.insert(6, compared.at(1));
    }

    std::printf("\n%-46s %10s %10s %8s %6s\n", "figure", "ms", "floor ms", "ratio", "goal");
    for (const Figure &f : figures)
        print(f);
    if (!parser.isSet(QStringLiteral("skip-window")))
        std::printf("%-46s %10.1f MB (goal: at most 150 MB)\n", "peak memory after the save", window.peakMemoryMb);
    return 0;
}
