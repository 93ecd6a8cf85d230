/*
 * Drives the client's reading loop: lines come from the line editor or a LineReader, pass through
 * one BatchReader, and act() carries out the Command that results. An include runs consume() again
 * on the new file with the same BatchReader, so a batch may begin in one file and end in another.
 * m_exit and m_stopped are tested before each line at every depth, which is how they end nested
 * files too. A failed batch only sets the exit code, while exceeding a limit on total input or
 * includes stops the run.
 */
#include "interactive.h"

#include "batchreader.h"
#include "errorreport.h"
#include "linereader.h"

#include "platform/core/exception.h"
#include "platform/server/session.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <optional>

#include <unistd.h>

#ifdef HQSQL_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace Hqsql {

namespace {

// Scripts read by :r may read others; a file that reads itself stops here.
constexpr int maxIncludeDepth = 16;

const QString kStandardInput = QStringLiteral("standard input");

// unique_ptr calls its deleter only for a pointer that is not null, so fclose() never gets a null
// one.
struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Keeps references to the execute function and the output, so both must outlive it.
class Loop
{
public:
    Loop(const std::function<BatchResult(const QString &)> &execute, CodePages codePages, const InteractiveOutput &output)
        : m_execute(execute)
        , m_codePages(codePages)
        , m_output(output)
        , m_terminal(::isatty(STDIN_FILENO) == 1)
    {
    }

    int run()
    {
#ifdef HQSQL_HAVE_LIBEDIT
        // The line editor serves terminals only. Piped input, and a terminal in a build without
        // the editor, go through LineReader.
        if (m_terminal)
            readEditedLines();
        else
#endif
        {
            LineReader in(stdin, m_codePages.input);
            consume(in, kStandardInput, 0);
        }
        // At a plain end of input the last batch runs without a GO. After EXIT or a stop it is
        // dropped.
        if (!m_exit && !m_stopped)
            act(m_reader.finish(), kStandardInput, 0, 0);
        return m_failed ? 1 : 0;
    }

private:
    QByteArray prompt() const { return QByteArray::number(m_reader.nextLineNumber()) + "> "; }

#ifdef HQSQL_HAVE_LIBEDIT
    void readEditedLines()
    {
        int number = 0;
        while (!m_exit && !m_stopped) {
            // readline() returns memory that the caller must free, or null at the end of input.
            // The bytes are copied and the memory freed before decoding, which may throw.
            char *typed = ::readline(prompt().constData());
            if (!typed)
                return;
            const QByteArray bytes(typed);
            std::free(typed);
            // Counts typed lines over the whole run for messages, while the number in the prompt
            // starts again with each batch.
            ++number;
            if (!bytes.trimmed().isEmpty())
                ::add_history(bytes.constData());
            try {
                act(m_reader.feed(decodeText(bytes, m_codePages.input)), kStandardInput, number, 0);
            } catch (const InvalidScriptText &) {
                refuseBatch(kStandardInput, number,
                            m_codePages.input == CodePage::Gbk ? QStringLiteral("is not valid GBK (code page 936) text")
                                                               : QStringLiteral("is not valid UTF-8 text"));
            }
        }
    }
#endif

    // Takes in the lines of `reader` until its end, EXIT or a stop.
    void consume(LineReader &reader, const QString &source, int depth)
    {
        // bytesRead() is a total for this reader, while m_inputBytes adds up all files. Only the
        // growth since the last line is added: totals of 10 and then 25 add 10 and 15.
        qint64 counted = 0;
        QString line;
        while (!m_exit && !m_stopped) {
            // Lines of an included file get no prompt. The flush is needed because the prompt has
            // no line end.
            if (depth == 0 && m_terminal) {
                std::fputs(prompt().constData(), stdout);
                std::fflush(stdout);
            }
            const LineReader::Result result = reader.next(&line);
            m_inputBytes += reader.bytesRead() - counted;
            counted = reader.bytesRead();
            // Tested before the result is used, so the line that crosses the limit is not acted
            // on.
            if (m_inputBytes > kMostInput) {
                stop(QStringLiteral("hqsql: %1: more than 1 GB read in one run; hqsql stops").arg(source));
                return;
            }
            switch (result) {
            case LineReader::Result::End:
                // End stands for a read error as well as for the real end. The line that failed
                // comes after the last one returned, hence the 1.
                if (reader.failed())
                    refuseBatch(source, reader.lineNumber() + 1, QStringLiteral("cannot be read"));
                return;
            case LineReader::Result::NotText:
                refuseBatch(source, reader.lineNumber(), QStringLiteral("is not valid %1 text").arg(reader.encodingName()));
                break;
            // This reader gives nothing more after such a line. In an included file only that file
            // ends; the one that included it goes on.
            case LineReader::Result::TooLong:
                refuseBatch(source, reader.lineNumber(), QStringLiteral("is longer than 32 MB"),
                            QStringLiteral(" and the rest of the input is not read"));
                return;
            case LineReader::Result::Line:
                act(m_reader.feed(line), source, reader.lineNumber(), depth);
                break;
            }
        }
    }

    void act(const Command &command, const QString &source, int line, int depth)
    {
        switch (command.kind) {
        case Command::Kind::None:
            break;
        case Command::Kind::Run:
            // Each run reports its own failure, so with GO 5 an error in the second run does not
            // keep the other three from running.
            for (int i = 0; i < command.count; ++i)
                runBatch(command.batch);
            break;
        case Command::Kind::Include:
            include(command.file, depth);
            break;
        case Command::Kind::Exit:
            // Also when it stands in an included script, this ends the whole run, and the batch
            // gathered so far is not run.
            m_exit = true;
            break;
        case Command::Kind::Error:
            fail(QStringLiteral("hqsql: ") + command.message);
            break;
        case Command::Kind::TooLong:
            fail(QStringLiteral("hqsql: %1, line %2: the batch is longer than 32 MB; it is not run").arg(source).arg(line));
            break;
        }
    }

    void runBatch(const QString &batch)
    {
        try {
            m_output.results(m_execute(batch));
        } catch (const Exception &e) {
            fail(errorReport(e));
        }
    }

    void include(const QString &file, int depth)
    {
        // Either is most likely a script that reads itself.
        if (depth >= maxIncludeDepth) {
            stop(QStringLiteral("hqsql: :r %1: scripts include each other more than %2 deep; hqsql stops")
                     .arg(file)
                     .arg(maxIncludeDepth));
            return;
        }
        // Counts over the whole run, including files that cannot be opened. Depth alone would not
        // bound the work: if each script read the next one twice, the sixteenth level would be
        // read 32768 times.
        if (++m_includes > kMostIncludes) {
            stop(QStringLiteral("hqsql: :r %1: more than %2 scripts read in one run; hqsql stops").arg(file).arg(kMostIncludes));
            return;
        }
        std::unique_ptr<std::FILE, FileCloser> f;
        // Opening a directory for reading can succeed on Unix and fail only at the first read, so
        // directories are sorted out beforehand.
        if (!QFileInfo(file).isDir())
            f.reset(std::fopen(QFile::encodeName(file).constData(), "rb"));
        if (!f) {
            // The batch would run without the part this file was to supply, so it is refused up to
            // its GO. Reading goes on.
            m_reader.refuseBatch();
            fail(QStringLiteral("hqsql: cannot read %1; the batch is not run").arg(file));
            return;
        }
        LineReader reader(f.get(), m_codePages.input);
        // The file stays open until this returns. Lines it leaves without a GO stay in m_reader
        // and join those that follow the include.
        consume(reader, file, depth + 1);
    }

    // A line that cannot be read: the batch it belongs to does not run.
    void refuseBatch(const QString &source, int line, const QString &why, const QString &more = {})
    {
        m_reader.refuseBatch();
        fail(QStringLiteral("hqsql: %1, line %2 %3; its batch is not run%4").arg(source).arg(line).arg(why, more));
    }

    // Reads no more input and runs nothing more.
    void stop(const QString &message)
    {
        m_stopped = true;
        fail(message);
    }

    void fail(const QString &message)
    {
        // Never reset, so one failure makes the exit code 1 even if later batches succeed.
        m_failed = true;
        m_output.error(message);
    }

    const std::function<BatchResult(const QString &)> &m_execute;
    CodePages m_codePages;
    const InteractiveOutput &m_output;
    const bool m_terminal;
    // Shared by all depths, as are the two counters and the flags below.
    BatchReader m_reader;
    qint64 m_inputBytes = 0;
    int m_includes = 0;
    bool m_exit = false;
    bool m_stopped = false;
    bool m_failed = false;
};

} // namespace

int runInteractive(Server::Session &session, CodePages codePages, const InteractiveOutput &output)
{
    // The lambda becomes a temporary std::function that lives until this call returns, long enough
    // for the reference that Loop keeps.
    return runInteractive([&session](const QString &batch) { return session.execute(batch); }, codePages, output);
}

int runInteractive(const std::function<BatchResult(const QString &)> &execute, CodePages codePages,
                   const InteractiveOutput &output)
{
    Loop loop(execute, codePages, output);
    return loop.run();
}

} // namespace Hqsql
