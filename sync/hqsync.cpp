// hqsync: delivers the captured changes of the headquarters' publication
// groups to the subscribing sites (and back, by each group's direction).
//
//   hqsync (-S <folder> [-d <database>] | --connection <string>) (--once | --watch <seconds>)
//          [--site <code>]... [--dry-run] [--hq-code <code>] [--batch <n>]
//          [--retention-days <n>] [--log <file>] [--log-size <KiB>]
//   hqsync (-S <folder> | --connection <string>) (--retry <site> | --skip <site> <change id> |
//          --forget <site> | --status)

#include "administration.h"
#include "agent.h"
#include "rotatinglog.h"
#include "siteconnection.h"

#include "platform/core/buildversion.h"
#include "platform/core/exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

// What the administrator asks instead of a delivery.
enum class Command { Deliver, Retry, Skip, Forget, Status };

struct Settings
{
    Command command = Command::Deliver;
    QString site;      // Retry, Skip, Forget
    qint64 changeId = 0; // Skip
    Sync::AgentOptions options;
    int watchSeconds = 0; // 0: once
    QString logFile;
    qint64 logBytes = 10 * 1024 * 1024;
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
                  {"log", "Log file (default hqsync.log in the server folder).", "file"},
                  {"log-size", "Start a new log file past this size, keeping three old ones (10240).", "KiB", "10240"},
                  {"retry", "Deliver again, at the next round, every change that <site> refused.", "site"},
                  {"skip", "Drop the refused change <change id> that waits at <site>.", "site"},
                  {"forget", "Drop what waits for <site> because it, or a group or table to it, is switched off.",
                   "site"},
                  {"status", "Show what waits at every site."}});
    p.addPositionalArgument(QStringLiteral("change id"), QStringLiteral("With --skip: the refused change."));
    p.addHelpOption();
    p.addVersionOption();
    if (!p.parse(args))
        throw Exception(p.errorText());
    if (p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("help-all")))
        p.showHelp(0);
    if (p.isSet(QStringLiteral("version")))
        p.showVersion();
    Settings s;
    const int commands = int(p.isSet(QStringLiteral("retry"))) + int(p.isSet(QStringLiteral("skip")))
                         + int(p.isSet(QStringLiteral("forget"))) + int(p.isSet(QStringLiteral("status")));
    if (commands > 1 || (commands == 1 && (p.isSet(QStringLiteral("once")) || p.isSet(QStringLiteral("watch")))))
        throw Exception(QStringLiteral("give one of --once, --watch, --retry, --skip, --forget and --status"));
    if (p.isSet(QStringLiteral("retry"))) {
        s.command = Command::Retry;
        s.site = option(p, "retry");
    } else if (p.isSet(QStringLiteral("skip"))) {
        s.command = Command::Skip;
        s.site = option(p, "skip");
        bool ok = false;
        s.changeId = p.positionalArguments().value(0).toLongLong(&ok);
        if (!ok || s.changeId <= 0 || p.positionalArguments().size() != 1)
            throw Exception(QStringLiteral("--skip <site> needs the id of the refused change after it"));
    } else if (p.isSet(QStringLiteral("forget"))) {
        s.command = Command::Forget;
        s.site = option(p, "forget");
    } else if (p.isSet(QStringLiteral("status"))) {
        s.command = Command::Status;
    }
    if (s.command != Command::Skip && !p.positionalArguments().isEmpty())
        throw Exception(QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().first()));
    if (p.isSet(QStringLiteral("connection")) == p.isSet(QStringLiteral("S")))
        throw Exception(QStringLiteral("name headquarters with either -S <folder> or --connection <string>"));
    s.options.hqConnection = p.isSet(QStringLiteral("S"))
                                 ? QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=%2")
                                       .arg(QDir(option(p, "S")).absolutePath(), option(p, "d"))
                                 : option(p, "connection");
    if (s.command == Command::Deliver && p.isSet(QStringLiteral("once")) == p.isSet(QStringLiteral("watch")))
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
    s.logBytes = qint64(number("log-size", 1)) * 1024;
    s.logFile = option(p, "log");
    if (s.logFile.isEmpty()) {
        const QString folder = Sync::embeddedFolder(s.options.hqConnection);
        s.logFile = QDir(folder.isEmpty() ? QDir::currentPath() : folder).filePath(QStringLiteral("hqsync.log"));
    }
    return s;
}

// The administrator's commands: their lines on standard output and in the log.
int administer(const Settings &settings, Sync::RotatingLog &log)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        Sync::Administration admin(settings.options.hqConnection, settings.options.hqCode);
        QStringList lines;
        switch (settings.command) {
        case Command::Retry:
            lines = admin.retry(settings.site);
            break;
        case Command::Skip:
            lines = admin.skip(settings.site, settings.changeId);
            break;
        case Command::Forget:
            lines = admin.forget(settings.site);
            break;
        case Command::Status:
            lines = admin.status();
            break;
        case Command::Deliver:
            break;
        }
        for (const QString &line : std::as_const(lines)) {
            out << line << Qt::endl;
            if (settings.command != Command::Status)
                log.write(line);
        }
        return 0;
    } catch (const Exception &e) {
        err << "hqsync: " << e.Message() << Qt::endl;
        return 1;
    }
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
            << "[--retention-days <n>] [--log <file>] [--log-size <KiB>]\n"
            << "       hqsync (-S <folder> | --connection <string>) (--retry <site> | --skip <site> <change id> "
            << "| --forget <site> | --status)\n";
        return 2;
    }
    Sync::RotatingLog log(settings.logFile, settings.logBytes);
    if (!log.open())
        err << "hqsync: cannot write the log " << settings.logFile << ": " << log.errorString() << '\n';
    if (settings.command != Command::Deliver)
        return administer(settings, log);
    Sync::Agent agent(settings.options);
    const bool terminal = isatty(fileno(stdout));
    int logged = 0; // lines of this round in the log
    agent.setProgress([&](const QString &line) {
        if (terminal || settings.options.dryRun)
            out << line << Qt::endl;
    });
    agent.setLog([&](const QString &line) {
        ++logged;
        log.write(line);
    });
    agent.setError([&](const QString &line) { err << "hqsync: " << line << Qt::endl; });
    for (;;) {
        logged = 0;
        Sync::RoundReport report;
        try {
            report = agent.runOnce();
        } catch (const Exception &e) {
            err << "hqsync: " << e.Message() << Qt::endl;
            log.write(e.Message());
            report.failedSites << settings.options.hqCode;
        }
        if (!report.unknownSites.isEmpty())
            return 2;
        if (settings.watchSeconds == 0)
            return report.ok() ? 0 : 1;
        // Someone reading the log of an agent that runs on its own can tell
        // an idle agent from a stopped one.
        if (logged == 0)
            log.write(QStringLiteral("round done: nothing to deliver"));
        QThread::sleep(static_cast<unsigned long>(settings.watchSeconds));
    }
}
