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

    bool usesDemoServer() const { return !demoFolder.isEmpty(); }
};

// Reads the command line (arguments including the program name) and the
// settings file. Throws Exception for a bad command line or settings file.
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
