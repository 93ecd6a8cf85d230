/*
 * Gives a database a text by which two connection strings can be compared. configuredIdentity
 * works from the connection string alone, while connectedIdentity asks the server for its own name
 * first and falls back to the configured text. Names are put in lower case, but an embedded folder
 * keeps its case.
 */
#include "siteidentity.h"

#include "siteconnection.h"

#include "platform/core/connectionstring.h"
#include "platform/core/exception.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"

#include <QDir>
#include <QFileInfo>

namespace Sync {

namespace {

// The value of the last item of one of `keys` (the last one counts).
QString item(const QList<ConnectionString::Item> &items, std::initializer_list<const char *> keys)
{
    QString value;
    for (const ConnectionString::Item &i : items) {
        for (const char *wanted : keys) {
            if (i.is(QLatin1StringView(wanted)))
                value = i.value.trimmed();
        }
    }
    return value;
}

QString folderIdentity(const QString &folder, const QString &baseFolder)
{
    const QString absolute = QDir(baseFolder.isEmpty() ? QDir::currentPath() : baseFolder).absoluteFilePath(folder);
    // Resolves symbolic links, so two paths to one folder give one identity. It is empty for a
    // folder that does not exist, and the absolute path then stands in.
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? absolute : canonical);
}

} // namespace

QString configuredIdentity(const QString &connectionString, const QString &baseFolder)
{
    const auto items = ConnectionString::items(connectionString);
    const QString database = item(items, {"initial catalog", "database"}).toLower();
    if (!embeddedFolder(connectionString).isEmpty()) {
        return QStringLiteral("embedded %1 database %2")
            .arg(folderIdentity(embeddedFolder(connectionString), baseFolder), database);
    }
    QString server = item(items, {"server", "address", "addr", "network address"}).toLower();
    if (server.startsWith(QLatin1String("tcp:")))
        server = server.mid(4);
    // Two servers on one host differ by their port: FreeTDS's Port item,
    // or SQL Server's own "host,port"; 1433 when neither is given.
    QString port = item(items, {"port"});
    // A port after the comma replaces the Port item: tcp:DB1,1444 becomes db1:1444, and plain DB1
    // becomes db1:1433.
    if (const qsizetype comma = server.lastIndexOf(u','); comma >= 0) {
        port = server.mid(comma + 1).trimmed();
        server = server.left(comma).trimmed();
    }
    // A named instance (host\name) is told apart by its name, so the default port is not added to
    // it.
    if (!server.isEmpty() && !server.contains(u'\\'))
        server += u':' + (port.isEmpty() ? QStringLiteral("1433") : port);
    if (server.isEmpty()) {
        const QString dsn = item(items, {"dsn"}).toLower();
        // Neither folder, server nor DSN: the empty result means that the string identifies
        // nothing, and must not be taken as a match.
        if (dsn.isEmpty())
            return {};
        return QStringLiteral("dsn %1 database %2").arg(dsn, database);
    }
    return QStringLiteral("server %1 database %2").arg(server, database);
}

QString connectedIdentity(TADOConnection &connection, const QString &connectionString, const QString &baseFolder)
{
    if (embeddedFolder(connectionString).isEmpty()) {
        try {
            const ResultSet rows =
                connection.provider()->execute(QStringLiteral("select @@SERVERNAME, DB_NAME()")).resultSets.value(0);
            // A server that returns no name for itself falls through to the configured text, as
            // one that refuses the query does.
            if (rows.rowCount() == 1 && !rows.value(0, 0).toString().isEmpty())
                return QStringLiteral("SQL Server %1 database %2")
                    .arg(rows.value(0, 0).toString().toLower(), rows.value(0, 1).toString().toLower());
        } catch (const Exception &) {
            // Not a SQL Server that says: the text is all there is.
        }
    }
    return configuredIdentity(connectionString, baseFolder);
}

} // namespace Sync
