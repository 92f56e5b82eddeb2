#include "LogFile.h"

#include "HandleWrite.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string LogFile::rootOfCurrentDrive()
{
    // Walk up from the current directory while the parent lies on the same
    // file system: where it stops is the mount point.
    std::error_code error;
    std::string dir = std::filesystem::current_path(error).string();
    struct stat here {};
    if (error || dir.empty() || dir[0] != '/' || ::stat(dir.c_str(), &here) != 0)
        return "/";
    while (dir != "/") {
        const std::size_t slash = dir.rfind('/');
        const std::string parent = slash == 0 ? std::string("/") : dir.substr(0, slash);
        struct stat up {};
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != here.st_dev)
            break;
        dir = parent;
    }
    return dir;
}

bool LogFile::append(const std::string& path, std::string_view bytes)
{
    // O_APPEND: each write lands at the end, after other appenders' lines.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = HandleWrite::atTheEnd(fd, bytes);
    return ::close(fd) == 0 && ok;
}
