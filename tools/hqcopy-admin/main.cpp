// hqcopy-admin export <file> | import [--dry-run] [--allow-empty] <file> | verify
//   [--data <connection> --sys <connection> | --demo <folder> | --server ...] [--settings <file>]
// The connections are those of the host: the same options, settings file and
// demo server. No command creates a server: a folder without one is an error.
// A login's password comes from HQHOST_SQL_PASSWORD or is typed on the
// terminal, never from the command line.
#include "admincommands.h"
#include "terminalpassword.h"

#include "host/options/hostoptions.h"
#include "host/options/sqlserverlogin.h"
#include "platform/core/buildversion.h"
#include "platform/core/connectionstring.h"
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

namespace {

// Ends with a line break for the direct output in main; readCommand trims it because main adds one
// after an exception's text.
const char usage[] =
    "usage: hqcopy-admin export <file>\n"
    "       hqcopy-admin import [--dry-run] [--allow-empty] <file>\n"
    "       hqcopy-admin verify\n"
    "options: --data <connection> --sys <connection> | --demo <folder> | --server <server> ..., --settings <file>\n"
    "         (hqcopy-admin --help lists them all)\n";

// Filled in two steps: readCommand sets the name and the import request, main adds host
// afterwards, since errors in the two steps have different exit codes.
struct Command
{
    QString name;
    // Its file also carries the target of export; the two flags matter for import only.
    AdminCommands::ImportRequest import;
    HostOptions host;
};

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "hqcopy-admin: the replication catalogue from the command line.\n\n"
        "  export <file>   writes the catalogue to the file\n"
        "  import <file>   makes the catalogue what the file says (--dry-run: checks and lists, changes nothing)\n"
        "  verify          lists the triggers that differ from the catalogue; exit code 1 when any does\n\n"
        "The connections are the host's (options, settings file, demo server); no command creates a server.\n"
        "A login's password comes from HQHOST_SQL_PASSWORD or is asked for on the terminal."));
    // Adds --help-all besides --help. The parser merely records them, as main calls parse and
    // answers them itself.
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("export, import or verify."));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The catalogue file of export and import."));
    parser.addOptions({
        {QStringLiteral("dry-run"), QStringLiteral("import: run every check and list the changes; change nothing.")},
        {QStringLiteral("allow-empty"), QStringLiteral("import: a file without groups may remove every group.")},
    });
    // Shares the host's option definitions; hostOptionsFrom later reads the values back from this
    // same parser.
    addConnectionOptions(parser);
}

// Throws Exception with the usage for a wrong command line.
Command readCommand(const QCommandLineParser &parser)
{
    const QStringList positional = parser.positionalArguments();
    Command command;
    // value returns an empty string when the argument is missing, so an empty command line needs
    // no bounds check.
    command.name = positional.value(0);
    const bool takesFile = command.name == u"export" || command.name == u"import";
    const bool known = takesFile || command.name == u"verify";
    const bool importOnly = parser.isSet(QStringLiteral("dry-run")) || parser.isSet(QStringLiteral("allow-empty"));
    // A mistyped command is named in the error; a missing one falls through to the plain usage
    // below.
    if (!known && !command.name.isEmpty())
        throw Exception(QStringLiteral("unknown command: %1\n%2").arg(command.name, QString::fromLatin1(usage).trimmed()));
    // The count includes the command itself: "export out.txt" has the required 2, while "verify
    // out.txt" has 2 where 1 is allowed and is refused. "--dry-run export out.txt" is refused as
    // well, so that nobody takes a flag without effect for a dry run.
    if (!known || positional.size() != (takesFile ? 2 : 1) || (importOnly && command.name != u"import"))
        throw Exception(QString::fromLatin1(usage).trimmed());
    command.import.file = positional.value(1);
    command.import.dryRun = parser.isSet(QStringLiteral("dry-run"));
    command.import.allowEmpty = parser.isSet(QStringLiteral("allow-empty"));
    return command;
}

// The demo server is looked for, never made: a mistyped folder must not
// answer with a fresh demo that is in order.
void requireDemoServer(const HostOptions &options)
{
    // Passes at once when the options name another kind of server. The message shows the absolute
    // path, which tells the user where a relative folder was looked for.
    if (options.usesDemoServer() && !holdsServer(options.demoFolder))
        throw Exception(QStringLiteral("no server in %1 (no zndata.db and znsys.db): give the folder of a server; "
                                       "hqdemo <folder> creates a demo server, hqhost creates its own on its first start")
                            .arg(QDir(options.demoFolder).absolutePath()));
}

// The data connection as it is opened: with the password when its login
// needs one, from HQHOST_SQL_PASSWORD or else typed on the terminal.
QString signedOn(const QString &connectionString)
{
    if (!needsPassword(connectionString))
        return connectionString;
    // The variable wins over the terminal, so a script that sets it is not stopped by a prompt.
    std::optional<QString> password = takePasswordVariable();
    // Messages and the prompt show this description instead of the connection string.
    const QString target = ConnectionString::describeTarget(connectionString);
    // Without a terminal nobody could answer the prompt, so the run ends with a hint on how to
    // supply the password.
    if (!password && !hasTerminal())
        throw Exception(QStringLiteral("%1 needs a password: set %2 or run hqcopy-admin on a terminal")
                            .arg(target, QLatin1String(kPasswordVariable)));
    if (!password)
        password = readTerminalPassword(QStringLiteral("Password for %1: ").arg(target));
    // Still no value after the prompt means that the user broke it off; the dereference below
    // relies on this check.
    if (!password)
        throw Exception(QStringLiteral("sign-on cancelled"));
    return withPassword(connectionString, *password);
}

int run(const Command &command, QTextStream &out)
{
    // Comes before signing on and opening, so a wrong folder is reported without asking for a
    // password or touching a server.
    requireDemoServer(command.host);
    TADOConnection connection;
    connection.SetConnectionString(signedOn(command.host.dataConnection));
    connection.Open();
    if (command.name == u"export")
        return AdminCommands::exportCatalogue(&connection, command.import.file, out);
    if (command.name == u"import")
        return AdminCommands::importCatalogue(&connection, command.import, out);
    // No name check is needed: readCommand lets only export, import and verify through. A new
    // command needs a branch above, or it would run verify.
    return AdminCommands::verify(&connection, out);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(BuildVersion::text());
    QTextStream out(stdout);
    QTextStream err(stderr);
    QCommandLineParser parser;
    addOptions(parser);
    // parse is used instead of process, which would print its own message and end the program;
    // here the usage follows the error and the exit code is 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        err << "hqcopy-admin: " << parser.errorText() << '\n' << usage;
        return 2;
    }
    // Answered before readCommand, which would reject "hqcopy-admin --help" for its missing
    // command.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        out << parser.helpText();
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        // The command-line test expects this form: tool name, a space, the version text and a line
        // break.
        out << "hqcopy-admin " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    Command command;
    try {
        command = readCommand(parser);
    } catch (const Exception &error) {
        // The message can repeat an argument the user typed, such as a connection string in the
        // wrong place, so it is masked before it is printed.
        err << "hqcopy-admin: " << ConnectionString::masked(error.Message()) << Qt::endl;
        return 2;
    }
    try {
        // Kept out of the first try block on purpose of the exit code: from here on a failure
        // returns 1, for example when there is no server in the folder, while a malformed command
        // returned 2.
        command.host = hostOptionsFrom(parser, false);
        return run(command, out);
    } catch (const Exception &error) {
        err << "hqcopy-admin: " << ConnectionString::masked(error.Message()) << Qt::endl;
    } catch (const std::exception &error) {
        // Catches standard library errors too, so they end in a message and exit code 1 instead of
        // terminating the process.
        err << "hqcopy-admin: " << ConnectionString::masked(QString::fromUtf8(error.what())) << Qt::endl;
    }
    // Reached only after one of the two handlers above; a command that completes has already
    // returned its own code, which for verify can also be 1.
    return 1;
}
