#pragma once

#include "platform_tds_export.h"
#include "platform/core/resultset.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace Tds {

class Reader;
class Writer;

// Data type codes of TYPE_INFO.
namespace Type {
constexpr quint8 Null = 0x1F, Int1 = 0x30, Bit = 0x32, Int2 = 0x34, Int4 = 0x38, DateTim4 = 0x3A, Flt4 = 0x3B,
                 Money = 0x3C, DateTime = 0x3D, Flt8 = 0x3E, Money4 = 0x7A, Int8 = 0x7F;
constexpr quint8 Guid = 0x24, IntN = 0x26, DateN = 0x28, TimeN = 0x29, DateTime2N = 0x2A, DateTimeOffsetN = 0x2B,
                 BitN = 0x68, DecimalN = 0x6A, NumericN = 0x6C, FltN = 0x6D, MoneyN = 0x6E, DateTimeN = 0x6F;
constexpr quint8 Char = 0x2F, VarChar = 0x27, Binary = 0x2D, VarBinary = 0x25;
constexpr quint8 BigVarBinary = 0xA5, BigVarChar = 0xA7, BigBinary = 0xAD, BigChar = 0xAF, NVarChar = 0xE7,
                 NChar = 0xEF, Text = 0x23, Image = 0x22, NText = 0x63, Xml = 0xF1, Variant = 0x62, Udt = 0xF0;
} // namespace Type

constexpr quint16 kMaxLength = 0xFFFF; // the length of a MAX type

// How a value is typed on the wire.
struct TypeInfo
{
    quint8 code = Type::IntN;
    quint32 length = 4;    // the largest value in bytes (kMaxLength for MAX types)
    quint8 precision = 0;  // decimal and numeric
    quint8 scale = 0;      // decimal, numeric, time, datetime2
    QByteArray collation;  // five bytes, for character types
    QString table;         // text, ntext, image in COLMETADATA

    bool isMax() const;
    bool isCharacter() const;
};

// Chinese_PRC_CI_AS: LCID 0x0804, case-insensitive, accent-sensitive,
// kana- and width-insensitive; code page 936.
PLATFORM_TDS_EXPORT QByteArray serverCollation();

// TYPE_INFO of an RPC parameter. Throws ProtocolError for a type it does
// not know and Unsupported for one it will not take.
PLATFORM_TDS_EXPORT TypeInfo readTypeInfo(Reader &r);
// A parameter's value: integers as qlonglong, bit as bool, float, real,
// money and decimal as double (a decimal of scale 0 that fits as qlonglong),
// date and time types as QDateTime, character types as QString (8-bit ones
// decoded in their collation's code page), binary types as QByteArray, NULL
// as a null QVariant. `largest` bounds a MAX value's size.
PLATFORM_TDS_EXPORT QVariant readValue(Reader &r, const TypeInfo &t, qsizetype largest);

// The wire type of a result column, from the type the server declares.
PLATFORM_TDS_EXPORT TypeInfo typeOfColumn(const ResultColumn &c);
PLATFORM_TDS_EXPORT void writeTypeInfo(Writer &w, const TypeInfo &t, bool withTable);
// Writes a value in its type; throws ValueError when it cannot be one.
PLATFORM_TDS_EXPORT void writeValue(Writer &w, const TypeInfo &t, const QVariant &v);

// A value that cannot take its column's type, with SQL Server's message.
class PLATFORM_TDS_EXPORT ValueError : public std::runtime_error
{
public:
    ValueError(int number, const QString &message);
    int number;
    QString message;
};

// The SQL Server name of a type, as sp_describe and error texts write it.
PLATFORM_TDS_EXPORT QString typeName(const TypeInfo &t);

} // namespace Tds
