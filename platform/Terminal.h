#pragma once

#include <functional>
#include <optional>
#include <string>

// The terminal a command runs in: whether its output goes to one, and a
// secret typed there with no echo.
class Terminal {
public:
    // Standard output (error output) is a terminal, not a file or a pipe.
    static bool outputIsTerminal();
    static bool errorIsTerminal();
    // Writes the prompt to the terminal and reads one line from it, nothing
    // of it echoed, in UTF-8 without its line end. None when the process has
    // no terminal to ask on, or the line could not be read, or interrupted()
    // said true: it is asked while the operator types, at least every
    // kInterruptCheckMs, for a program whose Ctrl+C is blocked and read
    // apart (on Windows Ctrl+C ends the process itself, and it is not asked).
    static std::optional<std::string> readHidden(const std::string& prompt,
                                                 const std::function<bool()>& interrupted = {});
    static constexpr int kInterruptCheckMs = 100;
};
