#include "SiblingProgram.h"

#include "ProgramFolder.h"

#include <cerrno>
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
    const std::string folder = ProgramFolder::ofThisProgram();
    if (folder.empty())
        return notStarted(fileName, "no se sabe en qué carpeta está este programa");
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
