#pragma once

#include <QString>
#include <optional>

namespace TerminalPrompt {

// One line from the terminal with echo off (the prompt goes to stderr), or
// one line of stdin when it is not a terminal. Absent at end of input.
std::optional<QString> readSecret(const QString& prompt);

// The same with echo on.
std::optional<QString> readLine(const QString& prompt);

} // namespace TerminalPrompt
