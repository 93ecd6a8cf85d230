#pragma once

#include "platform_tds_export.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace Tds {

// Bytes from a peer that break the protocol: a length that points outside
// its message, a value of an unknown type, a message past a limit. The
// connection answers with an error where it still can and closes.
class PLATFORM_TDS_EXPORT ProtocolError : public std::runtime_error
{
public:
    explicit ProtocolError(const QString &what);
};

// Reads little-endian values from a message, checking every length against
// what is left: nothing is ever read outside the bytes given.
class PLATFORM_TDS_EXPORT Reader
{
public:
    Reader(const char *data, qsizetype size) : m_data(reinterpret_cast<const uchar *>(data)), m_size(size) {}
    explicit Reader(const QByteArray &bytes) : Reader(bytes.constData(), bytes.size()) {}

    quint8 u8();
    quint16 u16();
    quint16 u16be();
    quint32 u32();
    quint32 u32be();
    quint64 u64();
    QByteArray bytes(qsizetype n);
    void skip(qsizetype n);
    // n UCS-2 characters.
    QString ucs2(qsizetype characters);
    // A string with a one-byte (B_VARCHAR) or two-byte (US_VARCHAR) count
    // of characters.
    QString bVarchar() { return ucs2(u8()); }
    QString usVarchar() { return ucs2(u16()); }
    QByteArray bVarbyte() { return bytes(u8()); }

    qsizetype position() const { return m_pos; }
    qsizetype remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos >= m_size; }
    void seek(qsizetype position);

private:
    void need(qsizetype n) const;

    const uchar *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// Writes little-endian values into a growing message.
class PLATFORM_TDS_EXPORT Writer
{
public:
    void u8(quint8 v) { *grow(1) = char(v); }
    void u16(quint16 v);
    void u16be(quint16 v);
    void u32(quint32 v);
    void u32be(quint32 v);
    void u64(quint64 v);
    void bytes(const QByteArray &b) { m_bytes.append(b); }
    void ucs2(QStringView s);
    // s in GBK (the server's code page).
    void gbk(QStringView s);
    // Strings longer than their count can say are cut to what it can say.
    void bVarchar(const QString &s);
    void usVarchar(const QString &s);
    void bVarbyte(const QByteArray &b);
    // Overwrites a two-byte value written before (a token's length).
    void patchU16(qsizetype at, quint16 v);

    qsizetype size() const { return m_bytes.size(); }
    // Drops what was written from `at` on.
    void truncate(qsizetype at) { m_bytes.truncate(at); }
    const QByteArray &data() const { return m_bytes; }
    QByteArray &buffer() { return m_bytes; }
    QByteArray take() { return std::exchange(m_bytes, {}); }

private:
    // Room for n more bytes at the end, the message growing by doubling.
    char *grow(qsizetype n)
    {
        const qsizetype at = m_bytes.size();
        if (m_bytes.capacity() < at + n)
            m_bytes.reserve(qMax(at + n, 2 * m_bytes.capacity()));
        m_bytes.resize(at + n);
        return m_bytes.data() + at;
    }

    QByteArray m_bytes;
};

} // namespace Tds
