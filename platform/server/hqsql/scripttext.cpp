/*
 * Turns script bytes into text and output text into bytes, and parses the option value that picks
 * their code pages. decodeScript lets a leading byte-order mark choose the decoder and otherwise
 * passes the bytes to decodeText, which goes by the given code page. Invalid input ends in
 * InvalidScriptText with a line number, counted by the line end that endsInCrAlone finds;
 * withLineFeeds relies on the same test.
 */
#include "scripttext.h"

#include "platform/core/gbk.h"

#include <QStringDecoder>
#include <QStringList>

namespace Hqsql {

namespace {

std::optional<CodePage> codePage(QStringView number)
{
    if (number == u"65001")
        return CodePage::Utf8;
    if (number == u"936")
        return CodePage::Gbk;
    return std::nullopt;
}

char16_t unitOf(char c)
{
    // char may be signed; without uchar the byte 0xE4 could widen to 0xFFE4.
    return uchar(c);
}

char16_t unitOf(QChar c)
{
    return c.unicode();
}

// Whether lines end in CR alone: the first line end of the text decides.
template<typename Text>
bool endsInCrAlone(const Text &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = unitOf(text.at(i));
        if (c == u'\n')
            return false;
        // A CR that ends the text counts as alone; "a\r\nb" does not, and text without a line end
        // gives false.
        if (c == u'\r')
            return i + 1 == text.size() || unitOf(text.at(i + 1)) != u'\n';
    }
    return false;
}

int lineAt(const QByteArray &bytes, qsizetype offset)
{
    return int(QByteArrayView(bytes).first(offset).count(endsInCrAlone(bytes) ? '\r' : '\n')) + 1;
}

// UTF-8 has no byte 0x0A or 0x0D inside a character, so each line decodes
// alone. A mark after the first one is text, as is every other character.
QString decodeUtf8(const QByteArray &bytes, qsizetype skip)
{
    QString text;
    for (qsizetype start = skip; start < bytes.size();) {
        qsizetype lineEnd = start;
        // In a CR LF file the LF becomes a piece of its own, which decodes to itself.
        while (lineEnd < bytes.size() && bytes.at(lineEnd) != '\n' && bytes.at(lineEnd) != '\r')
            ++lineEnd;
        const qsizetype end = lineEnd < bytes.size() ? lineEnd + 1 : bytes.size();
        // Stateless makes a character cut off at the end of the piece an error instead of holding
        // it for more input. ConvertInitialBom keeps U+FEFF at the start of a line, which the
        // decoder would otherwise drop.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        text += decoder.decode(QByteArrayView(bytes).sliced(start, end - start));
        // The decoder does its work when its result is appended, so the error can be asked for
        // only after that.
        if (decoder.hasError())
            throw InvalidScriptText(lineAt(bytes, start), QStringLiteral("UTF-8"));
        start = end;
    }
    return text;
}

QString decodeGbk(const QByteArray &bytes)
{
    qsizetype invalidAt = -1;
    std::optional<QString> text = Gbk::decodeStrict(bytes, &invalidAt);
    // The second byte of a GBK character is 0x40 or more, so counting CR or LF bytes up to
    // invalidAt counts real line ends.
    if (!text)
        throw InvalidScriptText(lineAt(bytes, invalidAt), QStringLiteral("GBK (code page 936)"));
    return *text;
}

// Every surrogate must be half of a pair, and the units must be whole.
QString decodeUtf16(const QByteArray &bytes, bool bigEndian)
{
    const QString encoding = bigEndian ? QStringLiteral("UTF-16BE") : QStringLiteral("UTF-16LE");
    // The two bytes of the mark are left out, and an odd last byte is rounded away until the check
    // at the end: 7 bytes give 2 units and half a unit.
    const qsizetype units = (bytes.size() - 2) / 2;
    QString text(units, Qt::Uninitialized);
    for (qsizetype k = 0; k < units; ++k) {
        const auto first = uchar(bytes.at(2 + 2 * k));
        const auto second = uchar(bytes.at(3 + 2 * k));
        text[k] = QChar(bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
    }
    const QChar lineEnd = endsInCrAlone(text) ? u'\r' : u'\n';
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Steps over the low half of a pair, so a low surrogate that reaches the next test has no
        // high one before it.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            throw InvalidScriptText(line, encoding);
        else if (c == lineEnd)
            ++line;
    }
    // Checked after the loop, so that a broken surrogate on an earlier line is reported first and
    // line has reached the last line.
    if (bytes.size() % 2 != 0)
        throw InvalidScriptText(line, encoding); // half a unit at the end
    return text;
}

} // namespace

std::optional<CodePages> parseCodePages(const QString &value)
{
    if (const std::optional<CodePage> both = codePage(value))
        return CodePages{*both, *both};
    CodePages pages;
    bool sawInput = false;
    bool sawOutput = false;
    for (const QString &part : value.split(u',')) {
        // qMin keeps sliced in range for a part shorter than two characters; what is left is empty
        // and no code page.
        const std::optional<CodePage> page = codePage(QStringView(part).sliced(qMin(part.size(), qsizetype(2))));
        if (!page)
            return std::nullopt;
        // A repeated side is refused, as in "i:936,i:65001". A side that is not named keeps its
        // default, UTF-8.
        if (part.startsWith(QLatin1String("i:"), Qt::CaseInsensitive) && !sawInput) {
            pages.input = *page;
            sawInput = true;
        } else if (part.startsWith(QLatin1String("o:"), Qt::CaseInsensitive) && !sawOutput) {
            pages.output = *page;
            sawOutput = true;
        } else {
            return std::nullopt;
        }
    }
    return pages;
}

InvalidScriptText::InvalidScriptText(int line, const QString &encoding)
    : Exception(QStringLiteral("line %1 is not valid %2 text").arg(line).arg(encoding))
    , m_line(line)
{
}

InvalidScriptText::~InvalidScriptText() = default;

QString decodeScript(const QByteArray &bytes, CodePage codePage)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decodeUtf8(bytes, 3);
    if (bytes.startsWith("\xFF\xFE"))
        return decodeUtf16(bytes, false);
    if (bytes.startsWith("\xFE\xFF"))
        return decodeUtf16(bytes, true);
    return decodeText(bytes, codePage);
}

QString decodeText(const QByteArray &bytes, CodePage codePage)
{
    // Nothing is skipped here, so a UTF-8 mark at the start stays in the text as U+FEFF.
    return codePage == CodePage::Gbk ? decodeGbk(bytes) : decodeUtf8(bytes, 0);
}

QString withLineFeeds(const QString &text)
{
    if (!endsInCrAlone(text))
        return text;
    QString lines = text;
    lines.replace(u'\r', u'\n');
    return lines;
}

QByteArray encodeText(const QString &text, CodePage codePage)
{
    return codePage == CodePage::Gbk ? Gbk::encode(text) : text.toUtf8();
}

} // namespace Hqsql
