// The procedures the server always has: cp_system_log, the operation log
// of the host family, and SQL Server's sp_helpindex.

#include "builtins.h"

#include "helpindex.h"
#include "proceduresession.h"

#include "platform/core/exception.h"
#include "platform/core/tsql.h"

namespace Server::Internal {

namespace {

QString logTableDefinition(const QString &qualifiedName)
{
    return QStringLiteral("create table %1 (id int identity(1,1) not null primary key, usercode varchar(20) null, "
                          "username varchar(50) null, caption varchar(100) null, action varchar(50) null, "
                          "computer varchar(50) null, log_time datetime not null)")
        .arg(qualifiedName);
}

QString schemaSql(const QString &schema)
{
    return schema == QLatin1String("main") ? schema : Sql::quoteName(schema);
}

void systemLog(ProcedureCall &call)
{
    if (call.args.size() != 5)
        throw EDatabaseError(QStringLiteral("Procedure cp_system_log expects 5 arguments (user code, user name, "
                                            "caption, action, computer), %1 given.")
                                 .arg(call.args.size()));
    call.server.ensureTable(call.schema, QStringLiteral("sys_log"),
                            logTableDefinition(Tsql::bracketed(call.database) + QStringLiteral(".dbo.sys_log")));
    QVariantList values;
    for (const QVariant &v : call.args)
        values << (v.isNull() ? QVariant() : QVariant(v.toString()));
    call.server.exec(QStringLiteral("INSERT INTO %1.sys_log (usercode, username, caption, action, computer, log_time) "
                                    "VALUES (?, ?, ?, ?, ?, hq_getdate())")
                         .arg(schemaSql(call.schema)),
                     values);
    call.result.rowsAffected = 1;
}

} // namespace

void registerBuiltins(const std::function<void(const QString &, Procedure)> &add)
{
    add(QStringLiteral("cp_system_log"), systemLog);
    add(QStringLiteral("sp_helpindex"), helpIndex);
}

} // namespace Server::Internal
