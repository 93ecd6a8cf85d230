/*
 * Works out what the host runs with from the command line, an INI settings file and built-in
 * defaults. readHostOptions parses the arguments and passes them to hostOptionsFrom, which reads
 * the settings, lets readConnections choose the connection strings and falls back to the embedded
 * demo server when there are none. User, plug-ins and start function follow, then the check
 * whether a password must still be obtained. A program with its own parser registers
 * addConnectionOptions and calls hostOptionsFrom with sessionOptions false. Creating the demo
 * files is a separate step, ensureDemoServer.
 */
#include "hostoptions.h"
#include "sqlserverlogin.h"

#include "db/demoserver.h"
#include "platform/core/exception.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kDataKey = QStringLiteral("connections/data");
const QString kSysKey = QStringLiteral("connections/system");
const QString kUserKey = QStringLiteral("session/user");
const QString kPluginsKey = QStringLiteral("plugins/files");

// An option that was given wins even when its value is empty: --data= hides a stored connection
// string instead of falling back to it.
QString pick(const QCommandLineParser &parser, const QString &option, const QSettings &settings,
             const QString &key)
{
    if (parser.isSet(option))
        return parser.value(option);
    return settings.value(key).toString();
}

void refusePassword(const QString &connectionString, const char *which)
{
    if (holdsPassword(connectionString))
        throw Exception(QStringLiteral("the %1 connection string holds a password: leave it out; the host takes it "
                                       "from %2 or asks for it")
                            .arg(QLatin1String(which), QLatin1String(kPasswordVariable)));
}

// The two connection strings: given as they are (--data and --sys, or the
// settings file's [connections]), or built for a SQL Server (--server or the
// settings file's [sqlserver]). Options win over the settings file.
void readConnections(const QCommandLineParser &parser, const QSettings &settings, HostOptions &options)
{
    // One of --data and --sys is enough to pass over a stored [sqlserver] section; the other
    // string may then come from [connections].
    const bool givenStrings = parser.isSet(QStringLiteral("data")) || parser.isSet(QStringLiteral("sys"));
    if (givenStrings && parser.isSet(QStringLiteral("server")))
        throw Exception(QStringLiteral("give --server or the connection strings --data and --sys, not both"));
    if (!givenStrings && sqlServerRequested(parser, settings)) {
        // --server overrides stored [connections] strings without complaint. The clash is an error
        // when the server itself comes from the file, as neither section then has precedence.
        if (!parser.isSet(QStringLiteral("server")) && settings.contains(kDataKey))
            throw Exception(QStringLiteral("the settings file %1 gives both [sqlserver] and [connections]: keep one")
                                .arg(options.settingsFile));
        const SqlServerLogin login = readSqlServerLogin(parser, settings);
        options.dataConnection = login.connectionString(login.dataDatabase);
        options.sysConnection = login.connectionString(login.systemDatabase);
        return;
    }
    options.dataConnection = pick(parser, QStringLiteral("data"), settings, kDataKey);
    options.sysConnection = pick(parser, QStringLiteral("sys"), settings, kSysKey);
    // Compares emptiness, so one string without the other is refused, while two empty ones pass
    // and make hostOptionsFrom choose the demo server.
    if (options.dataConnection.isEmpty() != options.sysConnection.isEmpty())
        throw Exception(QStringLiteral("give both connection strings (data and system) or neither"));
    // Checked after picking, so a password is refused from the command line and from the settings
    // file alike.
    refusePassword(options.dataConnection, "data");
    refusePassword(options.sysConnection, "system");
}

// The host's own folder under a standard location, whichever program asks:
// hqcopy-admin finds the host's settings and demo server.
QString hostFolder(QStandardPaths::StandardLocation location)
{
    return QDir(QStandardPaths::writableLocation(location)).filePath(QStringLiteral("hqcopy/hqhost"));
}

} // namespace

QString defaultDemoFolder()
{
    return QDir(hostFolder(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("demo"));
}

QString defaultSettingsFile()
{
    return QDir(hostFolder(QStandardPaths::GenericConfigLocation)).filePath(QStringLiteral("hqhost.ini"));
}

void addConnectionOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("data"), QStringLiteral("Connection string of the data database."),
         QStringLiteral("connection")},
        {QStringLiteral("sys"), QStringLiteral("Connection string of the system database."),
         QStringLiteral("connection")},
        {QStringLiteral("demo"), QStringLiteral("Folder of the embedded demo server (default %1).").arg(defaultDemoFolder()),
         QStringLiteral("folder")},
        {QStringLiteral("settings"), QStringLiteral("Settings file (default %1).").arg(defaultSettingsFile()),
         QStringLiteral("file")},
    });
    addSqlServerOptions(parser);
}

void addHostOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("hqhost: the back-office host with its plug-ins. Without "
                                                    "connections it opens the demo server, which it creates on "
                                                    "its first start."));
    parser.addHelpOption();
    parser.addVersionOption();
    addConnectionOptions(parser);
    parser.addOptions({
        {QStringLiteral("user"), QStringLiteral("User code from the users table (default admin)."),
         QStringLiteral("code")},
        {QStringLiteral("plugin"), QStringLiteral("A plug-in file to load (repeatable)."),
         QStringLiteral("file")},
        {QStringLiteral("open"), QStringLiteral("Function to open at start, e.g. hqcopy:DLLFormShow."),
         QStringLiteral("library:entry")},
    });
}

QString embeddedConnectionString(const QString &folder, const QString &database)
{
    // The path is made absolute, so the string names the same folder even if the working directory
    // changes later.
    return QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=%2")
        .arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()), database);
}

HostOptions hostOptionsFrom(const QCommandLineParser &parser, bool sessionOptions)
{
    HostOptions options;
    options.settingsFile = parser.isSet(QStringLiteral("settings")) ? parser.value(QStringLiteral("settings"))
                                                                    : defaultSettingsFile();
    // A missing default file is normal and reads as empty settings; a file named on the command
    // line has to exist.
    if (parser.isSet(QStringLiteral("settings")) && !QFileInfo::exists(options.settingsFile))
        throw Exception(QStringLiteral("settings file %1 not found").arg(options.settingsFile));
    const QSettings settings(options.settingsFile, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw Exception(QStringLiteral("settings file %1 cannot be read").arg(options.settingsFile));

    readConnections(parser, settings, options);
    // --demo replaces the connections just read, but readConnections has already run, so its
    // errors still surface: --demo with a non-empty --data throws when no system string is given
    // anywhere.
    if (options.dataConnection.isEmpty() || parser.isSet(QStringLiteral("demo"))) {
        options.demoFolder = parser.isSet(QStringLiteral("demo")) ? parser.value(QStringLiteral("demo"))
                                                                  : defaultDemoFolder();
        options.dataConnection = embeddedConnectionString(options.demoFolder, QStringLiteral("zndata"));
        options.sysConnection = embeddedConnectionString(options.demoFolder, QStringLiteral("znsys"));
    }

    // Without sessionOptions the parser need not know --user, so it is not asked about it.
    options.userCode = sessionOptions ? pick(parser, QStringLiteral("user"), settings, kUserKey)
                                      : settings.value(kUserKey).toString();
    if (options.userCode.isEmpty())
        options.userCode = QStringLiteral("admin");
    options.pluginFiles = settings.value(kPluginsKey).toStringList();
    if (sessionOptions) {
        // Appended to the stored list: plug-ins from the command line come after those of the
        // file, and one named in both appears twice.
        options.pluginFiles += parser.values(QStringLiteral("plugin"));
        options.openFunction = parser.value(QStringLiteral("open"));
    }
    // Computed on the final strings, since the embedded demo strings that may have replaced a
    // server's need no password.
    options.needsPassword = needsPassword(options.dataConnection) || needsPassword(options.sysConnection);
    return options;
}

HostOptions readHostOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    addHostOptions(parser);
    // parse() leaves errors to the caller, where process() would print them and end the program.
    // It runs before the test for --help, so an unknown option beside --help still throws.
    if (!parser.parse(arguments))
        throw Exception(parser.errorText());
    // showHelp, like showVersion below, ends the process and does not return.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        throw Exception(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
    return hostOptionsFrom(parser, true);
}

// Looks at file names, not contents: both databases must be present, but an empty file would
// count.
bool holdsServer(const QString &folder)
{
    return QFileInfo::exists(QDir(folder).filePath(QStringLiteral("zndata.db")))
        && QFileInfo::exists(QDir(folder).filePath(QStringLiteral("znsys.db")));
}

void ensureDemoServer(const QString &folder)
{
    // Existing data is kept: create runs only when zndata.db is absent.
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("zndata.db"))))
        return;
    DemoServer::create(folder);
}
