#pragma once

#include "hostcore_export.h"

#include <QDateTime>
#include <QString>

class TADOConnection;

// The user signed on to the host (curruser).
class HOSTCORE_EXPORT Tuser
{
public:
    explicit Tuser(TADOConnection *connection = nullptr);

    QString UserCode;
    QString UserName;
    QString UserGroup;

    // The database server's current date-time ("select getdate()").
    QDateTime GetServerDate() const;

private:
    TADOConnection *m_connection;
};
