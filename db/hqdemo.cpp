// hqdemo <folder>: creates a fresh demo server in a folder.

#include "demoserver.h"

#include "platform/core/buildversion.h"
#include "platform/core/exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(BuildVersion::text());
    QTextStream out(stdout);
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "hqdemo: creates a fresh demo server in a folder: a small retail chain's headquarters (databases zndata "
        "and znsys) and five branch servers in <folder>/sites/001 ... 005. The folder must not hold a server yet."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The folder of the new server."));
    if (!parser.parse(app.arguments())) {
        err << "hqdemo: " << parser.errorText() << "\nusage: hqdemo <folder>\n";
        return 2;
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        out << parser.helpText();
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out << "hqdemo " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() != 1) {
        err << "usage: hqdemo <folder>\n";
        return 2;
    }
    try {
        DemoServer::create(folders.first());
    } catch (const Exception &e) {
        err << "hqdemo: " << e.Message() << '\n';
        return 1;
    }
    out << "Demo server created in " << QDir(folders.first()).absolutePath() << '\n';
    return 0;
}
