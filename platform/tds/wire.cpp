/*
 * Converts between the raw bytes of a message and integers, strings and byte arrays. Reads go
 * through need() before touching memory and move m_pos only afterwards, so a read that throws
 * leaves the position where it was. Writes append to m_bytes, except patchU16, which fills in a
 * value whose place was written earlier.
 */
#include "wire.h"

#include "platform/core/gbk.h"

#include <QtEndian>

namespace Tds {

ProtocolError::ProtocolError(const QString &what) : std::runtime_error(what.toStdString()) {}

void Reader::need(qsizetype n) const
{
    // Compares n with what is left rather than adding it to m_pos, a sum that a huge n could
    // overflow. With m_size 10 and m_pos 8, 2 passes and 3 throws.
    if (n < 0 || n > m_size - m_pos)
        throw ProtocolError(QStringLiteral("A length points outside the message (%1 bytes wanted at offset %2 of %3).")
                                .arg(n).arg(m_pos).arg(m_size));
}

quint8 Reader::u8()
{
    need(1);
    return m_data[m_pos++];
}

quint16 Reader::u16()
{
    need(2);
    const quint16 v = qFromLittleEndian<quint16>(m_data + m_pos);
    m_pos += 2;
    return v;
}

quint16 Reader::u16be()
{
    need(2);
    const quint16 v = qFromBigEndian<quint16>(m_data + m_pos);
    m_pos += 2;
    return v;
}

quint32 Reader::u32()
{
    need(4);
    const quint32 v = qFromLittleEndian<quint32>(m_data + m_pos);
    m_pos += 4;
    return v;
}

quint32 Reader::u32be()
{
    need(4);
    const quint32 v = qFromBigEndian<quint32>(m_data + m_pos);
    m_pos += 4;
    return v;
}

quint64 Reader::u64()
{
    need(8);
    const quint64 v = qFromLittleEndian<quint64>(m_data + m_pos);
    m_pos += 8;
    return v;
}

QByteArray Reader::bytes(qsizetype n)
{
    need(n);
    QByteArray b(reinterpret_cast<const char *>(m_data + m_pos), n);
    m_pos += n;
    return b;
}

void Reader::skip(qsizetype n)
{
    need(n);
    m_pos += n;
}

void Reader::seek(qsizetype position)
{
    // The end itself is a valid position: atEnd() is then true and u8() throws.
    if (position < 0 || position > m_size)
        throw ProtocolError(QStringLiteral("An offset points outside the message (%1 of %2).").arg(position).arg(m_size));
    m_pos = position;
}

QString Reader::ucs2(qsizetype characters)
{
    // The count is in UTF-16 units of two bytes, so a surrogate pair counts as two.
    need(characters * 2);
    QString s(characters, Qt::Uninitialized);
    for (qsizetype i = 0; i < characters; ++i)
        s[i] = QChar(qFromLittleEndian<quint16>(m_data + m_pos + 2 * i));
    m_pos += characters * 2;
    return s;
}

void Writer::u16(quint16 v)
{
    qToLittleEndian(v, grow(2));
}

void Writer::u16be(quint16 v)
{
    qToBigEndian(v, grow(2));
}

void Writer::u32(quint32 v)
{
    qToLittleEndian(v, grow(4));
}

void Writer::u32be(quint32 v)
{
    qToBigEndian(v, grow(4));
}

void Writer::u64(quint64 v)
{
    qToLittleEndian(v, grow(8));
}

void Writer::ucs2(QStringView s)
{
    const qsizetype at = m_bytes.size();
    const qsizetype size = at + s.size() * 2;
    // At least doubling keeps many small appends from reallocating each time: needing 104 with
    // capacity 100 reserves 200.
    if (m_bytes.capacity() < size)
        m_bytes.reserve(qMax(size, m_bytes.capacity() * 2));
    m_bytes.resize(size);
    // Taken after the resize, which may move the buffer.
    uchar *out = reinterpret_cast<uchar *>(m_bytes.data() + at);
    for (qsizetype i = 0; i < s.size(); ++i)
        qToLittleEndian(s.at(i).unicode(), out + 2 * i);
}

void Writer::gbk(QStringView s)
{
    Gbk::appendEncoded(m_bytes, s);
}

void Writer::bVarchar(const QString &s)
{
    const QString cut = s.left(255);
    // Counts the cut string, so prefix and text agree: 300 characters become 255, in 510 bytes.
    u8(quint8(cut.size()));
    ucs2(cut);
}

void Writer::usVarchar(const QString &s)
{
    const QString cut = s.left(65535);
    u16(quint16(cut.size()));
    ucs2(cut);
}

void Writer::bVarbyte(const QByteArray &b)
{
    const QByteArray cut = b.left(255);
    u8(quint8(cut.size()));
    bytes(cut);
}

void Writer::patchU16(qsizetype at, quint16 v)
{
    // Both bytes must already exist (at + 2 <= size()), as nothing grows here.
    qToLittleEndian(v, reinterpret_cast<uchar *>(m_bytes.data() + at));
}

} // namespace Tds
