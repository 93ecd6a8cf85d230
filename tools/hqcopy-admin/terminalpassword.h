#pragma once

#include <QString>

#include <optional>

// A password typed on the process's terminal (/dev/tty), not echoed: the
// prompt goes to the terminal too, never to standard output or error, which
// may be a file. The terminal's echo is restored afterwards, also when a
// signal ends the process while it waits. None when the input ends before a
// line is typed (Ctrl-D). Throws Exception when the process has no terminal
// or the line is longer than maxPasswordBytes.
std::optional<QString> readTerminalPassword(const QString &prompt);
// Whether the process has a terminal to ask on.
bool hasTerminal();

inline constexpr qsizetype maxPasswordBytes = 1024;
