// hqcopy-admin export <file> | import [--dry-run] <file> | verify
//   [--data <connection> --sys <connection> | --demo <folder>] [--settings <file>]
// The connections are those of the host: the same options, settings file and
// demo server.
#include "admincommands.h"

#include "host/app/hostoptions.h"
#include "platform/core/connectionstring.h"
#include "platform/core/exception.h"
#include "platform/data/tadoconnection.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

const char usage[] =
    "usage: hqcopy-admin export <file>\n"
    "       hqcopy-admin import [--dry-run] <file>\n"
    "       hqcopy-admin verify\n"
    "options: --data <connection> --sys <connection> | --demo <folder>, --settings <file>\n";

struct Command
{
    QString name;
    QString file;
    bool dryRun = false;
    QStringList hostArguments;
};

// The command and its own arguments; the rest are the host's options.
Command readCommand(const QStringList &arguments)
{
    Command command;
    command.hostArguments.append(arguments.value(0));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--dry-run") {
            command.dryRun = true;
        } else if (argument.startsWith(u"--")) {
            command.hostArguments.append(argument);
            if (!argument.contains(u'=') && i + 1 < arguments.size())
                command.hostArguments.append(arguments.at(++i));
        } else if (command.name.isEmpty()) {
            command.name = argument;
        } else if (command.file.isEmpty()) {
            command.file = argument;
        } else {
            throw Exception(QStringLiteral("unexpected argument: %1").arg(argument));
        }
    }
    const bool needsFile = command.name == u"export" || command.name == u"import";
    if ((needsFile && command.file.isEmpty()) || (!needsFile && command.name != u"verify")
        || (command.dryRun && command.name != u"import") || (!needsFile && !command.file.isEmpty()))
        throw Exception(QString::fromLatin1(usage).trimmed());
    return command;
}

int run(const Command &command, QTextStream &out)
{
    const HostOptions options = readHostOptions(command.hostArguments);
    if (options.usesDemoServer())
        ensureDemoServer(options.demoFolder);
    TADOConnection connection;
    connection.SetConnectionString(options.dataConnection);
    connection.Open();
    if (command.name == u"export")
        return AdminCommands::exportCatalogue(&connection, command.file, out);
    if (command.name == u"import")
        return AdminCommands::importCatalogue(&connection, command.file, command.dryRun, out);
    return AdminCommands::verify(&connection, out);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    Command command;
    try {
        command = readCommand(QCoreApplication::arguments());
    } catch (const Exception &error) {
        err << ConnectionString::masked(error.Message()) << Qt::endl;
        return 2;
    }
    try {
        return run(command, out);
    } catch (const Exception &error) {
        err << "hqcopy-admin: " << ConnectionString::masked(error.Message()) << Qt::endl;
    } catch (const std::exception &error) {
        err << "hqcopy-admin: " << ConnectionString::masked(QString::fromUtf8(error.what())) << Qt::endl;
    }
    return 1;
}
