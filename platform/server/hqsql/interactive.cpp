#include "interactive.h"

#include "batchreader.h"

#include "platform/core/exception.h"
#include "platform/server/session.h"

#include <QFile>

#include <cstdio>
#include <optional>

#include <unistd.h>

#ifdef HQSQL_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace Hqsql {

namespace {

// Scripts read by :r may read others; a file that reads itself stops here.
constexpr int maxIncludeDepth = 16;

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
        while (!m_exit) {
            const std::optional<QString> line = readLine();
            if (!line)
                break;
            handle(*line, 0);
        }
        if (!m_exit)
            act(m_reader.finish(), 0);
        return m_failed ? 1 : 0;
    }

private:
    std::optional<QString> readLine()
    {
        const QByteArray prompt = QByteArray::number(m_reader.nextLineNumber()) + "> ";
#ifdef HQSQL_HAVE_LIBEDIT
        if (m_terminal) {
            char *typed = ::readline(prompt.constData());
            if (!typed)
                return std::nullopt;
            const QByteArray bytes(typed);
            std::free(typed);
            if (!bytes.trimmed().isEmpty())
                ::add_history(bytes.constData());
            return decoded(bytes);
        }
#endif
        if (m_terminal) {
            std::fputs(prompt.constData(), stdout);
            std::fflush(stdout);
        }
        QByteArray bytes;
        int c = 0;
        while ((c = std::fgetc(stdin)) != EOF && c != '\n')
            bytes.append(char(c));
        if (c == EOF && bytes.isEmpty())
            return std::nullopt;
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        return decoded(bytes);
    }

    QString decoded(const QByteArray &bytes)
    {
        ++m_inputLine;
        try {
            return decodeScript(bytes, m_codePages.input);
        } catch (const InvalidScriptText &e) {
            fail(QStringLiteral("hqsql: input line %1 is not valid %2 text")
                     .arg(m_inputLine)
                     .arg(m_codePages.input == CodePage::Gbk ? QStringLiteral("GBK") : QStringLiteral("UTF-8")));
            return {};
        }
    }

    void handle(const QString &line, int depth)
    {
        act(m_reader.feed(line), depth);
    }

    void act(const Command &command, int depth)
    {
        switch (command.kind) {
        case Command::Kind::None:
            break;
        case Command::Kind::Run:
            for (int i = 0; i < command.count; ++i)
                runBatch(command.batch);
            break;
        case Command::Kind::Include:
            include(command.file, depth);
            break;
        case Command::Kind::Exit:
            m_exit = true;
            break;
        case Command::Kind::Error:
            fail(QStringLiteral("hqsql: ") + command.message);
            break;
        }
    }

    void runBatch(const QString &batch)
    {
        try {
            m_output.results(m_execute(batch));
        } catch (const Exception &e) {
            fail(QStringLiteral("Msg: ") + e.Message());
        }
    }

    void include(const QString &file, int depth)
    {
        if (depth >= maxIncludeDepth) {
            fail(QStringLiteral("hqsql: :r %1: scripts include each other more than %2 deep").arg(file).arg(maxIncludeDepth));
            return;
        }
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            fail(QStringLiteral("hqsql: cannot read %1").arg(file));
            return;
        }
        QString text;
        try {
            text = decodeScript(f.readAll(), m_codePages.input);
        } catch (const InvalidScriptText &e) {
            fail(QStringLiteral("hqsql: %1, %2").arg(file, e.Message()));
            return;
        }
        const QStringList lines = text.split(u'\n');
        for (QString line : lines) {
            if (m_exit)
                return;
            if (line.endsWith(u'\r'))
                line.chop(1);
            act(m_reader.feed(line), depth + 1);
        }
    }

    void fail(const QString &message)
    {
        m_failed = true;
        m_output.error(message);
    }

    const std::function<BatchResult(const QString &)> &m_execute;
    CodePages m_codePages;
    const InteractiveOutput &m_output;
    const bool m_terminal;
    BatchReader m_reader;
    int m_inputLine = 0;
    bool m_exit = false;
    bool m_failed = false;
};

} // namespace

int runInteractive(Server::Session &session, CodePages codePages, const InteractiveOutput &output)
{
    return runInteractive([&session](const QString &batch) { return session.execute(batch); }, codePages, output);
}

int runInteractive(const std::function<BatchResult(const QString &)> &execute, CodePages codePages,
                   const InteractiveOutput &output)
{
    Loop loop(execute, codePages, output);
    return loop.run();
}

} // namespace Hqsql
