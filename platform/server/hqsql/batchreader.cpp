/*
 * Gathers input lines into batches and recognises the commands between them. feed() asks
 * commandOf() about each line; statement lines go to take(), and GO leads to run(), which empties
 * the reader and returns the batch with its count. Nothing is executed here: the returned Command
 * tells the caller what to do. A refused batch stores no more lines until run() or RESET clears
 * that state.
 */
#include "batchreader.h"

#include "linereader.h"

#include <QRegularExpression>

namespace Hqsql {

namespace {

// The command word of a line ("go", "reset", "r", …) and the rest of it;
// no word for a line that is part of a statement.
struct CommandLine
{
    QString word;
    QString argument;
};

CommandLine commandOf(const QString &line)
{
    // The \b keeps longer words such as "gone" from matching. Blanks around the argument are left
    // out: "  GO 5 " gives "go" and "5".
    static const QRegularExpression pattern(QStringLiteral("^\\s*:?\\s*(go|reset|exit|quit)\\b\\s*(.*?)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Here the colon is required, unlike for the other commands, so a line "r x" stays part of the
    // statement.
    static const QRegularExpression include(QStringLiteral("^\\s*:r\\s+(\\S.*?)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = include.match(line); m.hasMatch())
        return {QStringLiteral("r"), m.captured(1)};
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch())
        return {};
    const QString word = m.captured(1).toLower();
    return {word, m.captured(2)};
}

QString unquoted(const QString &text)
{
    // The size check keeps a single quote mark from counting as both the opening and the closing
    // one.
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.mid(1, text.size() - 2);
    return text;
}

} // namespace

Command BatchReader::feed(const QString &line)
{
    const CommandLine command = commandOf(line);
    if (command.word.isEmpty())
        return take(line);
    if (command.word == QLatin1String("go")) {
        if (command.argument.isEmpty())
            return run(1);
        bool ok = false;
        const int count = command.argument.toInt(&ok);
        // Text, 0, negative counts and numbers too large for an int all end here. The gathered
        // lines are kept, so a corrected GO still runs them.
        if (!ok || count < 1) {
            Command error;
            error.kind = Command::Kind::Error;
            error.message = QStringLiteral("Syntax error near command 'GO': the count must be a whole number above 0.");
            return error;
        }
        return run(count);
    }
    Command result;
    if (command.word == QLatin1String("r")) {
        result.kind = Command::Kind::Include;
        result.file = unquoted(command.argument);
        return result;
    }
    if (!command.argument.isEmpty()) {
        // Not one of our commands after all: a statement such as "exit_code = 1".
        return take(line);
    }
    if (command.word == QLatin1String("reset"))
        clear();
    else
        result.kind = Command::Kind::Exit;
    return result;
}

Command BatchReader::take(const QString &line)
{
    // Lines of a refused batch are counted too, so the prompt's numbers go on.
    ++m_lineCount;
    if (m_refused)
        return {};
    // The 1 stands for the line end: "ab" and "c" count as 5.
    m_size += line.size() + 1;
    if (m_size > kLongestBatch) {
        // Later lines return at the m_refused test above, so TooLong is reported once per batch.
        refuseBatch();
        Command tooLong;
        tooLong.kind = Command::Kind::TooLong;
        return tooLong;
    }
    m_lines << line;
    return {};
}

void BatchReader::refuseBatch()
{
    m_refused = true;
    m_lines.clear();
    m_size = 0;
}

void BatchReader::clear()
{
    m_lines.clear();
    m_lineCount = 0;
    m_size = 0;
    m_refused = false;
}

Command BatchReader::finish()
{
    return run(1);
}

Command BatchReader::run(int count)
{
    Command result;
    const QString batch = m_lines.join(u'\n');
    const bool refused = m_refused;
    // Clearing comes before the test, so that a refused or blank batch also makes way for a new
    // one. The text and the flag must be taken first.
    clear();
    if (refused || batch.trimmed().isEmpty())
        return result;
    result.kind = Command::Kind::Run;
    result.batch = batch;
    result.count = count;
    return result;
}

} // namespace Hqsql
