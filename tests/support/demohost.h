#pragma once

#include "db/demoserver.h"
#include "host/core/hostservices.h"

#include <QString>

// A fresh demo server in the folder and the host's services on it, signed
// on as the demo's admin.
inline void startDemoHost(const QString &folder)
{
    DemoServer::create(folder);
    const QString base = QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=").arg(folder);
    initHostServices(base + QStringLiteral("zndata"), base + QStringLiteral("znsys"), QStringLiteral("admin"));
}
