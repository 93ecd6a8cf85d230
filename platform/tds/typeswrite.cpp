// Result columns and values as the server writes them.

#include "types.h"

#include "wire.h"
#include "wirevalues.h"

#include "platform/core/gbk.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>

#include <cmath>
#include <cstring>

namespace Tds {

namespace {

using namespace WireValues;

// The largest lengths in characters; nchar and nvarchar take two bytes each, so both limits come
// to 8000 bytes. Beyond them a column becomes a MAX type.
constexpr int kLargestShortChar = 8000;
constexpr int kLargestShortNChar = 4000;

// One sign byte and a magnitude of 4, 8, 12 or 16 bytes: nine digits stay below 2^32, so precision
// 9 takes 5 bytes in all.
int decimalBytes(int precision)
{
    return precision <= 9 ? 5 : precision <= 19 ? 9 : precision <= 28 ? 13 : 17;
}

TypeInfo fixedLength(quint8 code, quint32 length)
{
    TypeInfo t;
    t.code = code;
    t.length = length;
    return t;
}

// Builds a character or binary type from a length in bytes; zero, negative or too large asks for
// MAX. The fixed-length types have no MAX form, so they turn into their varying counterparts:
// char(9000) is sent as varchar(max).
TypeInfo character(quint8 code, int bytes, int largest)
{
    TypeInfo t;
    t.code = code;
    t.length = bytes <= 0 || bytes > largest ? kMaxLength : quint32(bytes);
    if (code == Type::BigChar && t.length == kMaxLength)
        t.code = Type::BigVarChar;
    if (code == Type::NChar && t.length == kMaxLength)
        t.code = Type::NVarChar;
    if (code == Type::BigBinary && t.length == kMaxLength)
        t.code = Type::BigVarBinary;
    // Binary types have no collation on the wire, and writeTypeInfo leaves it out for the same
    // codes.
    if (code != Type::BigVarBinary && code != Type::BigBinary)
        t.collation = serverCollation();
    return t;
}

TypeInfo large(quint8 code, const QString &table)
{
    TypeInfo t;
    t.code = code;
    // The ntext limit is even, as its characters take two bytes each.
    t.length = code == Type::NText ? 0x7FFFFFFE : 0x7FFFFFFF;
    if (code != Type::Image)
        t.collation = serverCollation();
    t.table = table;
    return t;
}

[[noreturn]] void conversionFailed(const QVariant &v, const TypeInfo &t)
{
    // The value is cut to 100 characters to keep the message short.
    throw ValueError(245, QStringLiteral("Conversion failed when converting the value '%1' to data type %2.")
                              .arg(v.toString().left(100), typeName(t)));
}

// Converts to an integer and checks it against the width in t.length, where one byte means the
// unsigned 0 to 255: 300 for a tinyint raises 8115, text that is no number 245.
qlonglong integer(const QVariant &v, const TypeInfo &t)
{
    bool ok = false;
    qlonglong n = v.toLongLong(&ok);
    if (!ok) {
        // Text with a fraction fails as an integer and comes through a double, which drops the
        // fraction: "12.7" gives 12. The bound lies just under 2^63, about 9.223e18, so the cast
        // can't overflow.
        const double d = v.toDouble(&ok);
        if (ok && std::isfinite(d) && std::fabs(d) < 9.2e18)
            n = qlonglong(d);
        else
            conversionFailed(v, t);
    }
    const qlonglong low = t.length == 1 ? 0 : t.length == 2 ? -32768 : t.length == 4 ? -2147483648LL : LLONG_MIN;
    const qlonglong high = t.length == 1 ? 255 : t.length == 2 ? 32767 : t.length == 4 ? 2147483647LL : LLONG_MAX;
    if (n < low || n > high)
        throw ValueError(8115, QStringLiteral("Arithmetic overflow error converting expression to data type %1.").arg(typeName(t)));
    return n;
}

// Lets infinities and NaN through; decimal and money test for them on their own.
double real(const QVariant &v, const TypeInfo &t)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        conversionFailed(v, t);
    return d;
}

// Writes the low `bytes` bytes. Negative numbers arrive as their two's complement, so -2 in two
// bytes is FE FF.
void writeLittleEndian(Writer &w, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i, v >>= 8)
        w.u8(quint8(v & 0xff));
}

// Scales the value by way of its decimal digits: 12.5 at scale 2 is printed as "12.50" and becomes
// 1250, the integer the wire wants. The reader puts the point back from the scale in the metadata.
void writeDecimal(Writer &w, const TypeInfo &t, const QVariant &v)
{
    QString digits;
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        // Integers skip the double, which would lose digits above 2^53; the scale is added as
        // zeros, so 7 at scale 2 gives "700".
        digits = QString::number(v.toLongLong()) + QString(t.scale, u'0');
    } else {
        const double d = real(v, t);
        if (!std::isfinite(d))
            conversionFailed(v, t);
        digits = QString::number(d, 'f', t.scale).remove(u'.');
    }
    const bool negative = digits.startsWith(u'-');
    if (negative)
        digits.remove(0, 1);
    // Leading zeros must not count against the precision: 0.05 in a decimal(2,2) is "005" here and
    // has to shrink to "5". One digit stays for zero itself.
    while (digits.size() > 1 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    // Also keeps the sum below within 128 bits, since typeOfColumn allows no more than 38 digits.
    if (digits.size() > t.precision)
        throw ValueError(8115, QStringLiteral("Arithmetic overflow error converting %1 to data type numeric.").arg(v.toString()));
    UInt128 n = 0;
    for (const QChar c : std::as_const(digits))
        n = n * 10 + unsigned(c.unicode() - u'0');
    // The size follows from the precision, not from the value, and matches the length announced in
    // the type.
    const int bytes = decimalBytes(t.precision);
    w.u8(quint8(bytes));
    // 1 is positive, 0 negative. A small negative that rounds to zero, such as -0.001 at scale 2,
    // goes out as a plain zero.
    w.u8(negative && n != 0 ? 0 : 1);
    for (int i = 0; i < bytes - 1; ++i, n >>= 8)
        w.u8(quint8(n & 0xff));
}

// Accepts whatever QVariant can turn into a date and time, then tries text once more as ISO 8601
// with milliseconds; what is still invalid raises 241.
QDateTime dateTime(const QVariant &v, const TypeInfo &t)
{
    QDateTime dt = v.toDateTime();
    if (!dt.isValid() && v.typeId() == QMetaType::QString)
        dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!dt.isValid())
        throw ValueError(241, QStringLiteral("Conversion failed when converting date and/or time from character string (%1 as %2).")
                                  .arg(v.toString().left(100), typeName(t)));
    return dt;
}

// Writes date, smalldatetime and datetime, each with its length byte in front. The clock reading
// is taken as it stands, with no change of time zone.
void writeDateTime(Writer &w, const TypeInfo &t, const QVariant &v)
{
    const QDateTime dt = dateTime(v, t);
    const qint64 days = dt.date().toJulianDay() - kJulian1900;
    const int ms = dt.time().msecsSinceStartOfDay();
    if (t.code == Type::DateN) {
        w.u8(3);
        // A date counts its days from 0001-01-01, the other two from 1900-01-01.
        writeLittleEndian(w, quint64(dt.date().toJulianDay() - kJulian0001), 3);
        return;
    }
    if (t.length == 4) {
        // smalldatetime: minutes, rounded to the nearest
        qint64 minutes = (ms + 30000) / 60000;
        qint64 d = days;
        // Rounding can reach midnight: 23:59:30 gives 86400000 / 60000 = 1440 minutes, which
        // becomes minute 0 of the next day.
        if (minutes >= 1440) {
            minutes -= 1440;
            ++d;
        }
        // Tested after the carry, because the extra day can push the date past the 16 bits it has.
        if (d < 0 || d > 65535)
            throw ValueError(242, QStringLiteral("The conversion of a value to smalldatetime resulted in an out-of-range value."));
        w.u8(4);
        w.u16(quint16(d));
        w.u16(quint16(minutes));
        return;
    }
    // Rounded to the nearest tick: 3 ms gives 14 / 10 = 1 and 7 ms gives 26 / 10 = 2, the same
    // ticks that fixedValue reads back as 3 and 7 ms.
    qint64 ticks = (qint64(ms) * 3 + 5) / 10; // three hundredths of a second
    qint64 d = days;
    // Only the last millisecond of a day gets here: 86399999 ms gives 25920000 ticks, a full day,
    // and so becomes midnight of the next one.
    if (ticks >= 25920000) {
        ticks -= 25920000;
        ++d;
    }
    w.u8(8);
    // Signed, so days before 1900 go out as negative numbers: 1899-12-31 is -1.
    w.u32(quint32(qint32(d)));
    w.u32(quint32(ticks));
}

// Gives the bytes of a value for the character, binary and large types, without length or padding,
// which the callers add.
QByteArray textBytes(const TypeInfo &t, const QVariant &v)
{
    if (t.code == Type::BigVarBinary || t.code == Type::BigBinary || t.code == Type::Image) {
        if (v.typeId() == QMetaType::QByteArray)
            return v.toByteArray();
        // Anything but a byte array is put into a binary column as its text in GBK.
        return Gbk::encode(v.toString());
    }
    // Types whose default text would not suit a client are spelled out: a bool is 1 or 0 and not
    // true or false, a date has a blank between day and time, and bytes are taken one to a
    // character.
    const QString s = v.typeId() == QMetaType::Bool ? (v.toBool() ? QStringLiteral("1") : QStringLiteral("0"))
                      : v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                      : v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray())
                                                            : v.toString();
    if (t.code == Type::NVarChar || t.code == Type::NChar || t.code == Type::NText) {
        Writer u;
        u.ucs2(s);
        return u.take();
    }
    return Gbk::encode(s);
}

// Only the types with a two-byte length, which writeShortText can write; TypeInfo::isCharacter
// also takes in text, ntext and the one-byte-length types.
bool isCharacter(const TypeInfo &t)
{
    return t.code == Type::BigVarChar || t.code == Type::BigChar || t.code == Type::NVarChar || t.code == Type::NChar;
}

// A text into a char, varchar, nchar or nvarchar (not MAX) value, encoded
// straight into the message: the way of most values of most results.
void writeShortText(Writer &w, const TypeInfo &t, const QString &s)
{
    // The encoded length isn't known until the text is written, so a zero holds its place and is
    // patched at the end.
    const qsizetype lengthAt = w.size();
    w.u16(0);
    const bool wide = t.code == Type::NVarChar || t.code == Type::NChar;
    if (wide)
        w.ucs2(s);
    else
        w.gbk(s);
    qsizetype bytes = w.size() - lengthAt - 2;
    // char(n) and nchar(n) come padded with blanks to their length.
    for (; t.code == Type::BigChar && bytes < qsizetype(t.length); ++bytes)
        w.u8(' ');
    // A blank takes two bytes here: "ab" in an nchar(4) has 4 of its 8 bytes and gets two blanks.
    for (; t.code == Type::NChar && bytes + 1 < qsizetype(t.length); bytes += 2)
        w.u16(' ');
    if (bytes > qsizetype(t.length)) {
        // Takes back the length field too, so nothing of this value stays in the buffer; the row's
        // earlier columns are left for writeRows to remove.
        w.truncate(lengthAt);
        throw ValueError(8152, QStringLiteral("String or binary data would be truncated."));
    }
    w.patchU16(lengthAt, quint16(bytes));
}

// Writes a MAX value as readPlp expects it: the total, chunks of at most 1 MiB and a closing zero.
// 2.5 MiB make three chunks. An empty value has no chunk but still its total of 0 and the closing
// zero, which sets it apart from NULL.
void writePlp(Writer &w, const QByteArray &data)
{
    w.u64(quint64(data.size()));
    constexpr qsizetype chunk = 1 << 20;
    for (qsizetype at = 0; at < data.size(); at += chunk) {
        const qsizetype n = qMin(chunk, data.size() - at);
        w.u32(quint32(n));
        w.bytes(data.mid(at, n));
    }
    w.u32(0);
}

} // namespace

// Maps a declared type name to its wire type; names are compared exactly, in lower case. It
// depends on the column alone, which lets metadata and rows be typed in separate calls and still
// agree. Integers, floats, money and datetimes use the nullable codes, so that a NULL can be sent
// in any of them.
TypeInfo typeOfColumn(const ResultColumn &c)
{
    const QString &n = c.typeName;
    if (n == QLatin1String("int"))
        return fixedLength(Type::IntN, 4);
    if (n == QLatin1String("bigint"))
        return fixedLength(Type::IntN, 8);
    if (n == QLatin1String("smallint"))
        return fixedLength(Type::IntN, 2);
    if (n == QLatin1String("tinyint"))
        return fixedLength(Type::IntN, 1);
    if (n == QLatin1String("bit"))
        return fixedLength(Type::BitN, 1);
    if (n == QLatin1String("float") || n == QLatin1String("double"))
        return fixedLength(Type::FltN, 8);
    if (n == QLatin1String("real"))
        return fixedLength(Type::FltN, 4);
    if (n == QLatin1String("money"))
        return fixedLength(Type::MoneyN, 8);
    if (n == QLatin1String("smallmoney"))
        return fixedLength(Type::MoneyN, 4);
    if (n == QLatin1String("datetime"))
        return fixedLength(Type::DateTimeN, 8);
    if (n == QLatin1String("smalldatetime"))
        return fixedLength(Type::DateTimeN, 4);
    if (n == QLatin1String("date"))
        return fixedLength(Type::DateN, 3);
    if (n == QLatin1String("uniqueidentifier"))
        return fixedLength(Type::Guid, 16);
    if (n == QLatin1String("decimal") || n == QLatin1String("numeric")) {
        TypeInfo t;
        t.code = n == QLatin1String("decimal") ? Type::DecimalN : Type::NumericN;
        // A missing precision becomes 18; the scale is then held within the precision, so the
        // order of these two lines matters.
        t.precision = quint8(qBound(1, c.precision > 0 ? c.precision : 18, 38));
        t.scale = quint8(qBound(0, c.scale, int(t.precision)));
        t.length = quint32(decimalBytes(t.precision));
        return t;
    }
    // A char without a size is char(1), while a varchar without one, or with more than 8000, is
    // passed as -1 and becomes varchar(max).
    if (n == QLatin1String("char"))
        return character(Type::BigChar, qMax(c.size, 1), kLargestShortChar);
    if (n == QLatin1String("varchar"))
        return character(Type::BigVarChar, c.size > 0 && c.size <= kLargestShortChar ? c.size : -1, kLargestShortChar);
    // Sizes are declared in characters but sent in bytes: nchar(10) has a length of 20.
    if (n == QLatin1String("nchar"))
        return character(Type::NChar, qMax(c.size, 1) * 2, kLargestShortNChar * 2);
    if (n == QLatin1String("nvarchar") || n == QLatin1String("sysname"))
        return character(Type::NVarChar, c.size > 0 && c.size <= kLargestShortNChar ? c.size * 2 : -1, kLargestShortNChar * 2);
    if (n == QLatin1String("binary"))
        return character(Type::BigBinary, qMax(c.size, 1), kLargestShortChar);
    if (n == QLatin1String("varbinary"))
        return character(Type::BigVarBinary, c.size > 0 && c.size <= kLargestShortChar ? c.size : -1, kLargestShortChar);
    // Large types name their table in the metadata, so a computed column gets a made-up name.
    const QString table = c.table.isEmpty() ? QStringLiteral("t") : c.table;
    if (n == QLatin1String("text"))
        return large(Type::Text, table);
    if (n == QLatin1String("ntext"))
        return large(Type::NText, table);
    if (n == QLatin1String("image") || n == QLatin1String("blob"))
        return large(Type::Image, table);
    // A computed column whose values told nothing (all NULL): a text.
    return character(Type::NVarChar, 2 * qBound(1, c.size, kLargestShortNChar), kLargestShortNChar * 2);
}

// Writes a type in the field order that readTypeInfo reads. The exception is withTable, which adds
// the table name that large types have in COLMETADATA but not in a RETURNVALUE.
void writeTypeInfo(Writer &w, const TypeInfo &t, bool withTable)
{
    w.u8(t.code);
    switch (t.code) {
    case Type::IntN:
    case Type::BitN:
    case Type::FltN:
    case Type::MoneyN:
    case Type::DateTimeN:
    case Type::Guid: w.u8(quint8(t.length)); break;
    case Type::DecimalN:
    case Type::NumericN:
        w.u8(quint8(t.length));
        w.u8(t.precision);
        w.u8(t.scale);
        break;
    case Type::DateN: break;
    case Type::TimeN:
    case Type::DateTime2N:
    case Type::DateTimeOffsetN: w.u8(t.scale); break;
    case Type::Text:
    case Type::NText:
    case Type::Image:
        w.u32(t.length);
        if (t.code != Type::Image)
            w.bytes(t.collation);
        if (withTable) {
            // The table name has a single part.
            w.u8(1);
            w.usVarchar(t.table);
        }
        break;
    default:
        // For a MAX type this is 0xFFFF, which tells the client to expect chunks.
        w.u16(quint16(t.length));
        if (t.code != Type::BigVarBinary && t.code != Type::BigBinary)
            w.bytes(t.collation);
        break;
    }
}

// Writes one value in the layout that writeTypeInfo announced, with NULL in the form its type
// calls for: a zero length byte, the two-byte marker or the MAX marker. A ValueError can come
// after some bytes are out, so the caller must be able to drop them: writeRows cuts the row off
// and returnValue writes to a scratch buffer.
void writeValue(Writer &w, const TypeInfo &t, const QVariant &v)
{
    const bool null = v.isNull();
    switch (t.code) {
    case Type::IntN:
        if (null)
            return w.u8(0);
        w.u8(quint8(t.length));
        return writeLittleEndian(w, quint64(integer(v, t)), int(t.length));
    case Type::BitN:
        if (null)
            return w.u8(0);
        w.u8(1);
        // Whatever isn't a bool is read as a 64-bit integer, and any value other than 0 counts as
        // 1.
        return w.u8(v.typeId() == QMetaType::Bool ? v.toBool() : integer(v, fixedLength(Type::IntN, 8)) != 0);
    case Type::FltN: {
        if (null)
            return w.u8(0);
        const double d = real(v, t);
        w.u8(quint8(t.length));
        // A real is narrowed to a float first; its bits then go out unchanged, as fixedValue reads
        // them.
        if (t.length == 4) {
            const float f = float(d);
            quint32 bits;
            std::memcpy(&bits, &f, 4);
            return w.u32(bits);
        }
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        return w.u64(bits);
    }
    case Type::MoneyN: {
        if (null)
            return w.u8(0);
        const double d = real(v, t) * 10000.0;
        const double limit = t.length == 4 ? 2147483647.0 : 9.2233720368547758e18;
        if (!std::isfinite(d) || std::fabs(d) > limit)
            throw ValueError(8115, QStringLiteral("Arithmetic overflow error converting expression to data type %1.").arg(typeName(t)));
        // Rounded to the nearest ten-thousandth: 1.23456 is 12345.6 here and goes out as 12346.
        const qint64 n = qint64(std::llround(d));
        w.u8(quint8(t.length));
        if (t.length == 4)
            return w.u32(quint32(qint32(n)));
        // High half first, the order in which fixedValue puts an eight-byte money together.
        w.u32(quint32(quint64(n) >> 32));
        return w.u32(quint32(quint64(n) & 0xffffffff));
    }
    case Type::DecimalN:
    case Type::NumericN:
        if (null)
            return w.u8(0);
        return writeDecimal(w, t, v);
    case Type::DateTimeN:
    case Type::DateN:
        if (null)
            return w.u8(0);
        return writeDateTime(w, t, v);
    case Type::Guid: {
        if (null)
            return w.u8(0);
        const QUuid id = QUuid::fromString(v.toString());
        if (id.isNull() && !v.toString().startsWith(u'0'))
            conversionFailed(v, t);
        const QByteArray b = id.toRfc4122();
        w.u8(16);
        // The wire has a GUID's bytes in another order than RFC 4122; reading applies the same
        // swap.
        return w.bytes(swappedGuid(b));
    }
    case Type::Text:
    case Type::NText:
    case Type::Image: {
        if (null)
            return w.u8(0);
        const QByteArray data = textBytes(t, v);
        // The length of the text pointer. A zero in its place means NULL, so even an empty text
        // needs a pointer; its content and the timestamp are filled with zeros.
        w.u8(16);
        w.bytes(QByteArray(16, '\0')); // text pointer
        w.bytes(QByteArray(8, '\0'));  // timestamp
        w.u32(quint32(data.size()));
        return w.bytes(data);
    }
    default: {
        // Must come before the two-byte form below, as MAX types share their codes with the short
        // ones.
        if (t.isMax()) {
            if (null)
                return w.u64(kPlpNull);
            return writePlp(w, textBytes(t, v));
        }
        if (null)
            return w.u16(kShortNull);
        // The variant is known to hold a QString, so its text is used in place, without a copy.
        // Other values take the slower way below, which has to pad and refuse in the same manner.
        if (v.typeId() == QMetaType::QString && isCharacter(t))
            return writeShortText(w, t, *static_cast<const QString *>(v.constData()));
        QByteArray data = textBytes(t, v);
        // char(n) and nchar(n) come padded with blanks to their length, as
        // SQL Server sends them and fixed-length readers expect.
        if (t.code == Type::BigChar && data.size() < qsizetype(t.length))
            data.append(QByteArray(qsizetype(t.length) - data.size(), ' '));
        if (t.code == Type::NChar) {
            // The blank is written as a UTF-16 unit, low byte first; the explicit 2 keeps the zero
            // byte from ending the string.
            while (data.size() + 1 < qsizetype(t.length))
                data.append(" \0", 2);
        }
        // A value longer than its column (a computed text, say) would
        // break the reader's buffer: it is refused, never cut.
        if (data.size() > qsizetype(t.length))
            throw ValueError(8152, QStringLiteral("String or binary data would be truncated."));
        w.u16(quint16(data.size()));
        return w.bytes(data);
    }
    }
}

// Names a type for error texts. Types without a length in their name are settled by the first
// switch; the nullable codes need t.length to tell, say, smallint (2) from int (4).
QString typeName(const TypeInfo &t)
{
    switch (t.code) {
    case Type::Int1: return QStringLiteral("tinyint");
    case Type::Int2: return QStringLiteral("smallint");
    case Type::Int4: return QStringLiteral("int");
    case Type::Int8: return QStringLiteral("bigint");
    case Type::IntN:
        return t.length == 1 ? QStringLiteral("tinyint") : t.length == 2 ? QStringLiteral("smallint")
               : t.length == 4 ? QStringLiteral("int") : QStringLiteral("bigint");
    case Type::Bit:
    case Type::BitN: return QStringLiteral("bit");
    case Type::Flt4: return QStringLiteral("real");
    case Type::Flt8: return QStringLiteral("float");
    case Type::FltN: return t.length == 4 ? QStringLiteral("real") : QStringLiteral("float");
    case Type::Money4: return QStringLiteral("smallmoney");
    case Type::Money: return QStringLiteral("money");
    case Type::MoneyN: return t.length == 4 ? QStringLiteral("smallmoney") : QStringLiteral("money");
    case Type::DateTim4: return QStringLiteral("smalldatetime");
    case Type::DateTime: return QStringLiteral("datetime");
    case Type::DateTimeN: return t.length == 4 ? QStringLiteral("smalldatetime") : QStringLiteral("datetime");
    case Type::DateN: return QStringLiteral("date");
    case Type::TimeN: return QStringLiteral("time");
    case Type::DateTime2N: return QStringLiteral("datetime2");
    case Type::DateTimeOffsetN: return QStringLiteral("datetimeoffset");
    case Type::DecimalN: return QStringLiteral("decimal(%1,%2)").arg(t.precision).arg(t.scale);
    case Type::NumericN: return QStringLiteral("numeric(%1,%2)").arg(t.precision).arg(t.scale);
    case Type::Guid: return QStringLiteral("uniqueidentifier");
    case Type::Text: return QStringLiteral("text");
    case Type::NText: return QStringLiteral("ntext");
    case Type::Image: return QStringLiteral("image");
    default: break;
    }
    // The length is in bytes, but nvarchar and nchar are named in characters: 100 bytes make
    // nvarchar(50).
    const QString length = t.isMax() ? QStringLiteral("max")
                                     : QString::number(t.code == Type::NVarChar || t.code == Type::NChar ? t.length / 2 : t.length);
    switch (t.code) {
    case Type::BigVarChar:
    case Type::VarChar: return QStringLiteral("varchar(%1)").arg(length);
    case Type::BigChar:
    case Type::Char: return QStringLiteral("char(%1)").arg(length);
    case Type::NVarChar: return QStringLiteral("nvarchar(%1)").arg(length);
    case Type::NChar: return QStringLiteral("nchar(%1)").arg(length);
    case Type::BigVarBinary:
    case Type::VarBinary: return QStringLiteral("varbinary(%1)").arg(length);
    case Type::BigBinary:
    case Type::Binary: return QStringLiteral("binary(%1)").arg(length);
    default: return QStringLiteral("type 0x%1").arg(t.code, 2, 16, QLatin1Char('0'));
    }
}

} // namespace Tds
