#include "TerminalPrompt.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace TerminalPrompt {

namespace {

std::optional<QString> read(const QString& prompt, bool echo) {
    const bool terminal = isatty(STDIN_FILENO);
    const bool silent = terminal && !echo;
    termios saved{};
    if (terminal) {
        std::cerr << prompt.toStdString() << std::flush;
    }
    if (silent) {
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (silent) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << std::endl;
    }
    if (!got) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return QString::fromStdString(line);
}

} // namespace

std::optional<QString> readSecret(const QString& prompt) {
    return read(prompt, false);
}

std::optional<QString> readLine(const QString& prompt) {
    return read(prompt, true);
}

} // namespace TerminalPrompt
