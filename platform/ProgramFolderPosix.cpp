#include "ProgramFolder.h"

#include <climits>

#include <unistd.h>

std::string ProgramFolder::ofThisProgram()
{
    std::string self(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= self.size())
        return {};
    self.resize(static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/') + 1);
}
