/*
 * Runs the host from start to exit: options, password, services, main window, plug-ins, event
 * loop. Failures before the window exists go to stderr and end with code 2; plug-in errors are
 * only reported. Shutdown goes the other way round, with the services last.
 */
#include "hostmainwindow.h"
#include "hostoptions.h"
#include "hostplugin.h"
#include "hostsession.h"
#include "pluginscan.h"
#include "sqlserverlogin.h"

#include "host/core/hostservices.h"
#include "platform/core/exception.h"
#include "platform/ui/tapplication.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

void report(const QString &text)
{
    std::fprintf(stderr, "hqhost: %s\n", text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Set before the options are read, since the default settings and demo paths are built from
    // these names.
    QApplication::setOrganizationName(QStringLiteral("hqcopy"));
    QApplication::setApplicationName(QStringLiteral("hqhost"));

    HostOptions options;
    try {
        options = readHostOptions(QApplication::arguments());
        QString password;
        if (options.needsPassword) {
            // Asked once, naming the data connection; the same password serves both databases.
            const std::optional<QString> given = signOnPassword(describeConnectionTarget(options.dataConnection));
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

    // The inner block destroys the frame, and with it the plug-in objects, before the services
    // shut down.
    int result = 0;
    {
        HostMainWindow frame;
        Application->SetMainForm(&frame);
        Application->SetMdiHost(&frame);
        Application->SetMessageHandler(showHostError);
        setMainMessageHandler([&frame](const QString &text) { frame.showStatus(text); });

        QStringList errors;
        frame.addPlugins(loadPlugins(options.pluginFiles, hostLibraryDir(), &errors));
        for (const QString &error : errors)
            report(error);
        if (frame.plugins().empty())
            report(QStringLiteral("no plug-in found in %1").arg(hostLibraryDir()));

        frame.showMaximized();
        if (!options.openFunction.isEmpty()) {
            // Waits for the event loop, so the function opens in a running host. Capturing options
            // by reference works because it outlives the loop.
            QTimer::singleShot(0, &frame, [&frame, &options] {
                if (!frame.openFunction(options.openFunction))
                    report(QStringLiteral("no function %1").arg(options.openFunction));
            });
        }
        result = QApplication::exec();

        // The plug-ins' windows go before the frame and the services they use.
        Application->freeOwnedForms();
        // The handler refers to frame, so it is cleared while the frame still exists.
        setMainMessageHandler({});
        Application->SetMdiHost(nullptr);
        Application->SetMainForm(nullptr);
    }
    shutdownHostServices();
    return result;
}
