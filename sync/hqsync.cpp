// hqsync: delivers the captured changes of the headquarters' publication
// groups to the subscribing sites (and back, by each group's direction).
//
//   hqsync (-S <folder> [-d <database>] | --connection <string>) (--once | --watch <seconds>)
//          [--site <code>]... [--dry-run] [--hq-code <code>] [--batch <n>] [--jobs <n>]
//          [--retention-days <n>] [--log <file>] [--log-size <KiB>]
//   hqsync (-S <folder> | --connection <string>) (--retry <site> | --skip <site> <change id> |
//          --forget <site> | --status [--json] [--max-lag <minutes>] |
//          --reload <site> [--table <table>] [--keep-extra])

#include "administration.h"
#include "agent.h"
#include "rotatinglog.h"
#include "siteconnection.h"
#include "watchlock.h"

#include "platform/core/buildversion.h"
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// What the administrator asks instead of a delivery.
enum class Command { Deliver, Retry, Skip, Forget, Status, Reload };

// parse() fills this once, and main() keeps it for the life of the process. A field marked with a
// command keeps its default under the others. watchSeconds doubles as the choice between one round
// and many, which is why parse() accepts no --watch below 1.
struct Settings
{
    Command command = Command::Deliver;
    QString site;      // Retry, Skip, Forget, Reload
    QString table;     // Reload: one table only
    bool keepExtra = false; // Reload
    bool json = false;      // Status
    int maxLag = -1;        // Status: minutes; negative, no limit
    qint64 changeId = 0; // Skip
    Sync::AgentOptions options;
    int watchSeconds = 0; // 0: once
    QString logFile;
    qint64 logBytes = 10 * 1024 * 1024;
};

// Falls back to the default declared for the option, or to an empty string where none is declared.
// An option given several times yields its last value, so the repeatable --site is read with
// values() instead.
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
                  {"status", "Show what waits at every site."},
                  {"reload", "Make the first copy of what the links between <site> and headquarters carry, at the next round.",
                   "site"},
                  {"table", "With --reload: this table only.", "table"},
                  {"keep-extra", "With --reload: keep the rows of the site that headquarters does not have."},
                  {"jobs", "Sites worked on at once (the number of cores).", "n"},
                  {"json", "With --status: as JSON."},
                  {"max-lag", "With --status: exit code 1 when a site is further behind than this.", "minutes"}});
    p.addPositionalArgument(QStringLiteral("change id"), QStringLiteral("With --skip: the refused change."));
    p.addHelpOption();
    p.addVersionOption();
    // Unlike process(), parse() neither prints nor exits on an error, so the message can travel as
    // an Exception to main(), which adds the usage and exits with 2. In return, help and version
    // have to be handled by hand below; showHelp() and showVersion() end the process and do not
    // come back.
    if (!p.parse(args))
        throw Exception(p.errorText());
    if (p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("help-all")))
        p.showHelp(0);
    if (p.isSet(QStringLiteral("version")))
        p.showVersion();
    Settings s;
    // No command at all means a delivery, which then needs --once or --watch. For example,
    // --status with --once counts 1 and is refused because of --once, while --retry with --forget
    // counts 2 and is refused outright.
    const int commands = int(p.isSet(QStringLiteral("retry"))) + int(p.isSet(QStringLiteral("skip")))
                         + int(p.isSet(QStringLiteral("forget"))) + int(p.isSet(QStringLiteral("status")))
                         + int(p.isSet(QStringLiteral("reload")));
    if (commands > 1 || (commands == 1 && (p.isSet(QStringLiteral("once")) || p.isSet(QStringLiteral("watch")))))
        throw Exception(QStringLiteral("give one of --once, --watch, --retry, --skip, --forget, --status and --reload"));
    if (!p.isSet(QStringLiteral("reload")) && (p.isSet(QStringLiteral("table")) || p.isSet(QStringLiteral("keep-extra"))))
        throw Exception(QStringLiteral("--table and --keep-extra go with --reload <site>"));
    if (!p.isSet(QStringLiteral("status")) && (p.isSet(QStringLiteral("json")) || p.isSet(QStringLiteral("max-lag"))))
        throw Exception(QStringLiteral("--json and --max-lag go with --status"));
    if (p.isSet(QStringLiteral("retry"))) {
        s.command = Command::Retry;
        s.site = option(p, "retry");
    } else if (p.isSet(QStringLiteral("skip"))) {
        s.command = Command::Skip;
        s.site = option(p, "skip");
        bool ok = false;
        // With no argument, value(0) is an empty string, which fails the conversion, so a missing
        // id and an unreadable one end in the same message. The size test refuses a second
        // argument: "--skip 012 55 56" is an error, not a skip of 55 alone.
        s.changeId = p.positionalArguments().value(0).toLongLong(&ok);
        if (!ok || s.changeId <= 0 || p.positionalArguments().size() != 1)
            throw Exception(QStringLiteral("--skip <site> needs the id of the refused change after it"));
    } else if (p.isSet(QStringLiteral("forget"))) {
        s.command = Command::Forget;
        s.site = option(p, "forget");
    } else if (p.isSet(QStringLiteral("status"))) {
        s.command = Command::Status;
        s.json = p.isSet(QStringLiteral("json"));
        // Without --max-lag the field stays at -1, no limit. Zero is a limit of its own and is
        // accepted, so only negative input is refused here.
        if (p.isSet(QStringLiteral("max-lag"))) {
            bool ok = false;
            s.maxLag = option(p, "max-lag").toInt(&ok);
            if (!ok || s.maxLag < 0)
                throw Exception(QStringLiteral("--max-lag needs a number of minutes"));
        }
    } else if (p.isSet(QStringLiteral("reload"))) {
        s.command = Command::Reload;
        s.site = option(p, "reload");
        s.table = option(p, "table");
        s.keepExtra = p.isSet(QStringLiteral("keep-extra"));
    }
    // Only --skip takes a bare argument. Refusing it elsewhere catches a value that lost its
    // option, such as a second site code typed after --site.
    if (s.command != Command::Skip && !p.positionalArguments().isEmpty())
        throw Exception(QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().first()));
    // The two are equal when both are given or neither is, so one comparison refuses both cases.
    if (p.isSet(QStringLiteral("connection")) == p.isSet(QStringLiteral("S")))
        throw Exception(QStringLiteral("name headquarters with either -S <folder> or --connection <string>"));
    // The folder is made absolute, so the string no longer depends on the working directory: "-S
    // data" started in /srv gives Data Source=/srv/data. Both values go into one arg() call, since
    // chained calls would replace a "%2" that occurs in the folder's own name. --database counts
    // only with -S; a connection string names its own database.
    s.options.hqConnection = p.isSet(QStringLiteral("S"))
                                 ? QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=%2")
                                       .arg(QDir(option(p, "S")).absolutePath(), option(p, "d"))
                                 : option(p, "connection");
    if (s.command == Command::Deliver && p.isSet(QStringLiteral("once")) == p.isSet(QStringLiteral("watch")))
        throw Exception(QStringLiteral("give either --once or --watch <seconds>"));
    bool ok = true;
    // Reads declared defaults as well as typed values. Text, an empty value and a number too large
    // for an int all fail the conversion and are refused like one below the minimum. An option
    // without a default, such as watch or jobs, must therefore be tested with isSet() first.
    auto number = [&](const char *name, int minimum) {
        const int n = option(p, name).toInt(&ok);
        if (!ok || n < minimum)
            throw Exception(QStringLiteral("--%1 needs a number of at least %2").arg(QLatin1String(name)).arg(minimum));
        return n;
    };
    if (p.isSet(QStringLiteral("watch")))
        s.watchSeconds = number("watch", 1);
    // From here on the options are checked whatever the command is, so "--status --batch 0" is
    // refused too, although no batch is delivered.
    s.options.sites = p.values(QStringLiteral("site"));
    s.options.dryRun = p.isSet(QStringLiteral("dry-run"));
    s.options.hqCode = option(p, "hq-code");
    s.options.batchSize = number("batch", 1);
    // qMax keeps at least one job should the number of cores be unknown. The upper limit that
    // follows applies to the detected number as well as to a typed one.
    s.options.jobs = p.isSet(QStringLiteral("jobs")) ? number("jobs", 1) : qMax(1, QThread::idealThreadCount());
    if (s.options.jobs > 1024)
        throw Exception(QStringLiteral("--jobs needs a number from 1 to 1024"));
    s.options.retentionDays = number("retention-days", 0);
    // Widened before the multiplication: from 2097152 KiB on, the product no longer fits in 32
    // bits. The default of 10240 gives 10485760 bytes, the same as the field's initial value.
    s.logBytes = qint64(number("log-size", 1)) * 1024;
    s.logFile = option(p, "log");
    // A connection string without an embedded server's folder leaves no server folder to write to,
    // so the log then goes to the directory hqsync was started in.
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
    // Opening the administration and running the command share this block, so a failure of either
    // becomes one line on standard error and exit code 1.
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
        // Status leaves the function from inside its case: its exit code depends on the lag, and
        // its lines stay out of the log. The state goes to standard output and the sites that lag
        // to standard error, so the JSON can be piped to another program unmixed.
        case Command::Status: {
            const Sync::ChainStatus status = admin.chainStatus();
            if (settings.json)
                out << QString::fromUtf8(status.json());
            else
                lines = status.lines();
            for (const QString &line : std::as_const(lines))
                out << line << Qt::endl;
            // The JSON is written without Qt::endl and would otherwise still sit in the stream's
            // buffer while the lag lines, which flush themselves, appear before it.
            out.flush();
            for (const QString &line : status.behind(settings.maxLag))
                err << "hqsync: " << line << Qt::endl;
            return status.exitCode(settings.maxLag);
        }
        case Command::Reload:
            lines = admin.reload(settings.site, settings.table, settings.keepExtra);
            break;
        // main() delivers by itself and calls this function for the other commands only; the case
        // keeps the switch complete over the enum.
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

// Qt's ODBC driver warns on standard error of every statement that fails;
// the agent reports each failure that matters itself, with its reason, so
// that standard error holds its lines only.
QtMessageHandler qtHandler = nullptr;

// Drops only warnings, recognised by their first characters, with or without the quote that Qt's
// debug output puts around a string. Everything else goes on to the handler that was installed
// before, or to standard error in Qt's own format while there is none.
void withoutDriverWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && (message.startsWith(QLatin1String("QODBC")) || message.startsWith(QLatin1String("\"QODBC"))))
        return;
    if (qtHandler)
        qtHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

namespace {

// The signal handler shares these with the main loop, hence the one integer type that the standard
// lets a handler write. stopAsked is never cleared, as a stop is final; logLine in main() clears
// reopenAsked when it serves the request.
volatile std::sig_atomic_t stopAsked = 0;
volatile std::sig_atomic_t reopenAsked = 0;

// Sets a flag and nothing more, since little else is allowed inside a signal handler: opening
// files or allocating memory here could deadlock. The loop in main() and the agent's stopRequested
// do the work later. A second SIGINT sets the same flag again and does not hurry the end.
void onSignal(int signal)
{
    if (signal == SIGHUP)
        reopenAsked = 1;
    else
        stopAsked = 1;
}

// SIGTERM and SIGINT end the agent after the batch in flight; SIGHUP
// reopens its log (after logrotate moved it).
void catchSignals()
{
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

QString holderName()
{
    // The zeroed buffer and the length one short of its size leave a closing zero even when the
    // host name is cut off.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QStringLiteral("hqsync pid %1 on %2").arg(QCoreApplication::applicationPid()).arg(QString::fromLocal8Bit(host));
}

// The line of a round that did something, so that the log shows each one.
QString heartbeat(const Sync::RoundReport &report)
{
    // After a round that threw, the report is still empty but for headquarters' own code, so the
    // line reads 0 changes, 0 refused, 0 first copies and 1 sites failed.
    return QStringLiteral("round done: %1 changes delivered, %2 refused, %3 first copies, %4 sites failed")
        .arg(report.changes)
        .arg(report.refused)
        .arg(report.copies)
        .arg(report.failedSites.size());
}

} // namespace

// Exit codes: 0 for success or a stop by signal, 1 for a failed round, a failed command or a watch
// that cannot be taken or was lost, 2 for a wrong command line or a site that is not known. With
// --status the code comes from the lag instead.
int main(int argc, char *argv[])
{
    qtHandler = qInstallMessageHandler(withoutDriverWarnings);
    QCoreApplication app(argc, argv);
    // Has to come before parse(), where --version prints it and exits.
    QCoreApplication::setApplicationVersion(BuildVersion::text());
    QTextStream out(stdout);
    QTextStream err(stderr);
    Settings settings;
    try {
        settings = parse(app.arguments());
    } catch (const Exception &e) {
        err << "hqsync: " << e.Message() << "\nusage: hqsync (-S <folder> [-d <database>] | --connection <string>) "
            << "(--once | --watch <seconds>) [--site <code>]... [--dry-run] [--hq-code <code>] [--batch <n>] [--jobs <n>] "
            << "[--retention-days <n>] [--log <file>] [--log-size <KiB>]\n"
            << "       hqsync (-S <folder> | --connection <string>) (--retry <site> | --skip <site> <change id> "
            << "| --forget <site> | --status [--json] [--max-lag <minutes>] | --reload <site> [--table <table>] [--keep-extra])\n";
        return 2;
    }
    Sync::RotatingLog log(settings.logFile, settings.logBytes);
    // A log that cannot be written is reported but stops nothing: delivering matters more than its
    // record.
    if (!log.open())
        err << "hqsync: cannot write the log " << settings.logFile << ": " << log.errorString() << '\n';
    // Runs before the signal handlers are installed, so Ctrl+C still ends an administrator's
    // command at once.
    if (settings.command != Command::Deliver)
        return administer(settings, log);
    catchSignals();
    settings.options.stopRequested = [] { return stopAsked != 0; };
    // One watching agent per headquarters.
    std::unique_ptr<TADOConnection> lockConnection;
    // Declared after the connection it works on, so that it is destroyed before that connection on
    // every return from main().
    std::unique_ptr<Sync::WatchLock> watch;
    // A single round and a dry run take no lock, so either can be started while another agent
    // watches the same headquarters.
    if (settings.watchSeconds > 0 && !settings.options.dryRun) {
        try {
            lockConnection = Sync::openSite(settings.options.hqCode, settings.options.hqConnection, QDir::currentPath());
            watch = std::make_unique<Sync::WatchLock>(*lockConnection->provider(), holderName(), settings.watchSeconds);
            watch->take();
        } catch (const Exception &e) {
            err << "hqsync: " << e.Message() << Qt::endl;
            log.write(e.Message());
            return 1;
        }
        log.write(QStringLiteral("%1 watches headquarters, a round every %2 seconds").arg(holderName()).arg(settings.watchSeconds));
    }
    Sync::Agent agent(settings.options);
    const bool terminal = isatty(fileno(stdout));
    int logged = 0; // lines of this round in the log
    // The log is reopened here and not in the handler, just before a line is written, so the first
    // line after SIGHUP lands in the new file. The flag is cleared first: a SIGHUP that arrives
    // during the reopening then counts for the next line and is not lost.
    auto logLine = [&](const QString &line) {
        if (reopenAsked) {
            reopenAsked = 0;
            if (!log.reopen())
                err << "hqsync: cannot write the log " << settings.logFile << ": " << log.errorString() << Qt::endl;
        }
        log.write(line);
    };
    // Run by a service manager, standard output is no terminal and stays quiet; a dry run prints
    // regardless, as its list is the whole result.
    agent.setProgress([&](const QString &line) {
        if (terminal || settings.options.dryRun)
            out << line << Qt::endl;
    });
    agent.setLog([&](const QString &line) {
        ++logged;
        logLine(line);
    });
    agent.setError([&](const QString &line) { err << "hqsync: " << line << Qt::endl; });
    for (;;) {
        logged = 0;
        Sync::RoundReport report;
        try {
            // While watching, an Exception costs this round only: it is printed and logged,
            // headquarters is noted as failed, and the next round tries again. The report is made
            // anew for each round, so nothing carries over from the one before.
            report = agent.runOnce();
        } catch (const Exception &e) {
            err << "hqsync: " << e.Message() << Qt::endl;
            logLine(e.Message());
            report.failedSites << settings.options.hqCode;
        }
        // Ends even a watching agent, since a wrong --site on the command line would be just as
        // wrong in the next round.
        if (!report.unknownSites.isEmpty())
            return 2;
        if (settings.watchSeconds == 0)
            return report.ok() ? 0 : 1;
        // A line for every round, so that someone reading the log of an
        // agent that runs on its own can tell an idle agent from a stopped one.
        logLine(logged == 0 && report.ok() ? QStringLiteral("round done: nothing to deliver") : heartbeat(report));
        try {
            // One beat per round keeps the watch alive. A false answer means that it has passed to
            // another agent, and going on would leave two of them delivering from one
            // headquarters.
            if (watch && !watch->beat()) {
                const QString line = QStringLiteral("another agent took over this headquarters' watch; this one stops");
                err << "hqsync: " << line << Qt::endl;
                logLine(line);
                return 1;
            }
        } catch (const Exception &) {
            // Headquarters did not answer: the next round says so.
        }
        // Sleeps in tenths of a second so that a signal is noticed quickly: --watch 30 makes 300
        // short sleeps. The wait starts when the round has ended, so with rounds of 20 seconds
        // they begin about 50 seconds apart.
        for (int tenth = 0; tenth < settings.watchSeconds * 10 && !stopAsked; ++tenth) {
            QThread::msleep(100);
            // Writing the line is what reopens the log. logLine clears the flag, so one SIGHUP
            // yields one such line, and an idle agent lets go of the moved file without waiting
            // for the next round.
            if (reopenAsked)
                logLine(QStringLiteral("log reopened"));
        }
        // A stop asked during the round also arrives here, as the wait above then ends before its
        // first sleep. Releasing the watch lets a successor start at once instead of waiting for
        // it to lapse.
        if (stopAsked) {
            try {
                if (watch)
                    watch->release();
            } catch (const Exception &) {
                // It lapses after three rounds without a beat.
            }
            logLine(QStringLiteral("stopped by a signal after the batch in flight"));
            return 0;
        }
    }
}
