#include "gbk.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace {

// Converts input; an invalid or incomplete sequence is replaced by '?' and
// skipped one byte at a time, or, when invalidAt is given, ends the
// conversion with its offset stored there (-1 when there was none).
QByteArray convert(const char *to, const char *from, const QByteArray &input, qsizetype *invalidAt = nullptr)
{
    if (invalidAt)
        *invalidAt = -1;
    if (input.isEmpty())
        return {};
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv: GB18030 is not available");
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
    iconv_close(cd);
    output.truncate(int(output.size() - qsizetype(outLeft)));
    return output;
}

} // namespace

namespace Gbk {

QByteArray encode(const QString &text)
{
    return convert("GB18030", "UTF-8", text.toUtf8());
}

QString decode(const QByteArray &bytes)
{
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
