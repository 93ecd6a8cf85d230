/*
 * Asks the database server for its clock over a connection that the user object borrows and never
 * deletes.
 */
#include "tuser.h"
#include "tznadoquery.h"

#include "platform/core/exception.h"
#include "platform/data/tfield.h"

Tuser::Tuser(TADOConnection *connection)
    : m_connection(connection)
{
}

QDateTime Tuser::GetServerDate() const
{
    // A default-constructed user has no connection.
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("当前用户没有数据库连接"), QStringLiteral("select getdate()"));
    TZNAdoQuery query;
    query.SetConnection(m_connection);
    query.SQL().SetText(QStringLiteral("select getdate()"));
    query.Open();
    return query.Fields(0)->AsDateTime();
}
