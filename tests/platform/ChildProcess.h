#pragma once

#include <string>
#include <vector>

// Runs a program directly (no shell) and collects what it writes to its
// standard output. For the tests that need a process of their own.
class ChildProcess {
public:
    // Where the child's error output goes: this process's, or into what
    // run() collects, after or between its standard output's bytes.
    enum class Errors { Inherited, Collected };

    // Throws std::runtime_error when the program cannot be started.
    static std::string run(const std::string& program, const std::vector<std::string>& arguments,
                           int* exitCode = nullptr, Errors errors = Errors::Inherited);
    // The folder of the running test program, with a trailing separator.
    static std::string ownDirectory();
};
