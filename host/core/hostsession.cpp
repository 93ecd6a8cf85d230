/*
 * Opens and closes the host's session and publishes it through the global pointers.
 * initHostServices builds a complete HostSession in a local first: two connections, a scratch
 * query on each, then the user read from the system database. Once that has succeeded, the session
 * moves into a function-local static and publish points the globals into it. ExecSQLs and
 * GetFieldValue reach the data database through dataConnection, so they need an open session.
 */
#include "hostservices.h"
#include "tuser.h"
#include "tznadoquery.h"

#include "platform/core/connectionstring.h"
#include "platform/core/exception.h"
#include "platform/data/provider.h"
#include "platform/data/tadoconnection.h"
#include "platform/data/tfield.h"
#include "platform/data/tparameters.h"

#include <memory>

TADOConnection *GConnect_data = nullptr;
TADOConnection *GConnect_SYS = nullptr;
TZNAdoQuery *GQry_temp_data = nullptr;
TZNAdoQuery *GQry_temp_sys = nullptr;
Tuser *curruser = nullptr;

namespace {

// What initHostServices owns; the globals point into it. Members are freed
// in reverse order: the queries before their connections.
struct HostSession
{
    std::unique_ptr<TADOConnection> data;
    std::unique_ptr<TADOConnection> sys;
    std::unique_ptr<TZNAdoQuery> tempData;
    std::unique_ptr<TZNAdoQuery> tempSys;
    // Declared last and so freed first, as loadUser hands it a raw pointer to the data connection.
    std::unique_ptr<Tuser> user;
};

std::unique_ptr<HostSession> &session()
{
    static std::unique_ptr<HostSession> current;
    return current;
}

void publish(HostSession *s)
{
    GConnect_data = s ? s->data.get() : nullptr;
    GConnect_SYS = s ? s->sys.get() : nullptr;
    GQry_temp_data = s ? s->tempData.get() : nullptr;
    GQry_temp_sys = s ? s->tempSys.get() : nullptr;
    curruser = s ? s->user.get() : nullptr;
}

std::unique_ptr<TADOConnection> openConnection(const QString &connectionString)
{
    auto connection = std::make_unique<TADOConnection>();
    connection->SetConnectionString(connectionString);
    // Only EDatabaseError is rewritten; another exception passes unchanged, and the unique_ptr
    // frees the connection either way.
    try {
        connection->Open();
    } catch (const EDatabaseError &error) {
        // The provider's text may quote the connection string: no password
        // reaches a message or a log. The message names what was reached.
        throw EDatabaseError(QStringLiteral("Cannot connect to %1: %2")
                                 .arg(ConnectionString::describeTarget(connectionString),
                                      ConnectionString::masked(error.Message())),
                             ConnectionString::masked(error.Sql()));
    }
    return connection;
}

std::unique_ptr<TZNAdoQuery> scratchQuery(TADOConnection *connection)
{
    auto query = std::make_unique<TZNAdoQuery>();
    query->SetConnection(connection);
    return query;
}

// The host's users live in the system database: code, name, group.
std::unique_ptr<Tuser> loadUser(TADOConnection *sys, TADOConnection *data, const QString &userCode)
{
    TZNAdoQuery query;
    query.SetConnection(sys);
    query.SQL().SetText(QStringLiteral(
        "select usercode, username, usergroup from users where usercode = :code"));
    query.Parameters().ParamByName(QStringLiteral("code"))->SetValue(userCode);
    query.Open();
    if (query.IsEmpty())
        throw Exception(QStringLiteral("用户[%1]不存在").arg(userCode));
    auto user = std::make_unique<Tuser>(data);
    user->UserCode = query.FieldByName(QStringLiteral("usercode"))->AsString();
    user->UserName = query.FieldByName(QStringLiteral("username"))->AsString();
    user->UserGroup = query.FieldByName(QStringLiteral("usergroup"))->AsString();
    return user;
}

// Stops a statement before initHostServices or after the connection has closed; the exception
// carries the statement.
TADOConnection *dataConnection(const QString &sql)
{
    if (!GConnect_data || !GConnect_data->Connected())
        throw EDatabaseError(QStringLiteral("数据库连接尚未打开"), sql);
    return GConnect_data;
}

} // namespace

void initHostServices(const QString &dataConnectionString, const QString &sysConnectionString,
                      const QString &userCode)
{
    // Ends the old session before the new one opens, so a failed start leaves no session at all:
    // the globals are null and hostServicesReady() is false.
    shutdownHostServices();
    auto next = std::make_unique<HostSession>();
    next->data = openConnection(dataConnectionString);
    next->sys = openConnection(sysConnectionString);
    next->tempData = scratchQuery(next->data.get());
    next->tempSys = scratchQuery(next->sys.get());
    next->user = loadUser(next->sys.get(), next->data.get(), userCode.trimmed());
    // Reached when nothing has thrown. The session is stored before it is published, since next is
    // empty after the move.
    session() = std::move(next);
    publish(session().get());
    installHostErrorDisplay();
}

void shutdownHostServices()
{
    // The globals are cleared first, so that code run by the destructors finds null and not a
    // half-freed object.
    publish(nullptr);
    session().reset();
}

bool hostServicesReady()
{
    return session() != nullptr;
}

void ExecSQLs(const QString &sql, int mode)
{
    Q_UNUSED(mode)
    dataConnection(sql)->Execute(sql);
}

QVariant GetFieldValue(const QString &sql, const QVariant &def, int mode)
{
    Q_UNUSED(mode)
    TZNAdoQuery query;
    // A query of its own leaves alone the result set of GQry_temp_data, which a plug-in may be
    // reading.
    query.SetConnection(dataConnection(sql));
    query.SQL().SetText(sql);
    query.Open();
    // def stands in for no row, no column or NULL; an empty string or a zero is a value and is
    // returned.
    if (query.IsEmpty() || query.FieldCount() == 0 || query.Fields(0)->IsNull())
        return def;
    return query.Fields(0)->Value();
}

