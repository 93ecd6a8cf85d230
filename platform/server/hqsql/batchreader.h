#pragma once

#include <QString>
#include <QStringList>

// The lines that hqsql reads interactively or from standard input, in the
// manner of sqlcmd: statements gather into a batch until a GO line runs it
// (GO n runs it n times), RESET drops it, :r <file> reads a script into the
// input, EXIT and QUIT leave. Commands may be written with or without the
// leading colon, in any letter case.
namespace Hqsql {

struct Command
{
    enum class Kind { None, Run, Include, Exit, Error, TooLong };
    Kind kind = Kind::None;
    QString batch;   // Run: the batch's text
    int count = 1;   // Run: how many times
    QString file;    // Include: the script to read
    QString message; // Error: what was wrong with the line
    // TooLong: the batch grew past kLongestBatch with this line; it does
    // not run.
};

class BatchReader
{
public:
    // One line of input, without its line end: what to do now.
    Command feed(const QString &line);
    // At the end of input: runs what is left of the batch, as sqlcmd does.
    Command finish();
    // The number of the next line of the batch, for the prompt "n> ".
    int nextLineNumber() const { return m_lineCount + 1; }

    // Drops the batch being gathered and the rest of its lines as they
    // come: at its GO nothing runs. RESET ends the refusal as well.
    void refuseBatch();

private:
    Command take(const QString &line);
    Command run(int count);
    void clear();

    QStringList m_lines;
    int m_lineCount = 0;
    qint64 m_size = 0; // characters in m_lines, with their line ends
    bool m_refused = false;
};

} // namespace Hqsql
