#include "LaunchArguments.h"

// argv's bytes are the process's arguments; /proc/PID/cmdline shows them.
std::vector<std::string> LaunchArguments::processArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0));
}

void LaunchArguments::blankPasswordInCommandLine() {}
