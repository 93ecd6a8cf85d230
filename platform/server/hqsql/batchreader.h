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
    enum class Kind { None, Run, Include, Exit, Error };
    Kind kind = Kind::None;
    QString batch;   // Run: the batch's text
    int count = 1;   // Run: how many times
    QString file;    // Include: the script to read
    QString message; // Error: what was wrong with the line
};

class BatchReader
{
public:
    // One line of input, without its line end: what to do now.
    Command feed(const QString &line);
    // At the end of input: runs what is left of the batch, as sqlcmd does.
    Command finish();
    // The number of the next line of the batch, for the prompt "n> ".
    int nextLineNumber() const { return int(m_lines.size()) + 1; }

private:
    Command run(int count);

    QStringList m_lines;
};

} // namespace Hqsql
