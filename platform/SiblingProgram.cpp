#include "SiblingProgram.h"

#include <cstdio>

#include <string>

int SiblingProgram::notStarted(std::string_view fileName, const std::string& reason)
{
    const std::string name(fileName);
    std::fprintf(stderr, "modfactura: no se pudo iniciar %s: %s.\n", name.c_str(), reason.c_str());
    std::fflush(stderr);
    return kNotStarted;
}
