/*
 * Turns the host's options into running services, adding the password only to those connection
 * strings that need one, and describes the session for the log.
 */
#include "hostsession.h"

#include "host/core/hostservices.h"
#include "host/options/hostoptions.h"
#include "host/options/sqlserverlogin.h"
#include "platform/core/connectionstring.h"

namespace {

QString signOn(const QString &connectionString, const QString &password)
{
    return needsPassword(connectionString) ? withPassword(connectionString, password) : connectionString;
}

} // namespace

void startHostSession(const HostOptions &options, const QString &password)
{
    if (options.usesDemoServer())
        ensureDemoServer(options.demoFolder);
    // Comes after the demo server is created, because the default connections open databases in
    // its folder.
    initHostServices(signOn(options.dataConnection, password), signOn(options.sysConnection, password),
                     options.userCode);
}

QString describeSession(const HostOptions &options)
{
    // Built from the options, which never receive the password. One arg() call fills all three
    // places, so a "%2" inside a value is not replaced.
    return QStringLiteral("data: %1; system: %2; user: %3")
        .arg(ConnectionString::masked(options.dataConnection),
             ConnectionString::masked(options.sysConnection), options.userCode);
}
