/*
 * Reads typed parameters from the wire: readTypeInfo takes in the type description, and readValue
 * then uses it to decode the bytes that follow into a QVariant. The type code decides how a
 * value's length is given: by the type itself, in one, two or four bytes, or as a chunked stream
 * for MAX types. Both advance the same Reader, so they must be called in that order for each
 * parameter, and each must take exactly the bytes its type calls for or whatever follows is
 * misread. Malformed input raises ProtocolError, while a known type that is not supported raises
 * ValueError.
 */
#include "types.h"

#include "wire.h"
#include "wirevalues.h"

#include "platform/core/gbk.h"

#include <QDateTime>
#include <QUuid>

#include <cmath>
#include <cstring>

namespace Tds {

namespace {

using namespace WireValues;

constexpr quint32 kCollationLcidChinese = 0x0804;
// Announces a chunked value whose total size the sender did not know beforehand; readPlp then
// relies on the chunks alone.
constexpr quint64 kPlpUnknownLength = ~quint64(0) - 1;

[[noreturn]] void unknownType(quint8 code)
{
    throw ProtocolError(QStringLiteral("A value of unknown type 0x%1.").arg(code, 2, 16, QLatin1Char('0')));
}

// Gives the size of types whose code alone fixes it, and -1 for the rest. Null has size 0, so
// callers test for >= 0 and not for > 0.
int fixedSize(quint8 code)
{
    switch (code) {
    case Type::Null: return 0;
    case Type::Int1:
    case Type::Bit: return 1;
    case Type::Int2: return 2;
    case Type::Int4:
    case Type::DateTim4:
    case Type::Flt4:
    case Type::Money4: return 4;
    case Type::Money:
    case Type::DateTime:
    case Type::Flt8:
    case Type::Int8: return 8;
    default: return -1;
    }
}

bool isByteLength(quint8 code)
{
    switch (code) {
    case Type::Guid:
    case Type::IntN:
    case Type::BitN:
    case Type::FltN:
    case Type::MoneyN:
    case Type::DateTimeN:
    case Type::Char:
    case Type::VarChar:
    case Type::Binary:
    case Type::VarBinary: return true;
    default: return false;
    }
}

bool isShortLength(quint8 code)
{
    return code == Type::BigVarBinary || code == Type::BigVarChar || code == Type::BigBinary || code == Type::BigChar
           || code == Type::NVarChar || code == Type::NChar;
}

bool isLongLength(quint8 code)
{
    return code == Type::Text || code == Type::NText || code == Type::Image;
}

// Bytes needed for a day's worth of units at a scale: scale 2 counts to 8,640,000, which fits 3
// bytes, scale 4 to 864,000,000, which fits 4, and finer scales take 5.
int timeBytes(int scale)
{
    return scale <= 2 ? 3 : scale <= 4 ? 4 : 5;
}

// Picks the decoder from the collation: its first four bytes are a little-endian number with the
// LCID in the low 20 bits. The server's own collation 04 08 D0 00 00 gives 0x00D00804, whose low
// 20 bits are 0x0804, hence GBK. An LCID of 0 or a collation that is not five bytes long also
// falls back to GBK; other locales are read as Latin-1.
QString decodeText(const QByteArray &bytes, const QByteArray &collation)
{
    if (collation.size() == 5) {
        const quint32 info = quint8(collation[0]) | quint32(quint8(collation[1])) << 8
                             | quint32(quint8(collation[2])) << 16 | quint32(quint8(collation[3])) << 24;
        if (info & 0x04000000) // the collation's UTF-8 flag
            return QString::fromUtf8(bytes);
        if ((info & 0xFFFFF) != kCollationLcidChinese && (info & 0xFFFFF) != 0)
            return QString::fromLatin1(bytes);
    }
    return Gbk::decode(bytes);
}

// Two bytes make one code unit; an odd last byte is left out by the division.
QString ucs2Text(const QByteArray &bytes)
{
    Reader r(bytes);
    return r.ucs2(bytes.size() / 2);
}

QVariant fromBytes(const QByteArray &data, const TypeInfo &t)
{
    switch (t.code) {
    case Type::BigVarChar:
    case Type::BigChar:
    case Type::VarChar:
    case Type::Char:
    case Type::Text: return decodeText(data, t.collation);
    case Type::NVarChar:
    case Type::NChar:
    case Type::NText: return ucs2Text(data);
    default: return data;
    }
}

// The value of `size` bytes of a fixed-size or nullable-fixed type.
QVariant fixedValue(Reader &r, quint8 code, int size, const TypeInfo &t)
{
    switch (code) {
    // One-byte integers are unsigned (0 to 255); the wider ones are cast to their signed type
    // first, so that FF FF in two bytes becomes -1 and not 65535.
    case Type::Int1: return qlonglong(r.u8());
    case Type::Int2: return qlonglong(qint16(r.u16()));
    case Type::Int4: return qlonglong(qint32(r.u32()));
    case Type::Int8: return qlonglong(r.u64());
    case Type::IntN:
        // The nullable types resolve to their fixed counterpart by the size sent with the value.
        // Any other size leaves the switch and ends in the ProtocolError below.
        if (size == 1 || size == 2 || size == 4 || size == 8)
            return fixedValue(r, size == 1 ? Type::Int1 : size == 2 ? Type::Int2 : size == 4 ? Type::Int4 : Type::Int8, size, t);
        break;
    case Type::Bit:
    case Type::BitN:
        if (size == 1)
            return r.u8() != 0;
        break;
    case Type::Flt4: {
        const quint32 bits = r.u32();
        // The bits are copied, not converted: the wire has the IEEE pattern as an integer.
        float f;
        std::memcpy(&f, &bits, 4);
        return double(f);
    }
    case Type::Flt8: {
        const quint64 bits = r.u64();
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    case Type::FltN:
        if (size == 4 || size == 8)
            return fixedValue(r, size == 4 ? Type::Flt4 : Type::Flt8, size, t);
        break;
    // Money is an integer count of ten-thousandths: 15000 stands for 1.5.
    case Type::Money4: return double(qint32(r.u32())) / 10000.0;
    case Type::Money: {
        // The high half comes first, though each half is little-endian, so one u64 read would swap
        // them.
        const quint64 high = r.u32();
        const quint64 low = r.u32();
        return double(qint64(high << 32 | low)) / 10000.0;
    }
    case Type::MoneyN:
        if (size == 4 || size == 8)
            return fixedValue(r, size == 4 ? Type::Money4 : Type::Money, size, t);
        break;
    case Type::DateTim4: {
        const quint16 days = r.u16();
        // The time part of a smalldatetime counts whole minutes since midnight.
        const quint16 minutes = r.u16();
        return QDateTime(QDate::fromJulianDay(kJulian1900 + days), QTime(0, 0).addSecs(minutes * 60), Qt::UTC);
    }
    case Type::DateTime: {
        const qint32 days = qint32(r.u32());
        const quint32 ticks = r.u32();
        // Ticks are three hundredths of a second, rounded here to the nearest millisecond: 1 tick
        // gives 11 / 3 = 3, 2 ticks give 21 / 3 = 7 and 3 ticks give 31 / 3 = 10. The sum is done
        // in 64 bits, as ticks * 10 can exceed 32.
        const qint64 ms = (qint64(ticks) * 10 + 1) / 3;
        // Signed days let dates before 1900 through; a tick count beyond the day is held at its
        // last millisecond.
        return QDateTime(QDate::fromJulianDay(kJulian1900 + days), QTime::fromMSecsSinceStartOfDay(int(qMin<qint64>(ms, 86399999))), Qt::UTC);
    }
    case Type::DateTimeN:
        if (size == 4 || size == 8)
            return fixedValue(r, size == 4 ? Type::DateTim4 : Type::DateTime, size, t);
        break;
    case Type::Guid:
        if (size == 16) {
            const QByteArray b = r.bytes(16);
            return QUuid::fromRfc4122(swappedGuid(b))
                .toString(QUuid::WithoutBraces)
                .toUpper();
        }
        break;
    default: break;
    }
    throw ProtocolError(QStringLiteral("A value of %1 bytes for type 0x%2.").arg(size).arg(code, 2, 16, QLatin1Char('0')));
}

// An unsigned little-endian integer of up to 16 bytes as decimal digits.
QString digitsOf(const QByteArray &magnitude)
{
    // The last byte is the most significant, so the loop runs backwards; 16 bytes just fill the
    // 128 bits.
    UInt128 v = 0;
    for (qsizetype i = magnitude.size() - 1; i >= 0; --i)
        v = v << 8 | quint8(magnitude.at(i));
    QString digits;
    // Runs at least once, so that zero gives "0" and not an empty string.
    do {
        digits.prepend(QChar(u'0' + int(v % 10)));
        v /= 10;
    } while (v != 0);
    return digits;
}

QVariant decimalValue(Reader &r, int size, int scale)
{
    // One sign byte and 1 to 16 bytes of magnitude; the upper bound keeps digitsOf within its 128
    // bits.
    if (size < 2 || size > 17)
        throw ProtocolError(QStringLiteral("A decimal value of %1 bytes.").arg(size));
    const bool positive = r.u8() != 0;
    QString digits = digitsOf(r.bytes(size - 1));
    // Whole numbers stay exact as long as they fit 64 bits; larger ones go on to the double below.
    if (scale == 0) {
        bool ok = false;
        const qlonglong n = digits.toLongLong(&ok);
        if (ok)
            return positive ? n : -n;
    }
    // Pads until a digit stands before the point: 5 at scale 2 becomes "005" and then "0.05".
    while (digits.size() <= scale)
        digits.prepend(u'0');
    if (scale > 0)
        digits.insert(digits.size() - scale, u'.');
    const double d = digits.toDouble();
    return positive ? d : -d;
}

// Turns units of 10^-scale seconds into milliseconds, cutting what is finer. At scale 7 the
// divisor is 10000, so 12345678 units (1.2345678 s) give 1234 ms; at scale 0 the units are
// multiplied by 1000 instead. The result is kept within the day.
QDateTime dateTimeFromParts(qint64 days, qint64 units, int scale)
{
    qint64 divisor = 1;
    for (int i = scale; i > 3; --i)
        divisor *= 10;
    qint64 ms = units;
    for (int i = scale; i < 3; ++i)
        ms *= 10;
    ms /= divisor;
    return QDateTime(QDate::fromJulianDay(kJulian0001 + days), QTime::fromMSecsSinceStartOfDay(int(qBound(qint64(0), ms, qint64(86399999)))),
                     Qt::UTC);
}

quint64 littleEndian(const QByteArray &b)
{
    quint64 v = 0;
    for (qsizetype i = b.size() - 1; i >= 0; --i)
        v = v << 8 | quint8(b.at(i));
    return v;
}

QVariant timeTypeValue(Reader &r, const TypeInfo &t, int size)
{
    if (t.code == Type::DateN) {
        if (size != 3)
            throw ProtocolError(QStringLiteral("A date value of %1 bytes.").arg(size));
        return QDateTime(QDate::fromJulianDay(kJulian0001 + qint64(littleEndian(r.bytes(3)))), QTime(0, 0), Qt::UTC);
    }
    // The time part's width follows from the scale, not from a length in the type, so the value's
    // size must agree with it. A datetime2 of scale 7 takes 5 + 3 = 8 bytes, a datetimeoffset 10.
    const int time = timeBytes(t.scale);
    const int expected = time + (t.code == Type::TimeN ? 0 : 3) + (t.code == Type::DateTimeOffsetN ? 2 : 0);
    if (size != expected)
        throw ProtocolError(QStringLiteral("A time value of %1 bytes where %2 belong.").arg(size).arg(expected));
    const qint64 units = qint64(littleEndian(r.bytes(time)));
    // A time alone is placed on day 0, 0001-01-01.
    if (t.code == Type::TimeN)
        return dateTimeFromParts(0, units, t.scale);
    const qint64 days = qint64(littleEndian(r.bytes(3)));
    QDateTime value = dateTimeFromParts(days, units, t.scale);
    if (t.code == Type::DateTimeOffsetN)
        value = value.addSecs(qint64(qint16(r.u16())) * 60); // stored as UTC: the local time is UTC + offset
    return value;
}

// Reads a MAX value: a 64-bit total or marker, then chunks that each have a 32-bit length, up to a
// chunk of length zero. A NULL has no chunks and no terminator, so it returns before the loop.
QByteArray readPlp(Reader &r, qsizetype largest, bool *isNull)
{
    const quint64 total = r.u64();
    *isNull = total == kPlpNull;
    if (*isNull)
        return {};
    // Refuses early on the announced size, before any data is read; an unknown length can't be
    // judged yet.
    if (total != kPlpUnknownLength && total > quint64(largest))
        throw ProtocolError(QStringLiteral("A value of %1 bytes, larger than the largest allowed of %2.").arg(total).arg(largest));
    QByteArray data;
    for (;;) {
        const quint32 chunk = r.u32();
        if (chunk == 0)
            break;
        // Counts what really arrives, whatever total was announced. Subtracting from the limit
        // avoids a sum that could overflow, and the test comes before the chunk is read.
        if (qsizetype(chunk) > largest - data.size())
            throw ProtocolError(QStringLiteral("A value larger than the largest allowed of %1 bytes.").arg(largest));
        data.append(r.bytes(chunk));
    }
    return data;
}

} // namespace

bool TypeInfo::isMax() const
{
    return isShortLength(code) && length == kMaxLength;
}

bool TypeInfo::isCharacter() const
{
    return code == Type::BigVarChar || code == Type::BigChar || code == Type::NVarChar || code == Type::NChar
           || code == Type::Text || code == Type::NText || code == Type::Char || code == Type::VarChar;
}

// LCID 0x0804 in the low bytes, so text sent back with this collation is decoded as GBK by
// decodeText.
QByteArray serverCollation()
{
    return QByteArray("\x04\x08\xD0\x00\x00", 5);
}

ValueError::ValueError(int n, const QString &m) : std::runtime_error(m.toStdString()), number(n), message(m) {}

TypeInfo readTypeInfo(Reader &r)
{
    TypeInfo t;
    t.code = r.u8();
    // Clears the default of 4, which suits only the default int type.
    t.length = 0;
    if (const int size = fixedSize(t.code); size >= 0) {
        t.length = quint32(size);
        return t;
    }
    if (isByteLength(t.code)) {
        t.length = r.u8();
    } else if (t.code == Type::DecimalN || t.code == Type::NumericN) {
        t.length = r.u8();
        t.precision = r.u8();
        t.scale = r.u8();
        // 38 digits are the most the 16 bytes of magnitude can hold.
        if (t.precision < 1 || t.precision > 38 || t.scale > t.precision)
            throw ProtocolError(QStringLiteral("A decimal of precision %1 and scale %2.").arg(t.precision).arg(t.scale));
    } else if (t.code == Type::DateN) {
        t.length = 3;
    } else if (t.code == Type::TimeN || t.code == Type::DateTime2N || t.code == Type::DateTimeOffsetN) {
        // Only the scale is sent for these types; length stays 0 and timeTypeValue works the size
        // out.
        t.scale = r.u8();
        if (t.scale > 7)
            throw ProtocolError(QStringLiteral("A time scale of %1.").arg(t.scale));
    } else if (isShortLength(t.code)) {
        t.length = r.u16();
    } else if (isLongLength(t.code)) {
        t.length = r.u32();
    } else if (t.code == Type::Xml || t.code == Type::Variant || t.code == Type::Udt) {
        // These codes are recognised but refused with an SQL error number, unlike an unknown code,
        // which is a protocol error. The reader is left just after the type code.
        throw ValueError(206, QStringLiteral("Operand type clash: %1 is not supported by this server.")
                                  .arg(t.code == Type::Xml ? QStringLiteral("xml") : t.code == Type::Udt ? QStringLiteral("a user-defined type")
                                                                                                        : QStringLiteral("sql_variant")));
    } else {
        unknownType(t.code);
    }
    // The collation comes after the length. Char and VarChar send none here, so their text is
    // decoded as GBK.
    if (t.code == Type::BigVarChar || t.code == Type::BigChar || t.code == Type::NVarChar || t.code == Type::NChar
        || t.code == Type::Text || t.code == Type::NText)
        t.collation = r.bytes(5);
    return t;
}

QVariant readValue(Reader &r, const TypeInfo &t, qsizetype largest)
{
    if (const int size = fixedSize(t.code); size >= 0)
        return t.code == Type::Null ? QVariant() : fixedValue(r, t.code, size, t);
    if (t.isMax()) {
        // A MAX type has the same code as its short form and is told apart by the length 0xFFFF,
        // so this test must come before the one for two-byte lengths.
        bool isNull = false;
        const QByteArray data = readPlp(r, largest, &isNull);
        return isNull ? QVariant() : fromBytes(data, t);
    }
    if (isShortLength(t.code)) {
        const quint16 n = r.u16();
        // The marker stands for NULL; a length of 0 is an empty text or binary.
        if (n == kShortNull)
            return {};
        return fromBytes(r.bytes(n), t);
    }
    if (isLongLength(t.code)) {
        const quint32 n = r.u32();
        if (n == kLongNull)
            return {};
        if (qsizetype(n) > largest)
            throw ProtocolError(QStringLiteral("A value of %1 bytes, larger than the largest allowed of %2.").arg(n).arg(largest));
        return fromBytes(r.bytes(n), t);
    }
    // The remaining types send a one-byte length with each value, and here 0 means NULL. It is
    // this size, not t.length, that picks the width of a nullable integer, float, money or
    // datetime.
    const int size = r.u8();
    if (size == 0 && t.code != Type::Char && t.code != Type::VarChar && t.code != Type::Binary && t.code != Type::VarBinary)
        return {};
    switch (t.code) {
    case Type::Char:
    case Type::VarChar:
    case Type::Binary:
    case Type::VarBinary:
        if (size == 0)
            return {};
        return fromBytes(r.bytes(size), t);
    case Type::DecimalN:
    case Type::NumericN: return decimalValue(r, size, t.scale);
    case Type::DateN:
    case Type::TimeN:
    case Type::DateTime2N:
    case Type::DateTimeOffsetN: return timeTypeValue(r, t, size);
    default: return fixedValue(r, t.code, size, t);
    }
}

} // namespace Tds
