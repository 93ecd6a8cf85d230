#include "gbk.h"

#include <QVarLengthArray>

#include <iconv.h>

#include <cerrno>
#include <cstring>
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

} // namespace

namespace Gbk {

QByteArray encode(const QString &text)
{
    // ASCII is the same in both.
    const QByteArray utf8 = text.toUtf8();
    return isAscii(utf8) ? utf8 : convert("GB18030", "UTF-8", utf8);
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
