/*
 * Turns a stream of bytes into lines of text in layers: byte() reads or replays bytes, unit()
 * makes code units of them, and next() gathers units up to a line end and has decoded() check and
 * convert them. Before the first line, readMark() may replace the encoding chosen from the code
 * page. The first line end seen settles the style for the rest of the input. After the end of
 * input or a line that is too long, m_done makes every further next() return End.
 */
#include "linereader.h"

#include <utility>

namespace Hqsql {

LineReader::LineReader(std::FILE *in, CodePage codePage) : m_in(in), m_codePage(codePage)
{
    m_encoding = codePage == CodePage::Gbk ? Encoding::Gbk : Encoding::Utf8;
}

QString LineReader::encodingName() const
{
    switch (m_encoding) {
    case Encoding::Gbk:
        return QStringLiteral("GBK (code page 936)");
    case Encoding::Utf8:
        return QStringLiteral("UTF-8");
    case Encoding::Utf16Le:
        return QStringLiteral("UTF-16LE");
    case Encoding::Utf16Be:
        return QStringLiteral("UTF-16BE");
    }
    return {};
}

int LineReader::byte()
{
    // Bytes given back come out last in, first out, and are not counted in m_bytes a second time.
    if (!m_unread.isEmpty()) {
        const int b = uchar(m_unread.back());
        m_unread.chop(1);
        return b;
    }
    const int b = std::fgetc(m_in);
    if (b != EOF)
        ++m_bytes;
    return b;
}

void LineReader::unread(int b)
{
    // EOF is no byte and is dropped, so callers can hand back whatever byte() gave them.
    if (b != EOF)
        m_unread.append(char(b));
}

void LineReader::readMark()
{
    m_markRead = true;
    const int first = byte();
    const int second = first == EOF ? EOF : byte();
    if (first == 0xFF && second == 0xFE) {
        m_encoding = Encoding::Utf16Le;
        return;
    }
    if (first == 0xFE && second == 0xFF) {
        m_encoding = Encoding::Utf16Be;
        return;
    }
    if (first == 0xEF && second == 0xBB) {
        // Only the third byte decides whether this is the UTF-8 mark. If not, all three go back,
        // the last one first, so that they are read again in their old order.
        const int third = byte();
        if (third == 0xBF) {
            m_encoding = Encoding::Utf8;
            return;
        }
        unread(third);
    }
    unread(second);
    unread(first);
}

int LineReader::unit()
{
    // Holds at most one unit, the one read ahead after a CR; -1 means there is none.
    if (m_unreadUnit >= 0)
        return std::exchange(m_unreadUnit, -1);
    const int first = byte();
    if (m_encoding != Encoding::Utf16Le && m_encoding != Encoding::Utf16Be)
        return first;
    if (first == EOF)
        return -1;
    const int second = byte();
    if (second == EOF)
        return -2;
    // The bytes 0A 00 make 0x000A, a line feed, in little-endian order, and 0x0A00 in big-endian
    // order.
    return m_encoding == Encoding::Utf16Le ? second << 8 | first : first << 8 | second;
}

QString LineReader::decoded(bool *valid) const
{
    *valid = true;
    if (m_encoding == Encoding::Utf16Le || m_encoding == Encoding::Utf16Be) {
        // UTF-16 needs no conversion, only a check: a high surrogate followed by a low one is
        // passed over as a pair, and a surrogate on its own makes the line invalid.
        for (qsizetype i = 0; i < m_units16.size(); ++i) {
            const QChar c = m_units16.at(i);
            if (c.isHighSurrogate() && i + 1 < m_units16.size() && m_units16.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                *valid = false;
        }
        *valid = *valid && !m_badUnit;
        return m_units16;
    }
    try {
        return decodeText(m_bytes8, m_encoding == Encoding::Gbk ? CodePage::Gbk : CodePage::Utf8);
    } catch (const InvalidScriptText &) {
        *valid = false;
        return {};
    }
}

LineReader::Result LineReader::next(QString *line)
{
    if (m_done)
        return Result::End;
    if (!m_markRead)
        readMark();
    // Must follow readMark(), which may change the encoding.
    const bool wide = m_encoding == Encoding::Utf16Le || m_encoding == Encoding::Utf16Be;
    m_bytes8.clear();
    m_units16.clear();
    m_badUnit = false;
    qint64 length = 0;
    bool any = false;
    for (;;) {
        const int u = unit();
        if (u == -1 || u == -2) {
            m_badUnit = u == -2;
            m_done = true;
            // Input that ends right after a line end gives no extra empty line: "a" with or
            // without a final line feed is one line. Half a unit at the end still counts as a
            // line, so that it is reported.
            if (!any && !m_badUnit)
                return Result::End;
            break;
        }
        any = true;
        if (u == '\n') {
            if (m_lineEnds == LineEnds::Unknown)
                m_lineEnds = LineEnds::Lf;
            // Where lines end with CR alone, a line feed is no line end and stays in the text.
            if (m_lineEnds == LineEnds::Lf) {
                // CR LF: the CR was taken into the line.
                if (wide ? m_units16.endsWith(u'\r') : m_bytes8.endsWith('\r')) {
                    wide ? m_units16.chop(1) : m_bytes8.chop(1);
                }
                break;
            }
        } else if (u == '\r') {
            if (m_lineEnds == LineEnds::Unknown) {
                // The first CR is ambiguous until the next unit is seen. A line feed makes it CR
                // LF and is swallowed; anything else settles on CR alone and is kept for the next
                // line.
                const int after = unit();
                if (after == '\n') {
                    m_lineEnds = LineEnds::Lf;
                    break;
                }
                m_lineEnds = LineEnds::CrAlone;
                if (after >= 0)
                    m_unreadUnit = after;
                else if (after == -2)
                    m_badUnit = true;
                break;
            }
            if (m_lineEnds == LineEnds::CrAlone)
                break;
        }
        // Tested before the unit is stored, so the buffer never exceeds the limit. The length
        // counts bytes in 8-bit encodings and UTF-16 units otherwise.
        if (++length > kLongestBatch) {
            m_done = true;
            ++m_line;
            m_bytes8.clear();
            m_units16.clear();
            return Result::TooLong;
        }
        if (wide)
            m_units16.append(QChar(char16_t(u)));
        else
            m_bytes8.append(char(u));
    }
    // Counted before decoding, so a line that is not valid text has its number too. Reading can go
    // on after such a line.
    ++m_line;
    bool valid = true;
    *line = decoded(&valid);
    return valid ? Result::Line : Result::NotText;
}

} // namespace Hqsql
