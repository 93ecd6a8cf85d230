#pragma once

#include <QString>

namespace Server::Internal {

// The SQL Server type behind a column's declared type text.
enum class Family { Unknown, Bool, Int, Double, DateTime, String, Bytes };

struct DeclaredType
{
    QString base; // SQL Server type name, lower case, without arguments
    int size = 0; // GBK bytes / characters of a character type, bytes otherwise
    int precision = 0;
    int scale = 0;
    Family family = Family::Unknown;
};

DeclaredType declaredType(const QString &decl);
// syscolumns.xtype / systypes.xtype of a type name.
int xtypeOf(const QString &base);
// syscolumns.length.
int storageLength(const DeclaredType &t);

} // namespace Server::Internal
