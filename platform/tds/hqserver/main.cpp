// hqserver: serves an embedded server folder to SQL Server clients over the
// network (TDS 7.4). Runs in the foreground; SIGTERM or SIGINT stops it:
// no new connections, every open transaction rolled back, the databases
// checkpointed, exit code 0.

#include "platform/core/exception.h"
#include "platform/server/logins.h"
#include "platform/server/session.h"
#include "platform/tds/certificate.h"
#include "platform/tds/listener.h"
#include "platform/tds/services.h"
#include "platform/tds/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Set only once the listener is open, and cleared after it has run, so the signal handler can
// reach it just while there is something to stop.
Tds::Listener *g_listener = nullptr;

void onSignal(int)
{
    if (g_listener)
        g_listener->stop();
}

void usage()
{
    std::fputs("usage: hqserver -S <server folder> [--listen <address>:<port>] [--tls-cert <file> --tls-key <file>]\n"
               "                [--encryption off|request|required] [--max-connections <n>] [--log <file>]\n"
               "                [--default-database <name>] [--login-timeout <seconds>]\n"
               "       hqserver -S <server folder> --add-login <name>   reads the password from the terminal or stdin\n"
               "       hqserver --make-certificate <cert file> <key file> [<host name or address>...]\n"
               "                a self-signed certificate for a demo or a test (default names: localhost 127.0.0.1)\n",
               stderr);
}

struct Options
{
    Tds::Settings settings;
    QString logFile;
    QString addLogin;
};

// Splits at the last colon, so an IPv6 address keeps its own: "[::1]:1433" gives the host "::1"
// and port 1433. A missing host, or a port that is no number or above 65535, is refused, and the
// settings stay untouched. Port 0 is accepted.
bool parseListen(const QString &text, Tds::Settings *s)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        return false;
    // The name is turned into the IPv4 loopback address here, so "localhost" does not listen on
    // ::1.
    s->address = host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host;
    s->port = quint16(port);
    return true;
}

// Fills the options from left to right, so a repeated option keeps its last value. False, on an
// unknown option, a missing or bad value, or no folder, makes main print the usage.
bool parse(const QStringList &args, Options *o)
{
    Tds::Settings &s = o->settings;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        QString value;
        // Moves `i` on to the option's value, so the loop does not read that as an option. It is
        // called only after the name matched; at the end of the arguments it returns false, and
        // the chain falls through to the final `return false`.
        const auto take = [&] {
            if (i + 1 >= args.size())
                return false;
            value = args.at(++i);
            return true;
        };
        bool ok = true;
        if (a == QLatin1String("-S") && take())
            s.folder = value;
        else if (a == QLatin1String("--listen") && take())
            ok = parseListen(value, &s);
        else if (a == QLatin1String("--tls-cert") && take())
            s.certificateFile = value;
        else if (a == QLatin1String("--tls-key") && take())
            s.keyFile = value;
        else if (a == QLatin1String("--encryption") && take()) {
            if (value == QLatin1String("off"))
                s.encryption = Tds::EncryptionMode::Off;
            else if (value == QLatin1String("request"))
                s.encryption = Tds::EncryptionMode::Request;
            else if (value == QLatin1String("required"))
                s.encryption = Tds::EncryptionMode::Required;
            else
                ok = false;
        } else if (a == QLatin1String("--max-connections") && take()) {
            s.maxConnections = value.toInt(&ok);
            ok = ok && s.maxConnections > 0;
        } else if (a == QLatin1String("--log") && take())
            o->logFile = value;
        else if (a == QLatin1String("--login-timeout") && take()) {
            // Given in seconds, kept in milliseconds: 15 becomes 15000. Zero, negative numbers and
            // text that is no number are refused.
            s.loginTimeoutMs = value.toInt(&ok) * 1000;
            ok = ok && s.loginTimeoutMs > 0;
        } else if (a == QLatin1String("--default-database") && take())
            s.defaultDatabase = value;
        else if (a == QLatin1String("--add-login") && take())
            o->addLogin = value;
        else
            return false;
        if (!ok)
            return false;
    }
    // The folder is the one setting that must be given.
    return !s.folder.isEmpty();
}

// A line of standard input; on a terminal without echo, asked twice.
bool readPassword(QString *password)
{
    // With piped input there is no prompt and no second question, so a script can supply the
    // password as one line.
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    const auto readLine = [&](const char *prompt, std::string *line) {
        if (terminal) {
            std::fputs(prompt, stderr);
            std::fflush(stderr);
        }
        const bool got = bool(std::getline(std::cin, *line));
        if (terminal)
            std::fputs("\n", stderr);
        return got;
    };
    if (terminal) {
        ::tcgetattr(STDIN_FILENO, &saved);
        // Changes a copy; `saved` keeps the old settings, which are put back before any return, or
        // the user's shell would stay without echo.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string first, second;
    bool ok = readLine("Password: ", &first);
    if (ok && terminal) {
        // The second line is read only if the first one was; a failed read counts as a difference
        // too.
        ok = readLine("Password again: ", &second) && second == first;
        if (!ok)
            std::fputs("hqserver: the passwords differ\n", stderr);
    }
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!ok)
        return false;
    *password = QString::fromStdString(first);
    // Input piped with Windows line ends leaves a carriage return that getline does not remove:
    // "abc\r" becomes "abc".
    if (password->endsWith(u'\r'))
        password->chop(1);
    return true;
}

// Creates the login straight in the folder, with no listener, and returns the exit code for main.
int addLogin(const Options &o)
{
    QString password;
    if (!readPassword(&password)) {
        std::fputs("hqserver: no password was given\n", stderr);
        return 1;
    }
    if (password.isEmpty()) {
        std::fputs("hqserver: the password is empty\n", stderr);
        return 1;
    }
    try {
        Server::Logins::create(o.settings.folder, o.addLogin, password);
    } catch (const Exception &e) {
        std::fprintf(stderr, "hqserver: %s\n", e.Message().toUtf8().constData());
        return 1;
    }
    std::fprintf(stderr, "hqserver: login %s created\n", o.addLogin.toUtf8().constData());
    return 0;
}

// Writes every database's log back into its file, so that the folder is
// whole without its -wal files.
void checkpoint(const Tds::Settings &s, Tds::ServerLog &log)
{
    // Any one database file is enough to open a session, through which the others are reached. A
    // folder without databases has nothing to write back.
    const QStringList files = QDir(s.folder).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return;
    try {
        // The database's name is its file name without the three characters of ".db".
        Server::Session session(s.folder, files.first().chopped(3));
        for (const QString &database : session.databases()) {
            // SQLite calls the session's own database "main"; the others go by their names,
            // quoted, with quotes inside doubled: a"b becomes "a""b".
            const QString schema = database.compare(session.currentDatabase(), Qt::CaseInsensitive) == 0
                                       ? QStringLiteral("main")
                                       : QStringLiteral("\"%1\"").arg(QString(database).replace(u'"', QLatin1String("\"\"")));
            session.executeNative(QStringLiteral("PRAGMA %1.wal_checkpoint(TRUNCATE)").arg(schema));
        }
    } catch (const Exception &e) {
        // A failure ends the loop, so the databases after it are not checkpointed. It is only
        // logged, and main still returns 0.
        log.line(QStringLiteral("checkpoint failed: %1").arg(e.Message()));
    }
}

} // namespace

// The arguments are those of the whole program: 2 is the certificate file, 3 the key file, and
// from 4 on the names it is made for.
int makeCertificate(const QStringList &args)
{
    if (args.size() < 4) {
        usage();
        return 2;
    }
    QStringList names = args.mid(4);
    if (names.isEmpty())
        names = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
    try {
        Tds::makeSelfSignedCertificate(args.at(2), args.at(3), names);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "hqserver: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "hqserver: certificate %s and key %s written\n", qPrintable(args.at(2)), qPrintable(args.at(3)));
    return 0;
}

// Returns 2 for arguments that cannot be used, 1 for work that failed and 0 for success. The
// checks run from cheap to costly, so that nothing listens until the settings fit together.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Recognised only as the first argument, and handled before parse(), which would demand a
    // server folder.
    if (app.arguments().size() > 1 && app.arguments().at(1) == QLatin1String("--make-certificate"))
        return makeCertificate(app.arguments());
    Options o;
    if (!parse(app.arguments(), &o)) {
        usage();
        return 2;
    }
    if (!QFileInfo(o.settings.folder).isDir()) {
        std::fprintf(stderr, "hqserver: %s is not a server folder\n", o.settings.folder.toUtf8().constData());
        return 1;
    }
    // Made absolute once, so the folder no longer depends on the working directory.
    o.settings.folder = QDir(o.settings.folder).absolutePath();
    // Done before the TLS checks and the log, which adding a login does not need.
    if (!o.addLogin.isEmpty())
        return addLogin(o);
    // True when just one of the two files was given.
    if (o.settings.certificateFile.isEmpty() != o.settings.keyFile.isEmpty()) {
        std::fputs("hqserver: --tls-cert and --tls-key go together\n", stderr);
        return 2;
    }
    if (o.settings.encryption == Tds::EncryptionMode::Required && o.settings.certificateFile.isEmpty()) {
        std::fputs("hqserver: --encryption required needs a certificate (--tls-cert, --tls-key)\n", stderr);
        return 2;
    }
    Tds::ServerLog log(o.logFile);
    if (!log.isOpen()) {
        std::fprintf(stderr, "hqserver: cannot write the log %s\n", o.logFile.toUtf8().constData());
        return 1;
    }
    // Only a notice: the server starts all the same, and a login can be added from another
    // process.
    if (Server::Logins::names(o.settings.folder).isEmpty())
        log.line(QStringLiteral("the folder has no login yet: add one with hqserver -S <folder> --add-login <name>"));
    Tds::Listener listener(o.settings, log);
    try {
        // Opened before the signal handlers are set up, so a failure to listen ends the program
        // with a logged reason.
        listener.open();
    } catch (const std::exception &e) {
        log.line(QStringLiteral("fatal: cannot listen: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    // Must come before the sigaction calls, or a signal arriving in between would find no listener
    // and be lost.
    g_listener = &listener;
    // Writing to a connection that the client has closed would otherwise kill the whole process;
    // ignored, it fails with an error for that connection alone.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A certificate given together with `--encryption off` is not used, and the log line says so.
    const bool tls = !o.settings.certificateFile.isEmpty() && o.settings.encryption != Tds::EncryptionMode::Off;
    const QString encryption = !tls ? QStringLiteral("encryption not supported: for a trusted network only")
                               : o.settings.encryption == Tds::EncryptionMode::Required
                                   ? QStringLiteral("encryption required")
                                   : QStringLiteral("encryption as the client asks, at least for the login");
    // The port is asked of the listener, not taken from the settings. Folder and encryption go
    // into one arg() call, so a "%4" within the folder's path is not replaced.
    log.line(QStringLiteral("listening on %1:%2 for %3 (%4)")
                 .arg(o.settings.address)
                 .arg(listener.port())
                 .arg(o.settings.folder, encryption));
    try {
        // Holds the main thread until a signal calls stop() or an error is thrown; after an error
        // there is no checkpoint.
        listener.run();
    } catch (const std::exception &e) {
        log.line(QStringLiteral("fatal: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    // The handlers stay installed, so a second signal during the checkpoint finds no listener,
    // does nothing and lets the checkpoint finish.
    g_listener = nullptr;
    checkpoint(o.settings, log);
    log.line(QStringLiteral("stopped"));
    return 0;
}
