/*
 * Starts the host, runs its event loop and takes it down in reverse order. The command line and
 * the display are checked before QApplication exists; then the options are read, the password is
 * obtained and the session started, and only after that are the frame and the plug-ins created.
 * Failures on the way are written to stderr and end the process with code 2. The frame lives in an
 * inner block so that it is gone before the services shut down.
 */
#include "hostmainwindow.h"
#include "hostplugin.h"
#include "hostsession.h"
#include "pluginscan.h"
#include "signonpassword.h"

#include "host/core/hostservices.h"
#include "host/options/hostoptions.h"
#include "platform/core/buildversion.h"
#include "platform/core/connectionstring.h"
#include "platform/core/exception.h"
#include "platform/ui/tapplication.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

void report(const QString &text)
{
    std::fprintf(stderr, "hqhost: %s\n", text.toLocal8Bit().constData());
}

void nameTheApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("hqcopy"));
    QCoreApplication::setApplicationName(QStringLiteral("hqhost"));
    QCoreApplication::setApplicationVersion(BuildVersion::text());
}

// The arguments without the options that QApplication takes for itself
// (-platform offscreen, -style fusion, -reverse, ...).
QStringList hostArguments(int argc, char *argv[])
{
    // These take the next argument as their value, so both are dropped: "hqhost -style fusion
    // --help" becomes "hqhost --help". The program name at index 0 is kept, as the parser expects
    // it there.
    static const QStringList withValue{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                       "-qwindowgeometry", "-geometry", "-qwindowtitle", "-title", "-qwindowicon",
                                       "-icon", "-display", "-style", "-stylesheet", "-session", "-name"};
    static const QStringList flags{"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (i > 0 && withValue.contains(argument))
            ++i;
        else if (i == 0 || !(flags.contains(argument) || argument.startsWith(u"-qmljsdebugger=")))
            arguments.append(argument);
    }
    return arguments;
}

// The command line read before any window exists, so that --help and
// --version answer, and a wrong option is named, on a machine without a
// display too. Returns the exit code when the host is not to start.
std::optional<int> answerCommandLine(int argc, char *argv[])
{
    const QStringList arguments = hostArguments(argc, argv);
    QCommandLineParser parser;
    addHostOptions(parser);
    // parse() only reports a failure, where process() would end the program itself and needs an
    // application object.
    if (!parser.parse(arguments)) {
        report(parser.errorText() + QStringLiteral(" (hqhost --help lists the options)"));
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        report(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
        return 2;
    }
    const bool help = parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    if (!help && !parser.isSet(QStringLiteral("version")))
        return std::nullopt;
    // helpText() needs an application object for the program's name. A QCoreApplication needs no
    // display, and as the host returns from here it never meets the QApplication made in main.
    const QCoreApplication app(argc, argv);
    const QString text = help
        ? parser.helpText()
        : QStringLiteral("hqhost %1\n").arg(QCoreApplication::applicationVersion());
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return 0;
}

// Qt ends the process inside the application's constructor when it finds
// no display to open: the host says so itself, and how to give it one.
bool displayGiven(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            return true;
    }
    // Only tests that a variable is set, not that the display can be reached.
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes first because --version prints the version set here and the default settings and demo
    // folders are derived from these names.
    nameTheApplication();
    if (const std::optional<int> exitCode = answerCommandLine(argc, argv))
        return *exitCode;
    if (!displayGiven(argc, argv)) {
        report(QStringLiteral("no display to show the host on (DISPLAY is not set): start it from a desktop session, "
                              "under a virtual display (xvfb-run -a hqhost ...) or with -platform offscreen"));
        return 2;
    }
    QApplication app(argc, argv);

    HostOptions options;
    try {
        options = readHostOptions(QApplication::arguments());
        QString password;
        if (options.needsPassword) {
            // Asked for after QApplication exists, since it may open a dialog. The prompt names
            // the data connection's target, but the one password serves both connections.
            const std::optional<QString> given = signOnPassword(ConnectionString::describeTarget(options.dataConnection));
            // Only a cancelled dialog gives no value; an empty password is passed on.
            if (!given) {
                report(QStringLiteral("sign-on cancelled"));
                return 2;
            }
            password = *given;
        }
        startHostSession(options, password);
    } catch (const Exception &error) {
        report(error.Message());
        return 2;
    }
    report(describeSession(options));

    int result = 0;
    {
        HostMainWindow frame;
        Application->SetMainForm(&frame);
        Application->SetMdiHost(&frame);
        Application->SetMessageHandler(showHostError);
        // The handler refers to the frame, so it has to be removed before the frame is destroyed.
        setMainMessageHandler([&frame](const QString &text) { frame.showStatus(text); });

        QStringList errors;
        frame.addPlugins(loadPlugins(options.pluginFiles, hostLibraryDir(), &errors));
        for (const QString &error : errors)
            report(error);
        // Not fatal: the host still opens, with its built-in commands.
        if (frame.plugins().empty())
            report(QStringLiteral("no plug-in found in %1").arg(hostLibraryDir()));

        frame.showMaximized();
        if (!options.openFunction.isEmpty()) {
            // Runs when the event loop starts, so the frame is already shown when the plug-in
            // opens its window. The references stay valid because frame and options both outlive
            // exec().
            QTimer::singleShot(0, &frame, [&frame, &options] {
                if (!frame.openFunction(options.openFunction))
                    report(QStringLiteral("no function %1").arg(options.openFunction));
            });
        }
        result = QApplication::exec();

        // The plug-ins' windows go before the frame and the services they use.
        Application->freeOwnedForms();
        // From here on SendMessageToMain writes to stderr instead of calling into a frame about to
        // be destroyed.
        setMainMessageHandler({});
        Application->SetMdiHost(nullptr);
        Application->SetMainForm(nullptr);
    }
    // The frame's destructor has already cleared the plug-in entries and released the plug-ins, so
    // none of them is left using the services.
    shutdownHostServices();
    return result;
}
