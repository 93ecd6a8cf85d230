#pragma once

#include <QString>
#include <QStringList>

// What the host runs with: the two connection strings, the user, the
// plug-ins and the function to open at start. Options win over the settings
// file, the settings file over the defaults (the embedded demo server in the
// user's data folder, user "admin", every plug-in in the library folder).
struct HostOptions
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

// Reads the command line (arguments including the program name) and the
// settings file. Throws Exception for a bad command line or settings file,
// and for a connection string that holds a password: a password is never
// stored in the settings file nor shown in the process list.
// Nothing is ever written to the settings file.
HostOptions readHostOptions(const QStringList &arguments);

// The default place of the demo server: <AppDataLocation>/demo.
QString defaultDemoFolder();
// The default settings file: <AppConfigLocation>/hqhost.ini.
QString defaultSettingsFile();

// The embedded-server connection string of a database in a folder.
QString embeddedConnectionString(const QString &folder, const QString &database);

// Creates the demo server in folder unless it is already there.
void ensureDemoServer(const QString &folder);
