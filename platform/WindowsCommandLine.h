#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Splits a Windows command line the way CommandLineToArgvW does, and tells
// where each argument lies in the line, so that one argument can be blanked
// in place. Pure code, so that it is tested and fuzzed on any system.
class WindowsCommandLine {
public:
    struct Argument {
        std::u16string value;
        std::size_t begin = 0; // first character of the argument in the line
        std::size_t end = 0;   // one past its last character, quotes included
    };

    // An empty line gives no arguments. The first argument, the program,
    // ends at the next quote when it begins with one, else at the first
    // blank; the others follow the backslash and quote rules of the system.
    static std::vector<Argument> split(std::u16string_view line);
    // The same over the 8-bit copy of the line (GetCommandLineA).
    static std::vector<Argument> split(std::string_view line);
};
