#pragma once

#include "db/demoserver.h"
#include "host/core/hostservices.h"
#include "platform/server/session.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A fresh demo server with a few rows of its own: a user whose code holds a
// quote and a scratch table with a NULL.
class HostFixture
{
public:
    HostFixture()
    {
        DemoServer::create(folder());
        Server::Session sys(folder(), QStringLiteral("znsys"));
        sys.execute(QStringLiteral(
            "insert into users (usercode, username, usergroup) values ('o''brien', '欧布莱恩', 'shop')"));
        Server::Session data(folder(), QStringLiteral("zndata"));
        data.execute(QStringLiteral(
            "create table scratch (id int primary key, name varchar(20) null)\n"
            "insert into scratch values (1, '一')\n"
            "insert into scratch values (2, null)"));
    }

    QString folder() const { return m_dir.path(); }
    QString connectionString(const QString &database) const
    {
        return QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=%2")
            .arg(QDir::toNativeSeparators(folder()), database);
    }
    void startHost(const QString &user = QStringLiteral("admin")) const
    {
        initHostServices(connectionString(QStringLiteral("zndata")),
                         connectionString(QStringLiteral("znsys")), user);
    }

private:
    QTemporaryDir m_dir;
};
