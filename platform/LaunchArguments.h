#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The four launch arguments: server entry, user name, password, company.
// A non-empty fourth argument turns the launch mode on; without it the
// first three are not looked at. Arguments after the fourth are ignored.
//
// Make it from main's (argc, argv) before QApplication exists: Qt removes
// the options it knows (-style, -reverse, ...) from argv, and a password may
// look like one. On Windows the arguments come from the process's wide
// command line (GetCommandLineW), so that any character arrives intact;
// elsewhere they are argv's bytes, taken as UTF-8.
class LaunchArguments {
public:
    // None given: no launch mode.
    LaunchArguments() = default;
    LaunchArguments(int argc, char** argv);
    // From a list already split, element 0 being the program. Nothing to
    // blank then.
    explicit LaunchArguments(const std::vector<std::string>& arguments);

    bool launchMode() const { return !company_.empty(); }
    // UTF-8; all empty unless launchMode().
    const std::string& server() const { return server_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& company() const { return company_; }

    // Every local user can list a process's command line. Once the password
    // has been read, overwrite it where the process's arguments are kept:
    // on Linux argv's bytes, which are what /proc/PID/cmdline shows (zeroed,
    // so the argument reads as empty); on Windows the command line in the
    // process environment block, which GetCommandLineW returns and other
    // processes read, and its 8-bit copy (GetCommandLineA), both written
    // over with '*' so that the argument count stays, and the C runtime's
    // argv, zeroed. The password's length stays visible. Does nothing when there is no third
    // argument. Call it once the values are copied, before QApplication.
    void blankPasswordInProcessArguments();

    // Where the password stands among the process's arguments.
    static constexpr std::size_t kPasswordIndex = 3;

    // The process's arguments, element 0 being the program, in UTF-8
    // (LaunchArgumentsPosix.cpp, LaunchArgumentsWindows.cpp).
    static std::vector<std::string> processArguments(int argc, char** argv);

private:
    // What each system does its own way.
    // Overwrites the password where the system keeps the process's command
    // line beside argv; nothing where argv is all there is.
    static void blankPasswordInCommandLine();

    std::string server_;
    std::string user_;
    std::string password_;
    std::string company_;
    int argc_ = 0;
    char** argv_ = nullptr;
};
