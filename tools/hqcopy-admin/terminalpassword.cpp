/*
 * Asks for a password on the controlling terminal and reads it byte by byte with echo turned off.
 * The reading function opens the terminal, silences it for an inner scope, and converts the
 * collected bytes from the local encoding once echo is back. The saved terminal settings live in
 * globals because a signal handler takes no other argument, so only one silenced scope may exist
 * at a time.
 */
#include "terminalpassword.h"

#include "platform/core/exception.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What a signal handler needs to give the terminal its echo back.
int g_terminal = -1;
termios g_saved{};

// The signal is blocked while its handler runs, so the raised one arrives on return and ends the
// process by the default action.
void restoreAndRaise(int signal)
{
    tcsetattr(g_terminal, TCSAFLUSH, &g_saved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal without echo for as long as it lives.
class EchoOff
{
public:
    explicit EchoOff(int terminal) : m_terminal(terminal)
    {
        m_active = tcgetattr(terminal, &g_saved) == 0;
        if (!m_active)
            return;
        // Set before the handlers are installed, since they use it at once.
        g_terminal = terminal;
        struct sigaction restore = {};
        restore.sa_handler = restoreAndRaise;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < std::size(caughtSignals); ++i)
            sigaction(caughtSignals[i], &restore, &m_previous[i]);
        termios silent = g_saved;
        // ECHONL goes too, as it can echo the newline even with ECHO off.
        silent.c_lflag &= ~tcflag_t(ECHO | ECHONL);
        tcsetattr(terminal, TCSAFLUSH, &silent);
    }
    ~EchoOff()
    {
        if (!m_active)
            return;
        // Echo comes back before the old handlers do, so a signal in between still finds ours.
        tcsetattr(m_terminal, TCSAFLUSH, &g_saved);
        for (size_t i = 0; i < std::size(caughtSignals); ++i)
            sigaction(caughtSignals[i], &m_previous[i], nullptr);
        g_terminal = -1;
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

private:
    int m_terminal;
    bool m_active = false;
    struct sigaction m_previous[std::size(caughtSignals)] = {};
};

class Terminal
{
public:
    Terminal() : m_fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    int fd() const { return m_fd; }
    void write(const QByteArray &bytes) const
    {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += n;
        }
    }

private:
    int m_fd;
};

// One line without its line end; none at the end of the input before any
// character. `line` is the buffer, wiped by the caller.
bool readLine(int fd, QByteArray &line)
{
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error counts as the end of input. Bytes already typed are still returned as a
        // line.
        if (n <= 0)
            return !line.isEmpty();
        if (c == '\n')
            return true;
        // Tested after the newline: 1024 bytes and Enter pass, a 1025th byte throws.
        if (line.size() == maxPasswordBytes)
            throw Exception(QStringLiteral("the password typed is longer than %1 bytes").arg(maxPasswordBytes));
        line.append(c);
    }
}

} // namespace

bool hasTerminal()
{
    return Terminal().fd() >= 0;
}

std::optional<QString> readTerminalPassword(const QString &prompt)
{
    const Terminal terminal;
    if (terminal.fd() < 0)
        throw Exception(QStringLiteral("no terminal to ask for the password on"));
    QByteArray line;
    // Room for the longest line up front, so appending never reallocates and leaves an unwiped
    // copy behind.
    line.reserve(maxPasswordBytes);
    bool given = false;
    {
        const EchoOff silent(terminal.fd());
        terminal.write(prompt.toLocal8Bit());
        try {
            given = readLine(terminal.fd(), line);
        } catch (...) {
            line.fill('\0');
            terminal.write("\n");
            throw;
        }
    }
    // The user's Enter was not echoed, so the cursor is still on the prompt's line.
    terminal.write("\n");
    const QString password = QString::fromLocal8Bit(line);
    line.fill('\0');
    // Enter alone gives an empty password, not none.
    if (!given)
        return std::nullopt;
    return password;
}
