/*
 * Turns a SQL Server login, given by options or the [sqlserver] settings, into ODBC connection
 * strings without a password, and handles the password apart from them. sqlServerRequested tells
 * whether a server was named; readSqlServerLogin then gathers and checks the values, and
 * connectionString writes the string for one database. Later, needsPassword tells whether a
 * finished string still lacks a password, takePasswordVariable fetches one from the environment
 * and withPassword appends it.
 */
#include "host/options/sqlserverlogin.h"

#include "platform/core/exception.h"
#include "platform/core/connectionstring.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace {

const QString kServerKey = QStringLiteral("sqlserver/server");
const QString kDatabaseKey = QStringLiteral("sqlserver/database");
const QString kSystemDatabaseKey = QStringLiteral("sqlserver/system_database");
const QString kLoginKey = QStringLiteral("sqlserver/login");
const QString kIntegratedKey = QStringLiteral("sqlserver/integrated");
const QString kDriverKey = QStringLiteral("sqlserver/driver");
const QString kTdsVersionKey = QStringLiteral("sqlserver/tds_version");

// An ODBC attribute value: in braces when it holds a character that would end
// or open it, with a closing brace doubled.
QString odbcValue(const QString &value)
{
    // Whitespace counts as special too. For example a;b becomes {a;b} and a}b becomes {a}}b},
    // while FreeTDS stays bare.
    static const QRegularExpression special(QStringLiteral("[;{}\\s]"));
    if (!value.contains(special))
        return value;
    QString escaped = value;
    escaped.replace(u'}', QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

// A setting as text: the INI format reads "host,1433" as a list of two.
QString settingText(const QSettings &settings, const QString &key, const QString &fallback = {})
{
    const QVariant stored = settings.value(key, fallback);
    return stored.typeId() == QMetaType::QStringList ? stored.toStringList().join(u',') : stored.toString();
}

// The option wins even when empty. The fallback applies when the key is absent from the file; a
// key stored with an empty value yields empty text.
QString value(const QCommandLineParser &parser, const QString &option, const QSettings &settings,
              const QString &key, const QString &fallback)
{
    if (parser.isSet(option))
        return parser.value(option);
    return settingText(settings, key, fallback);
}

QString item(const QString &connectionString, const char *key)
{
    return ConnectionString::value(connectionString, QLatin1StringView(key)).trimmed();
}

// sspi is accepted because Integrated Security=SSPI is a usual spelling. Other text, such as on,
// counts as false.
bool isTrue(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return t == u"yes" || t == u"true" || t == u"sspi" || t == u"1";
}

} // namespace

QString SqlServerLogin::connectionString(const QString &database) const
{
    // FreeTDS takes the port apart from the host; "host,port" is SQL Server's
    // own way of writing both.
    QString host = server;
    QString port;
    // The last comma or colon splits off the port: db1,1433 and db1:1433 both give
    // Server=db1;Port=1433.
    const qsizetype separator = host.lastIndexOf(QRegularExpression(QStringLiteral("[,:]")));
    // A separator in first place would leave no host, so nothing is split there. A host\instance
    // name is passed on whole, even with a port after it.
    if (separator > 0 && !host.contains(u'\\')) {
        port = host.mid(separator + 1);
        host = host.left(separator);
    }
    QString text = QStringLiteral("Provider=ODBC;Driver=%1;Server=%2").arg(odbcValue(driver), odbcValue(host));
    if (!port.isEmpty())
        text += QStringLiteral(";Port=") + odbcValue(port);
    text += QStringLiteral(";Database=") + odbcValue(database);
    if (!tdsVersion.isEmpty())
        text += QStringLiteral(";TDS_Version=") + odbcValue(tdsVersion);
    // Returns before UID is added, so needsPassword finds no user in the string and answers false.
    if (integrated)
        return text + QStringLiteral(";Trusted_Connection=Yes");
    return text + QStringLiteral(";UID=") + odbcValue(login);
}

void addSqlServerOptions(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("server"), QStringLiteral("SQL Server of both databases: host, host,port or host\\instance."),
         QStringLiteral("server")},
        {QStringLiteral("database"), QStringLiteral("Data database on the server (default zndata)."),
         QStringLiteral("name")},
        {QStringLiteral("sys-database"), QStringLiteral("System database on the server (default znsys)."),
         QStringLiteral("name")},
        {QStringLiteral("login"), QStringLiteral("SQL Server login; the password comes from %1, or is asked for.")
                                      .arg(QLatin1String(kPasswordVariable)),
         QStringLiteral("login")},
        {QStringLiteral("integrated"), QStringLiteral("Sign on with the user's Kerberos ticket instead of a login.")},
        {QStringLiteral("odbc-driver"), QStringLiteral("ODBC driver (default FreeTDS)."), QStringLiteral("driver")},
        {QStringLiteral("tds-version"), QStringLiteral("FreeTDS protocol version, e.g. 7.3."),
         QStringLiteral("version")},
    });
}

bool sqlServerRequested(const QCommandLineParser &parser, const QSettings &settings)
{
    // settingText matters here: a stored host,1433 arrives as a list, whose plain toString() is
    // empty, and the server would go unnoticed.
    return parser.isSet(QStringLiteral("server")) || !settingText(settings, kServerKey).isEmpty();
}

SqlServerLogin readSqlServerLogin(const QCommandLineParser &parser, const QSettings &settings)
{
    SqlServerLogin login;
    login.server = value(parser, QStringLiteral("server"), settings, kServerKey, {}).trimmed();
    // The struct's initial values serve as defaults: they are passed as fallbacks and written back
    // when neither option nor setting gives a name.
    login.dataDatabase = value(parser, QStringLiteral("database"), settings, kDatabaseKey, login.dataDatabase);
    login.systemDatabase =
        value(parser, QStringLiteral("sys-database"), settings, kSystemDatabaseKey, login.systemDatabase);
    login.login = value(parser, QStringLiteral("login"), settings, kLoginKey, {});
    // --login beats a stored integrated=true: integrated becomes false and the login given is
    // used. --integrated in turn beats a stored login, which is cleared below.
    login.integrated = parser.isSet(QStringLiteral("integrated"))
                       || (!parser.isSet(QStringLiteral("login")) && isTrue(settingText(settings, kIntegratedKey)));
    login.driver = value(parser, QStringLiteral("odbc-driver"), settings, kDriverKey, login.driver);
    login.tdsVersion = value(parser, QStringLiteral("tds-version"), settings, kTdsVersionKey, {});
    // Refused by its mere presence, even when it is empty or the options supply the login.
    if (settings.contains(QStringLiteral("sqlserver/password")))
        throw Exception(QStringLiteral("the settings file holds a password (sqlserver/password): remove it; the host "
                                       "takes the password from %1 or asks for it")
                            .arg(QLatin1String(kPasswordVariable)));
    if (login.integrated && parser.isSet(QStringLiteral("login")) && parser.isSet(QStringLiteral("integrated")))
        throw Exception(QStringLiteral("give --login or --integrated, not both"));
    if (login.integrated)
        login.login.clear();
    if (!login.integrated && login.login.isEmpty())
        throw Exception(QStringLiteral("SQL Server %1: give a login (--login, sqlserver/login) or integrated security "
                                       "(--integrated, sqlserver/integrated=true)")
                            .arg(login.server));
    return login;
}

bool holdsPassword(const QString &connectionString)
{
    const QList<ConnectionString::Item> items = ConnectionString::items(connectionString);
    return std::any_of(items.cbegin(), items.cend(), [](const ConnectionString::Item &i) { return i.isPassword(); });
}

bool needsPassword(const QString &connectionString)
{
    const QString provider = item(connectionString, "provider");
    // MSDASQL is the OLE DB provider for ODBC; startsWith also admits a versioned name such as
    // MSDASQL.1. Other providers, the embedded one among them, get false.
    if (provider.compare(u"ODBC", Qt::CaseInsensitive) != 0 && !provider.startsWith(u"MSDASQL", Qt::CaseInsensitive))
        return false;
    const bool user = !item(connectionString, "uid").isEmpty() || !item(connectionString, "user id").isEmpty();
    // Provider=ODBC;Server=db1;UID=report gives true; adding Trusted_Connection=Yes or a password
    // makes it false.
    return user && !holdsPassword(connectionString)
           && !isTrue(item(connectionString, "trusted_connection"))
           && !isTrue(item(connectionString, "integrated security"));
}

// Appends without looking for a password already present, so call it on a string for which
// needsPassword is true. Keep the result out of messages and settings.
QString withPassword(const QString &connectionString, const QString &password)
{
    return connectionString + QStringLiteral(";PWD=") + ConnectionString::quoted(password);
}

std::optional<QString> takePasswordVariable()
{
    if (!qEnvironmentVariableIsSet(kPasswordVariable))
        return std::nullopt;
    // Read first, then removed from the environment, so child processes started later do not
    // inherit it and a second call returns nullopt. A variable set to nothing gives an empty
    // password, not nullopt.
    const QString password = qEnvironmentVariable(kPasswordVariable);
    qunsetenv(kPasswordVariable);
    return password;
}
