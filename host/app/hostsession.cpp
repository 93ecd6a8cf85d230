#include "hostsession.h"
#include "hostoptions.h"

#include "host/core/hostservices.h"

void startHostSession(const HostOptions &options)
{
    if (options.usesDemoServer())
        ensureDemoServer(options.demoFolder);
    initHostServices(options.dataConnection, options.sysConnection, options.userCode);
}

QString describeSession(const HostOptions &options)
{
    return QStringLiteral("data: %1; system: %2; user: %3")
        .arg(redactConnectionString(options.dataConnection),
             redactConnectionString(options.sysConnection), options.userCode);
}
