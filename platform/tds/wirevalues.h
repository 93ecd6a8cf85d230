#pragma once

// What the reading and the writing of values on the wire share.

#include <QByteArray>
#include <QDate>

#include <utility>

namespace Tds::WireValues {

__extension__ typedef unsigned __int128 UInt128;

// The first three groups of a GUID are little-endian on the wire; the
// swap is its own inverse.
inline QByteArray swappedGuid(const QByteArray &b)
{
    QByteArray s = b;
    std::swap(s[0], s[3]);
    std::swap(s[1], s[2]);
    std::swap(s[4], s[5]);
    std::swap(s[6], s[7]);
    return s;
}

// Day numbers of datetime (from 1900) and of date and datetime2 (from 0001).
inline const qint64 kJulian1900 = QDate(1900, 1, 1).toJulianDay();
inline const qint64 kJulian0001 = QDate(1, 1, 1).toJulianDay();

// The NULLs of a partly length-prefixed value, of a long-length value and of
// a short-length value.
constexpr quint64 kPlpNull = ~quint64(0);
constexpr quint32 kLongNull = 0xFFFFFFFF;
constexpr quint16 kShortNull = 0xFFFF;

} // namespace Tds::WireValues
