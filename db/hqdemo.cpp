// hqdemo <folder>: creates a fresh demo server in a folder.

#include "demoserver.h"

#include "platform/core/exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    // The program name counts as an argument, so exactly one folder makes two. The exit code is 2
    // for wrong usage, 1 when creation throws and 0 on success.
    if (args.size() != 2) {
        err << "usage: hqdemo <folder>\n";
        return 2;
    }
    try {
        DemoServer::create(args.at(1));
    } catch (const Exception &e) {
        err << "hqdemo: " << e.Message() << '\n';
        return 1;
    }
    QTextStream(stdout) << "Demo server created in " << QDir(args.at(1)).absolutePath() << '\n';
    return 0;
}
