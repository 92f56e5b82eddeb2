#pragma once

#include <string>

// The folder of the running program's own file, wherever it was called from
// and whatever its first argument says.
class ProgramFolder {
public:
    // UTF-8, with its trailing separator; empty when the system does not say.
    static std::string ofThisProgram();
};
