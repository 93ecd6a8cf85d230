#pragma once

#include "platform/core/resultset.h"

#include <QString>

// A SQL Server on the network (hqserver or any other) through ODBC, as
// `hqsql -S <host>[,<port>] -U <login>` reaches it: Qt's QODBC with the
// driver HQSQL_ODBC_DRIVER names (FreeTDS's by default).
class OdbcClient
{
public:
    // Throws EDatabaseError with the driver's text when the login fails.
    OdbcClient(const QString &server, const QString &login, const QString &password, const QString &database);
    ~OdbcClient();
    OdbcClient(const OdbcClient &) = delete;
    OdbcClient &operator=(const OdbcClient &) = delete;

    // Runs one batch; its result sets, and a "(n rows affected)" message for
    // each statement that changed rows.
    BatchResult execute(const QString &batch);

    // "Driver=...;Server=...;Port=...;UID=...;PWD=...;Database=..." with
    // every value braced where it needs to be. `server` is "host" or
    // "host,port" (sqlcmd's spelling; 1433 when no port is given).
    static QString connectionString(const QString &server, const QString &login, const QString &password,
                                    const QString &database);

private:
    QString m_name;
};
