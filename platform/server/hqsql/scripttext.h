#pragma once

#include "platform/core/exception.h"

#include <QByteArray>
#include <QString>

#include <optional>

// How hqsql reads its script files and writes its output: the code pages of
// sqlcmd's -f option, the byte-order marks that override them, and the
// refusal of text that the code page cannot hold.
namespace Hqsql {

enum class CodePage { Utf8 = 65001, Gbk = 936 };

struct CodePages
{
    CodePage input = CodePage::Utf8;
    CodePage output = CodePage::Utf8;
};

// The value of -f: "936" (input and output), "i:936", "o:65001" or
// "i:936,o:65001"; no value for anything else.
std::optional<CodePages> parseCodePages(const QString &value);

// A script whose bytes are no text in its encoding; line counts from 1.
class InvalidScriptText : public Exception
{
public:
    InvalidScriptText(int line, const QString &encoding);
    ~InvalidScriptText() override;

    int line() const { return m_line; }

private:
    int m_line;
};

// The text of a script file. A byte-order mark (UTF-8, UTF-16 LE or BE)
// decides the encoding and is dropped; without one the file is read in
// codePage. Throws InvalidScriptText naming the first line that is not
// valid text.
QString decodeScript(const QByteArray &bytes, CodePage codePage);

// Text in a code page, without looking for a byte-order mark (a line of
// standard input). Throws InvalidScriptText.
QString decodeText(const QByteArray &bytes, CodePage codePage);

// The text with LF line ends when its lines end in CR alone (the first line
// end decides), for the server and the batch reader, which end lines at
// LF; other text as it is (a CR before LF, or a CR in a line, is kept).
QString withLineFeeds(const QString &text);

// Output text in a code page.
QByteArray encodeText(const QString &text, CodePage codePage);

} // namespace Hqsql
