/*
 * Copies the arguments into strings, and keeps argv so that the password can later be zeroed in
 * place.
 */
#include "LaunchArguments.h"

#include <cstring>

LaunchArguments::LaunchArguments(const std::vector<std::string>& arguments)
{
    // Element 0 is the program: four arguments make a size of 5, and a size of 4 lacks the
    // company.
    if (arguments.size() <= 4 || arguments[4].empty())
        return;
    server_ = arguments[1];
    user_ = arguments[2];
    password_ = arguments[kPasswordIndex];
    company_ = arguments[4];
}

LaunchArguments::LaunchArguments(int argc, char** argv)
    : LaunchArguments(processArguments(argc, argv))
{
    argc_ = argc;
    argv_ = argv;
}

void LaunchArguments::blankPasswordInProcessArguments()
{
    if (argv_ && argc_ > static_cast<int>(kPasswordIndex) && argv_[kPasswordIndex])
        std::memset(argv_[kPasswordIndex], 0, std::strlen(argv_[kPasswordIndex]));
    blankPasswordInCommandLine();
}
