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
    QString sizeText; // the length or precision as written ("8001", "max"); empty when none was given
    // Worked out once with the type, for the conversion of every row:
    bool sizeAllowed = true; // hasAllowedSize()
    qint64 minimum = 0;      // the values of an integer type
    qint64 maximum = 0;
    bool exact = false;      // decimal, numeric, money, smallmoney
    bool money = false;      // money, smallmoney
};

DeclaredType declaredType(const QString &decl);

// Where a type is written, for the wording of a refusal of its size.
enum class TypeUse { Convert, Column };
// SQL Server's refusal of a type's length, precision or scale, or an empty
// text when they are allowed: a character or binary type of 0 or of more
// than 8000 bytes (4000 characters for nchar and nvarchar; max only for
// the var types), a decimal's precision past 38 or its scale past the
// precision. `column` names the column of a TypeUse::Column.
QString typeSizeError(const DeclaredType &t, TypeUse use, const QString &column = {});
// The same test without building a text: true when the size is allowed.
bool hasAllowedSize(const DeclaredType &t);

// The values of an integer type (tinyint, smallint, int, bigint).
struct IntegerRange
{
    qint64 min;
    qint64 max;
};
IntegerRange integerRange(const DeclaredType &t);
// Whether the type is decimal, numeric, money or smallmoney.
bool isExactNumeric(const DeclaredType &t);
bool isMoney(const DeclaredType &t);
// syscolumns.xtype / systypes.xtype of a type name.
int xtypeOf(const QString &base);
// syscolumns.length.
int storageLength(const DeclaredType &t);

} // namespace Server::Internal
