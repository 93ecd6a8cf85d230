/*
 * Turns a site's connection string into an open connection that carries the agent's mark. openSite
 * first resolves the text (the password variable, then the embedded folder or the FreeTDS
 * encryption), then adds the timeouts, checks that an embedded folder exists, opens the connection
 * and sets CONTEXT_INFO. Each step takes text and returns text, so the steps share no state and
 * the caller's string stays unresolved. A rule broken on the way ends in an Exception rather than
 * in a connection.
 */
#include "siteconnection.h"

#include "platform/core/connectionstring.h"
#include "platform/core/exception.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"

#include <QDir>

#include <algorithm>

namespace Sync {

namespace {

using ConnectionString::Item;

bool namesVariable(const QString &value)
{
    return value.contains(QLatin1String("${"));
}

// The password item that names the site's variable, or null when there is
// none. Throws for a password or a variable written anywhere else.
const Item *passwordItem(const QString &siteCode, const QList<Item> &items)
{
    // For site 001 this is ${HQ_SITE_001_PWD}; the comparison below is exact, so another site's
    // variable or text around the name is refused like a written password.
    const QString variable = QStringLiteral("${") + passwordVariable(siteCode) + u'}';
    const Item *found = nullptr;
    for (const Item &item : items) {
        if (item.isPassword()) {
            // An empty password item gives nothing away and names no variable, so it passes
            // without counting as found.
            if (item.value.isEmpty())
                continue;
            if (item.value != variable) {
                throw Exception(QStringLiteral("The connection string of site %1 holds a password; name the "
                                               "environment variable for it instead (PWD=%2).")
                                    .arg(siteCode, variable));
            }
            // Points into the caller's list, which has to outlive the pointer and stay unchanged
            // while it is used.
            found = &item;
        } else if (namesVariable(item.value) || namesVariable(item.key)) {
            throw Exception(QStringLiteral("The connection string of site %1 names an environment variable in its "
                                           "item %2; only the password may name one (PWD=%3).")
                                .arg(siteCode, item.key, variable));
        }
    }
    return found;
}

bool isFreeTds(const QList<Item> &items)
{
    for (const Item &item : items) {
        if (item.is(QLatin1StringView("driver"))) {
            const QString driver = item.value.toLower();
            // The driver may be given by its registered name or by the path of its library, such
            // as /usr/lib/libtdsodbc.so; either form matches. The first driver item decides.
            return driver.contains(QLatin1String("freetds")) || driver.contains(QLatin1String("tdsodbc"));
        }
    }
    return false;
}

// FreeTDS's driver (before 1.4) knows no Encrypt item: it reads its own
// Encryption, and passes over Encrypt=yes without a word, sending the
// password in the clear to a server that offers no TLS. What Encrypt asks
// is given to it in its own words.
QString withFreeTdsEncryption(const QString &siteCode, const QString &text)
{
    // An Encryption item that is already there wins over Encrypt, and other drivers get their text
    // back untouched.
    if (!isFreeTds(ConnectionString::items(text)) || !ConnectionString::value(text, QLatin1StringView("encryption")).isNull())
        return text;
    const QString encrypt = ConnectionString::value(text, QLatin1StringView("encrypt")).trimmed().toLower();
    if (encrypt.isNull())
        return text;
    QString level;
    // FreeTDS fails the login under "require" when the server offers no TLS, and goes on without
    // it under "request". So Server=a;Encrypt=yes gains ;Encryption=require. An unknown word
    // throws, since passing it over would leave the encryption undecided.
    if (encrypt == u"yes" || encrypt == u"true" || encrypt == u"mandatory" || encrypt == u"strict")
        level = QStringLiteral("require");
    else if (encrypt == u"no" || encrypt == u"false" || encrypt == u"optional")
        level = QStringLiteral("request");
    else
        throw Exception(QStringLiteral("The connection string of site %1 gives Encrypt=%2; yes, mandatory, strict, no "
                                       "or optional expected.")
                            .arg(siteCode, encrypt.left(20)));
    QString out = text.trimmed();
    if (!out.isEmpty() && !out.endsWith(u';'))
        out += u';';
    return out + QStringLiteral("Encryption=") + level;
}

} // namespace

QString passwordVariable(const QString &siteCode)
{
    return QStringLiteral("HQ_SITE_") + siteCode + QStringLiteral("_PWD");
}

void checkNoPassword(const QString &siteCode, const QString &connectionString)
{
    // Called for its exceptions alone; the item it finds is not needed here.
    passwordItem(siteCode, ConnectionString::items(connectionString));
}

QString resolveConnectionString(const QString &siteCode, const QString &connectionString, const QString &baseFolder)
{
    QString out = connectionString;
    QList<Item> items = ConnectionString::items(out);
    if (const Item *password = passwordItem(siteCode, items)) {
        const QByteArray name = passwordVariable(siteCode).toLocal8Bit();
        // Only a variable that is not set at all throws; one set to an empty value passes and
        // gives an empty password.
        if (!qEnvironmentVariableIsSet(name.constData()))
            throw Exception(QStringLiteral("The environment variable %1 that the connection string of site %2 names "
                                           "is not set.")
                                .arg(QString::fromLocal8Bit(name), siteCode));
        // The password pointer refers into items, so it has to be used before the next line
        // replaces that list.
        out = ConnectionString::withValue(out, *password, qEnvironmentVariable(name.constData()));
        items = ConnectionString::items(out);
    }
    const QString folder = embeddedFolder(out);
    // Without an embedded folder the text goes to a driver, and only then does the encryption item
    // matter.
    if (folder.isEmpty())
        return withFreeTdsEncryption(siteCode, out);
    if (QDir::isAbsolutePath(folder) || baseFolder.isEmpty())
        return out;
    // Searched from the end because embeddedFolder keeps the last Data Source: the item changed
    // must be the one the folder was read from. With the base folder /srv/hq, Data Source=data
    // becomes /srv/hq/data.
    for (auto item = items.crbegin(); item != items.crend(); ++item) {
        if (item->is(QLatin1StringView("data source")))
            return ConnectionString::withValue(out, *item, QDir(baseFolder).absoluteFilePath(folder));
    }
    return out;
}

QString withTimeouts(const QString &connectionString, const SiteTimeouts &timeouts)
{
    const QList<Item> items = ConnectionString::items(connectionString);
    if (!isFreeTds(items))
        return connectionString;
    auto given = [&](QLatin1StringView key) {
        return std::any_of(items.cbegin(), items.cend(), [&](const Item &item) { return item.is(key); });
    };
    QString out = connectionString.trimmed();
    auto add = [&](const QString &item) {
        // A separator is added only where the text lacks one, so a string that ends in a semicolon
        // gets no empty item.
        if (!out.isEmpty() && !out.endsWith(u';'))
            out += u';';
        out += item;
    };
    // With the default timeouts, Driver=FreeTDS;Server=a ends up as
    // Driver=FreeTDS;Server=a;TDS_Version=7.4;Connect Timeout=30;Timeout=300. Each item is tested
    // by itself, so a string that gives one of them still receives the others.
    if (!given(QLatin1StringView("tds_version")))
        add(QStringLiteral("TDS_Version=7.4"));
    if (!Data::hasLoginTimeout(connectionString))
        add(QStringLiteral("Connect Timeout=%1").arg(timeouts.loginSeconds));
    if (!given(QLatin1StringView("timeout")))
        add(QStringLiteral("Timeout=%1").arg(timeouts.statementSeconds));
    return out;
}

QString embeddedFolder(const QString &connectionString)
{
    QString provider;
    QString folder;
    for (const Item &item : ConnectionString::items(connectionString)) {
        if (item.is(QLatin1StringView("provider")))
            provider = item.value.trimmed();
        else if (item.is(QLatin1StringView("data source")))
            folder = item.value.trimmed();
    }
    // An embedded string without a Data Source also gives an empty result, so callers treat it
    // like a string for a driver.
    return provider.compare(QLatin1String("embedded"), Qt::CaseInsensitive) == 0 ? folder : QString();
}

std::unique_ptr<TADOConnection> openSite(const QString &siteCode, const QString &connectionString,
                                         const QString &baseFolder, const SiteTimeouts &timeouts)
{
    // Resolved before the folder is read, so that the check below sees the absolute path and not
    // one relative to the working directory.
    const QString resolved = withTimeouts(resolveConnectionString(siteCode, connectionString, baseFolder), timeouts);
    const QString folder = embeddedFolder(resolved);
    // The embedded server would create a missing folder's files on demand;
    // a site that is not there is unreachable.
    if (!folder.isEmpty() && !QDir(folder).exists())
        throw Exception(QStringLiteral("The server folder %1 does not exist.").arg(folder));
    auto connection = std::make_unique<TADOConnection>();
    try {
        connection->SetConnectionString(resolved);
        connection->Open();
    } catch (const Exception &e) {
        // The agent logs what it could not reach: never the password, whether
        // a driver quotes the connection string or the password alone.
        QString message = ConnectionString::masked(e.Message());
        const QString password = qEnvironmentVariable(passwordVariable(siteCode).toLocal8Bit().constData());
        // Replaced only when the site's string names the variable; otherwise a variable that is
        // set but not used here could blank out unrelated words of the message.
        if (!password.isEmpty() && connectionString.contains(QStringLiteral("${") + passwordVariable(siteCode) + u'}'))
            message.replace(password, QLatin1String("***"));
        throw Exception(message);
    }
    // Set before the connection is handed out, so that no write of a caller can reach the capture
    // triggers unmarked and be recorded as a change of the site.
    connection->Execute(QStringLiteral("set context_info ") + QLatin1String(kAgentMark));
    return connection;
}

} // namespace Sync
