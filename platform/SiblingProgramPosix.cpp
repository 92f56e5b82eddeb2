#include "SiblingProgram.h"

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string reasonOf(int error)
{
    switch (error) {
    case EACCES:
        return "no hay permiso para ejecutarlo";
    case ENOEXEC:
        return "no es un programa de este sistema";
    case ENOMEM:
        return "no hay memoria suficiente";
    default:
        return "error del sistema " + std::to_string(error);
    }
}

} // namespace

int SiblingProgram::run(std::string_view fileName, std::string_view otherFolder, int argc, char** argv,
                        const std::function<void()>&)
{
    // The folder of this program's own file, wherever it was called from
    // and whatever argv[0] says.
    std::string self(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= self.size())
        return notStarted(fileName, "no se sabe en qué carpeta está este programa");
    self.resize(static_cast<std::size_t>(length));
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    const std::string paths[] = {folder + std::string(fileName),
                                 folder + std::string(otherFolder) + "/" + std::string(fileName)};

    std::vector<char*> arguments(argv, argv + (argc > 0 ? argc : 0));
    if (arguments.empty())
        arguments.push_back(nullptr);
    arguments.push_back(nullptr);
    for (const std::string& path : paths) {
        arguments[0] = const_cast<char*>(path.c_str());
        execv(path.c_str(), arguments.data());
        if (errno != ENOENT)
            return notStarted(path, reasonOf(errno));
    }
    return notStarted(fileName, "no está en " + folder + " ni en " + folder + std::string(otherFolder));
}
