#pragma once

#include <functional>
#include <string>
#include <string_view>

// Another of the suite's programs, run with this process's own arguments in
// its place: looked for in this program's own folder (a build), then in a
// folder given relative to it (an installation's, bin/../libexec/...).
class SiblingProgram {
public:
    // The status given when the program could not be started.
    static constexpr int kNotStarted = 127;

    // On POSIX this process becomes the program (its arguments argv's, the
    // first being the program's path), and the call returns only when it
    // could not. On Windows, where a process cannot become another, the
    // program is started with this process's command line, started() is
    // called once it runs, and the call waits for it and gives its exit
    // status. Not started: a Spanish line on the error output, kNotStarted.
    static int run(std::string_view fileName, std::string_view otherFolder, int argc, char** argv,
                   const std::function<void()>& started);

private:
    // Said when the program could not be started, and why (Spanish).
    static int notStarted(std::string_view fileName, const std::string& reason);
};
