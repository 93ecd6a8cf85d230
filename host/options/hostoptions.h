#pragma once

#include "hostoptions_export.h"

#include <QString>
#include <QStringList>

class QCommandLineParser;

// What the host runs with: the two connection strings, the user, the
// plug-ins and the function to open at start. Options win over the settings
// file, the settings file over the defaults (the embedded demo server in the
// user's data folder, user "admin", every plug-in in the library folder).
struct HOSTOPTIONS_EXPORT HostOptions
{
    QString dataConnection;
    QString sysConnection;
    QString userCode;
    QStringList pluginFiles;     // besides the plug-ins found in the library folder
    QString openFunction;        // "hqcopy:DLLFormShow"
    QString settingsFile;
    QString demoFolder;          // set when the demo server is used
    // A connection signs on with a user and the password that is no option:
    // the host takes it from HQHOST_SQL_PASSWORD or asks for it.
    bool needsPassword = false;

    bool usesDemoServer() const { return !demoFolder.isEmpty(); }
};

// The options that name the connections (--data, --sys, --demo,
// --settings and those of a SQL Server), for hqhost and for the tools that
// work on its databases.
HOSTOPTIONS_EXPORT void addConnectionOptions(QCommandLineParser &parser);
// All of hqhost's: --help, --version, the connections, --user, --plugin,
// --open.
HOSTOPTIONS_EXPORT void addHostOptions(QCommandLineParser &parser);

// The options of a parsed command line (addConnectionOptions, and with
// sessionOptions addHostOptions) over those of the settings file. Throws
// as readHostOptions does.
HOSTOPTIONS_EXPORT HostOptions hostOptionsFrom(const QCommandLineParser &parser, bool sessionOptions);

// Reads hqhost's command line (arguments including the program name) and the
// settings file. Throws Exception for a bad command line or settings file,
// and for a connection string that holds a password: a password is never
// stored in the settings file nor shown in the process list.
// Nothing is ever written to the settings file.
HOSTOPTIONS_EXPORT HostOptions readHostOptions(const QStringList &arguments);

// The default place of the demo server: ~/.local/share/hqcopy/hqhost/demo
// ($XDG_DATA_HOME instead of ~/.local/share when set).
HOSTOPTIONS_EXPORT QString defaultDemoFolder();
// The default settings file: ~/.config/hqcopy/hqhost/hqhost.ini
// ($XDG_CONFIG_HOME instead of ~/.config when set).
HOSTOPTIONS_EXPORT QString defaultSettingsFile();

// The embedded-server connection string of a database in a folder.
HOSTOPTIONS_EXPORT QString embeddedConnectionString(const QString &folder, const QString &database);

// Creates the demo server in folder unless it is already there.
HOSTOPTIONS_EXPORT void ensureDemoServer(const QString &folder);
// Whether the folder holds an embedded server with the two databases.
HOSTOPTIONS_EXPORT bool holdsServer(const QString &folder);
