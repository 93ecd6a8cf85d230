/*
 * Turns a site's connection string into an open, marked connection. The text is resolved first: a
 * written password is refused, variables are filled in from the environment, and a relative
 * embedded folder is anchored at the base folder. The folder check and the opening then use only
 * the resolved text. Failures surface as exceptions, so a caller never receives a half-prepared
 * connection.
 */
#include "siteconnection.h"

#include "platform/core/exception.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"

#include <QDir>
#include <QRegularExpression>

namespace Sync {

namespace {

// Compares exactly, so the key must already be in lower case.
bool isPasswordKey(const QString &key)
{
    return key == QLatin1String("pwd") || key == QLatin1String("password");
}

const QRegularExpression &variablePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\$\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    return pattern;
}

// A value spliced into a connection string as one item's value.
QString connectionValue(const QString &value)
{
    // A semicolon or quote in the value could otherwise end the item early: a;b goes in as "a;b",
    // and a"b as "a""b".
    static const QRegularExpression special(QStringLiteral("[;{}\"'=]|^\\s|\\s$"));
    if (!special.match(value).hasMatch())
        return value;
    return u'"' + QString(value).replace(u'"', QLatin1String("\"\"")) + u'"';
}

} // namespace

void checkNoPassword(const QString &connectionString)
{
    // The variable must be the whole value: ${DB_PWD} passes, while abc${DB_PWD} is refused
    // because part of the password is written out.
    static const QRegularExpression onlyVariable(QStringLiteral("^\\s*\\$\\{[A-Za-z_][A-Za-z0-9_]*\\}\\s*$"));
    for (const auto &[key, value] : Data::parseConnectionString(connectionString)) {
        if (isPasswordKey(key) && !value.isEmpty() && !onlyVariable.match(value).hasMatch())
            throw Exception(QStringLiteral("The connection string holds a password; name an environment variable "
                                           "for it instead (PWD=${NAME})."));
    }
}

QString resolveConnectionString(const QString &connectionString, const QString &baseFolder)
{
    // Must see the text before substitution; afterwards a password taken from a variable would
    // look like one written in the string.
    checkNoPassword(connectionString);
    QString out;
    qsizetype last = 0;
    auto it = variablePattern().globalMatch(connectionString);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        if (!qEnvironmentVariableIsSet(name.toLocal8Bit().constData()))
            throw Exception(QStringLiteral("The environment variable %1 that the connection string names is not set.")
                                .arg(name));
        // Only the original text is searched for variables, so a ${...} inside a substituted value
        // is not expanded in turn.
        out += connectionString.mid(last, m.capturedStart() - last);
        out += connectionValue(qEnvironmentVariable(name.toLocal8Bit().constData()));
        last = m.capturedEnd();
    }
    out += connectionString.mid(last);
    const QString folder = embeddedFolder(out);
    if (folder.isEmpty() || QDir::isAbsolutePath(folder) || baseFolder.isEmpty())
        return out;
    QStringList items;
    for (const auto &[key, value] : Data::parseConnectionString(out)) {
        // With base folder /srv, a Data Source of db becomes /srv/db. The string is rebuilt from
        // parsed items, so values are quoted again where they need it.
        const QString v = key == QLatin1String("data source") ? QDir(baseFolder).absoluteFilePath(value) : value;
        items << key + u'=' + connectionValue(v);
    }
    return items.join(u';');
}

QString embeddedFolder(const QString &connectionString)
{
    QString provider;
    QString folder;
    for (const auto &[key, value] : Data::parseConnectionString(connectionString)) {
        if (key == QLatin1String("provider"))
            provider = value;
        else if (key == QLatin1String("data source"))
            folder = value;
    }
    // Decided after the loop, because the two items may come in either order.
    return provider.compare(QLatin1String("embedded"), Qt::CaseInsensitive) == 0 ? folder : QString();
}

std::unique_ptr<TADOConnection> openSite(const QString &connectionString, const QString &baseFolder)
{
    const QString resolved = resolveConnectionString(connectionString, baseFolder);
    const QString folder = embeddedFolder(resolved);
    // The embedded server would create a missing folder's files on demand;
    // a site that is not there is unreachable.
    if (!folder.isEmpty() && !QDir(folder).exists())
        throw Exception(QStringLiteral("The server folder %1 does not exist.").arg(folder));
    auto connection = std::make_unique<TADOConnection>();
    connection->SetConnectionString(resolved);
    connection->Open();
    // Runs before the connection is handed out, so that no write of the caller goes through
    // unmarked.
    connection->Execute(QStringLiteral("set context_info ") + QLatin1String(kAgentMark));
    return connection;
}

} // namespace Sync
