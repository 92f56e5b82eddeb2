#include "ProgramChoice.h"

#include "LaunchArguments.h"

ProgramChoice::Program ProgramChoice::of(const std::vector<std::string>& arguments)
{
    if (arguments.size() > 1 && (arguments[1] == "--help" || arguments[1] == "-h"))
        return Program::List;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (i != LaunchArguments::kPasswordIndex && arguments[i] == "--lote")
            return Program::List;
    return Program::Window;
}

std::string_view ProgramChoice::fileName(Program program)
{
    return program == Program::List ? kListProgram : kWindowProgram;
}
