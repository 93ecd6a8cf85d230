#include "gbk.h"

#include <QList>
#include <QVarLengthArray>

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// The converter from `from` to `to` of the calling thread, opened once and
// reset for each use: opening one costs more than converting a short text,
// and takes a lock of the whole process.
iconv_t converter(const char *to, const char *from)
{
    struct Open
    {
        const char *to;
        const char *from;
        iconv_t cd;
    };
    struct Cache
    {
        QVarLengthArray<Open, 2> open;
        ~Cache()
        {
            for (const Open &o : open)
                iconv_close(o.cd);
        }
    };
    thread_local Cache cache;
    for (const Open &o : cache.open) {
        if (std::strcmp(o.to, to) == 0 && std::strcmp(o.from, from) == 0) {
            iconv(o.cd, nullptr, nullptr, nullptr, nullptr);
            return o.cd;
        }
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv: GB18030 is not available");
    cache.open.append({to, from, cd});
    return cd;
}

bool isAscii(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

// Converts input; an invalid or incomplete sequence is replaced by '?' and
// skipped one byte at a time, or, when invalidAt is given, ends the
// conversion with its offset stored there (-1 when there was none).
QByteArray convert(const char *to, const char *from, const QByteArray &input, qsizetype *invalidAt = nullptr)
{
    if (invalidAt)
        *invalidAt = -1;
    if (input.isEmpty())
        return {};
    iconv_t cd = converter(to, from);
    QByteArray output(input.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = size_t(input.size());
    char *out = output.data();
    size_t outLeft = size_t(output.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != size_t(-1))
            continue;
        if (errno == E2BIG)
            break; // cannot happen with the 4x buffer
        if (invalidAt) {
            *invalidAt = in - input.constData();
            break;
        }
        // An invalid or incomplete sequence: replace one byte and go on.
        ++in;
        --inLeft;
        if (outLeft > 0) {
            *out++ = '?';
            --outLeft;
        }
    }
    output.truncate(int(output.size() - qsizetype(outLeft)));
    return output;
}

using TwoByteForms = std::array<quint16, 0x10000>;

// The two-byte GB18030 form of every code point of the BMP that has one
// (every GBK character), 0 for the others (the four-byte forms, the
// surrogates): one iconv call at the first use, so that a result of many
// short texts costs a table look-up per character instead of a conversion
// per value. Where iconv refuses, the table stays empty and every text
// takes iconv's way.
std::unique_ptr<TwoByteForms> readTwoByteForms()
{
    auto forms = std::make_unique<TwoByteForms>();
    forms->fill(0);
    QList<char16_t> points;
    for (char32_t u = 0x80; u <= 0xFFFF; ++u) {
        if (u < 0xD800 || u > 0xDFFF)
            points.append(char16_t(u));
    }
    iconv_t cd = iconv_open("GB18030", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return forms;
    QByteArray output(points.size() * 4, '\0');
    char *const start = reinterpret_cast<char *>(points.data());
    char *in = start;
    size_t inLeft = size_t(points.size()) * 2;
    char *out = output.data();
    size_t outLeft = size_t(output.size());
    // Code points iconv refuses (the noncharacters) give no bytes.
    QList<bool> refused(points.size(), false);
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != size_t(-1))
            continue;
        if (errno != EILSEQ || inLeft < 2)
            break;
        refused[(in - start) / 2] = true;
        in += 2;
        inLeft -= 2;
    }
    iconv_close(cd);
    if (inLeft != 0)
        return forms;
    const uchar *b = reinterpret_cast<const uchar *>(output.constData());
    const uchar *end = reinterpret_cast<const uchar *>(out);
    TwoByteForms found{};
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (refused.at(i))
            continue;
        if (b >= end)
            return forms;
        if (b[0] < 0x80) {
            ++b; // a one-byte form past ASCII: left to iconv
        } else if (end - b >= 2 && (b[1] < 0x30 || b[1] > 0x39)) {
            found[points.at(i)] = quint16(b[0] << 8 | b[1]);
            b += 2;
        } else if (end - b >= 4) {
            b += 4;
        } else {
            return forms;
        }
    }
    if (b == end)
        *forms = found;
    return forms;
}

const TwoByteForms &twoByteForms()
{
    static const std::unique_ptr<TwoByteForms> forms = readTwoByteForms();
    return *forms;
}

} // namespace

namespace Gbk {

void appendEncoded(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    const qsizetype most = at + text.size() * 2;
    if (out.capacity() < most)
        out.reserve(qMax(most, out.capacity() * 2));
    out.resize(most);
    char *p = out.data() + at;
    const TwoByteForms *forms = nullptr;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            *p++ = char(u);
            continue;
        }
        if (!forms)
            forms = &twoByteForms();
        const quint16 form = (*forms)[u];
        if (form == 0) {
            // A character outside GBK: the whole text the slow way.
            out.truncate(at);
            out.append(convert("GB18030", "UTF-8", text.toUtf8()));
            return;
        }
        *p++ = char(form >> 8);
        *p++ = char(form & 0xff);
    }
    out.truncate(p - out.constData());
}

QByteArray encode(const QString &text)
{
    QByteArray out;
    appendEncoded(out, text);
    return out;
}

QString decode(const QByteArray &bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(convert("UTF-8", "GB18030", bytes));
}

std::optional<QString> decodeStrict(const QByteArray &bytes, qsizetype *invalidAt)
{
    qsizetype at = -1;
    const QByteArray utf8 = convert("UTF-8", "GB18030", bytes, &at);
    if (invalidAt)
        *invalidAt = at;
    if (at >= 0)
        return std::nullopt;
    return QString::fromUtf8(utf8);
}

int byteCount(const QString &text)
{
    // ASCII is one byte; every other UTF-16 unit is two (a surrogate pair is
    // a four-byte GB18030 sequence).
    int count = 0;
    for (const QChar c : text)
        count += c.unicode() < 0x80 ? 1 : 2;
    return count;
}

} // namespace Gbk
