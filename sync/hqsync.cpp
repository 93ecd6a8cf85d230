// hqsync: delivers the captured changes of the headquarters' publication
// groups to the subscribing sites (and back, by each group's direction).
//
//   hqsync (-S <folder> [-d <database>] | --connection <string>) (--once | --watch <seconds>)
//          [--site <code>]... [--dry-run] [--hq-code <code>] [--batch <n>]
//          [--retention-days <n>] [--log <file>]

#include "agent.h"
#include "siteconnection.h"

#include "platform/core/buildversion.h"
#include "platform/core/exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

struct Settings
{
    Sync::AgentOptions options;
    int watchSeconds = 0; // 0: once
    QString logFile;
};

QString option(QCommandLineParser &p, const char *name)
{
    return p.value(QString::fromLatin1(name));
}

// Throws Exception on a wrong command line.
Settings parse(const QStringList &args)
{
    QCommandLineParser p;
    p.addOptions({{{"S", "server"}, "Embedded headquarters server folder.", "folder"},
                  {{"d", "database"}, "Data database (zndata).", "database", "zndata"},
                  {"connection", "Headquarters connection string (PWD=${HQ_SITE_<hq code>_PWD} resolved).", "string"},
                  {"once", "Deliver once and exit."},
                  {"watch", "Deliver every <seconds> until stopped.", "seconds"},
                  {"site", "Only links that touch this site (repeatable).", "code"},
                  {"dry-run", "List what would be applied; change nothing."},
                  {"hq-code", "Site code of headquarters (000).", "code", "000"},
                  {"batch", "Changes per transaction (5000).", "n", "5000"},
                  {"retention-days", "Purge delivered changes older than this (7).", "days", "7"},
                  {"log", "Log file (default hqsync.log in the server folder).", "file"}});
    p.addHelpOption();
    p.addVersionOption();
    if (!p.parse(args))
        throw Exception(p.errorText());
    if (p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("help-all")))
        p.showHelp(0);
    if (p.isSet(QStringLiteral("version")))
        p.showVersion();
    Settings s;
    if (p.isSet(QStringLiteral("connection")) == p.isSet(QStringLiteral("S")))
        throw Exception(QStringLiteral("name headquarters with either -S <folder> or --connection <string>"));
    s.options.hqConnection = p.isSet(QStringLiteral("S"))
                                 ? QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=%2")
                                       .arg(QDir(option(p, "S")).absolutePath(), option(p, "d"))
                                 : option(p, "connection");
    if (p.isSet(QStringLiteral("once")) == p.isSet(QStringLiteral("watch")))
        throw Exception(QStringLiteral("give either --once or --watch <seconds>"));
    bool ok = true;
    auto number = [&](const char *name, int minimum) {
        const int n = option(p, name).toInt(&ok);
        if (!ok || n < minimum)
            throw Exception(QStringLiteral("--%1 needs a number of at least %2").arg(QLatin1String(name)).arg(minimum));
        return n;
    };
    if (p.isSet(QStringLiteral("watch")))
        s.watchSeconds = number("watch", 1);
    s.options.sites = p.values(QStringLiteral("site"));
    s.options.dryRun = p.isSet(QStringLiteral("dry-run"));
    s.options.hqCode = option(p, "hq-code");
    s.options.batchSize = number("batch", 1);
    s.options.retentionDays = number("retention-days", 0);
    s.logFile = option(p, "log");
    if (s.logFile.isEmpty()) {
        const QString folder = Sync::embeddedFolder(s.options.hqConnection);
        s.logFile = QDir(folder.isEmpty() ? QDir::currentPath() : folder).filePath(QStringLiteral("hqsync.log"));
    }
    return s;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(BuildVersion::text());
    QTextStream out(stdout);
    QTextStream err(stderr);
    Settings settings;
    try {
        settings = parse(app.arguments());
    } catch (const Exception &e) {
        err << "hqsync: " << e.Message() << "\nusage: hqsync (-S <folder> [-d <database>] | --connection <string>) "
            << "(--once | --watch <seconds>) [--site <code>]... [--dry-run] [--hq-code <code>] [--batch <n>] "
            << "[--retention-days <n>] [--log <file>]\n";
        return 2;
    }
    QFile log(settings.logFile);
    if (!log.open(QIODevice::Append | QIODevice::Text))
        err << "hqsync: cannot write the log " << settings.logFile << '\n';
    QTextStream logStream(&log);
    Sync::Agent agent(settings.options);
    const bool terminal = isatty(fileno(stdout));
    agent.setProgress([&](const QString &line) {
        if (terminal || settings.options.dryRun)
            out << line << Qt::endl;
    });
    agent.setLog([&](const QString &line) {
        if (log.isOpen())
            logStream << QDateTime::currentDateTime().toString(Qt::ISODateWithMs) << ' ' << line << Qt::endl;
    });
    for (;;) {
        Sync::RoundReport report;
        try {
            report = agent.runOnce();
        } catch (const Exception &e) {
            err << "hqsync: " << e.Message() << '\n';
            report.failedSites << settings.options.hqCode;
        }
        for (const QString &code : report.failedSites)
            err << "hqsync: site " << code << " failed\n";
        err.flush();
        if (settings.watchSeconds == 0)
            return report.ok() ? 0 : 1;
        QThread::sleep(static_cast<unsigned long>(settings.watchSeconds));
    }
}
