#include "HeldFile.h"

#include "DurableFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::intptr_t HeldFile::openExisting(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

std::intptr_t HeldFile::duplicate(std::intptr_t handle)
{
    return ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
}

// Open-file-description locks: held by this open, not by the process, so a
// second open in this same process is refused too, and closing some other
// descriptor of the file does not let it go.
bool HeldFile::lock(std::intptr_t handle)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(static_cast<int>(handle), F_OFD_SETLK, &whole) == 0;
}

bool HeldFile::stillThere(std::intptr_t handle, const std::string& path)
{
    struct stat held = {};
    struct stat named = {};
    return ::fstat(static_cast<int>(handle), &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0
        && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

std::string HeldFile::readAll(std::intptr_t handle)
{
    std::string bytes;
    char chunk[4096];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(static_cast<int>(handle), chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
}

void HeldFile::close(std::intptr_t handle)
{
    ::close(static_cast<int>(handle));
}

bool HeldFile::remove()
{
    return DurableFile::remove(path_);
}
