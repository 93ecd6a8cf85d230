#pragma once

#include "hostoptions_export.h"

#include <QString>

#include <optional>

class QSettings;
class QCommandLineParser;

// Where the host finds its two databases on a SQL Server, reached through
// unixODBC and FreeTDS: the server, the databases and how to sign on. The
// password is no setting: the host and hqcopy-admin take it from the
// environment variable HQHOST_SQL_PASSWORD or ask for it (the host in a
// dialog, hqcopy-admin on the terminal), and keep it in memory only.
struct HOSTOPTIONS_EXPORT SqlServerLogin
{
    QString server;                    // host, host,port, host:port or host\instance
    QString dataDatabase = QStringLiteral("zndata");
    QString systemDatabase = QStringLiteral("znsys");
    QString login;                     // SQL Server login (or DOMAIN\user); empty with integrated security
    bool integrated = false;           // Kerberos ticket of the signed-on user (Trusted_Connection)
    QString driver = QStringLiteral("FreeTDS");
    QString tdsVersion;                // FreeTDS protocol, e.g. 7.3; empty: the driver's own choice

    bool isSet() const { return !server.isEmpty(); }
    // The ODBC connection string of one database, without password.
    QString connectionString(const QString &database) const;
};

// The environment variable that may hold the password.
inline constexpr char kPasswordVariable[] = "HQHOST_SQL_PASSWORD";

// The command-line options of the SQL Server settings.
HOSTOPTIONS_EXPORT void addSqlServerOptions(QCommandLineParser &parser);
// The settings from the command line, over those of the settings file
// (group [sqlserver]). Throws Exception when they contradict each other.
HOSTOPTIONS_EXPORT SqlServerLogin readSqlServerLogin(const QCommandLineParser &parser, const QSettings &settings);
// True when the command line or the settings file names a server.
HOSTOPTIONS_EXPORT bool sqlServerRequested(const QCommandLineParser &parser, const QSettings &settings);

// Whether the connection string holds a password (PWD or Password).
HOSTOPTIONS_EXPORT bool holdsPassword(const QString &connectionString);
// Whether signing on with the connection string needs a password: an ODBC
// string with a user (UID) and no integrated security.
HOSTOPTIONS_EXPORT bool needsPassword(const QString &connectionString);
// The connection string with the password added, for opening it only.
HOSTOPTIONS_EXPORT QString withPassword(const QString &connectionString, const QString &password);

// The password of HQHOST_SQL_PASSWORD when it is set, then removed from the
// environment, so that no plug-in or child process inherits it; none when
// it is not set (the caller asks for it then).
HOSTOPTIONS_EXPORT std::optional<QString> takePasswordVariable();
