#pragma once

#include <QString>

namespace Capture {

// The T-SQL definition of the change table that the capture triggers
// write, under its qualified name; db/mssql's procedures create the same.
inline QString changeTableDefinition(const QString &qualifiedName)
{
    return QStringLiteral("create table %1 (id int identity(1,1) not null primary key, tablename varchar(128) not null, "
                          "operation char(1) not null, keywhere varchar(2000) null, change_time datetime not null)")
        .arg(qualifiedName);
}

} // namespace Capture
