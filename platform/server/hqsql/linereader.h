#pragma once

#include "scripttext.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace Hqsql {

// The most hqsql reads: a batch (also a script of -i, which the server
// takes as one), everything in one run, and the scripts that :r reads.
inline constexpr qint64 kLongestBatch = 32 << 20; // characters
inline constexpr qint64 kMostInput = qint64(1) << 30; // bytes
inline constexpr int kMostIncludes = 1000;

// Reads the lines of a script or of standard input one at a time, as they
// come: in the code page unless a byte-order mark at the start says UTF-8
// or UTF-16, with line ends LF, CR LF, or CR alone when the first line ends
// so. A line is at most kLongestBatch characters long, so that no input,
// not even one without a line end (/dev/zero), holds more in memory.
class LineReader
{
public:
    enum class Result {
        Line,    // *line holds it
        NotText, // the line is not valid text in its code page
        TooLong, // longer than kLongestBatch: the rest of the input is not read
        End,
    };

    LineReader(std::FILE *in, CodePage codePage);

    Result next(QString *line);
    // The number of the line last returned, from 1.
    int lineNumber() const { return m_line; }
    // The bytes read so far.
    qint64 bytesRead() const { return m_bytes; }
    // Whether reading failed (rather than reaching the end of the input).
    bool failed() const { return std::ferror(m_in) != 0; }
    // The encoding that the line numbers refer to, as messages name it.
    QString encodingName() const;

private:
    enum class Encoding { Gbk, Utf8, Utf16Le, Utf16Be };
    enum class LineEnds { Unknown, Lf, CrAlone };

    int byte();
    void unread(int b);
    // The next code unit (a byte, or a UTF-16 unit), -1 at the end, -2 for
    // half a UTF-16 unit at the end.
    int unit();
    void readMark();
    QString decoded(bool *valid) const;

    std::FILE *m_in;
    CodePage m_codePage;
    Encoding m_encoding = Encoding::Utf8;
    bool m_markRead = false;
    LineEnds m_lineEnds = LineEnds::Unknown;
    QByteArray m_unread; // bytes given back, the last one first
    int m_unreadUnit = -1;
    QByteArray m_bytes8;  // the line being read, in an 8-bit code page
    QString m_units16;    // ... in UTF-16
    bool m_badUnit = false;
    bool m_done = false;
    int m_line = 0;
    qint64 m_bytes = 0;
};

} // namespace Hqsql
