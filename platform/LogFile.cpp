/*
 * Finds the root of the current drive and appends bytes to a log file, with one pair of functions
 * for Windows and another for systems without drive letters. An append opens the file, writes and
 * closes it again, so no handle or position is kept between calls. Its result joins the outcome of
 * the write with that of the close.
 */
#include "LogFile.h"

#include <filesystem>

#ifdef _WIN32
#include "HandleWrite.h"
#include "WideText.h"

#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

std::string LogFile::rootOfCurrentDrive()
{
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error || here.root_path().empty())
        return "\\";
    return WideText::toUtf8(here.root_path().wstring());
}

bool LogFile::append(const std::string& path, std::string_view bytes)
{
    // Appending alone, in turn with the other appenders (see HandleWrite).
    HANDLE file = CreateFileW(WideText::fromUtf8(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = HandleWrite::atTheEnd(file, bytes);
    return CloseHandle(file) && ok;
}

#else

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
        // For "/home" the last slash is at 0 and a plain cut would give an empty string, so the
        // parent is named "/" outright; "/srv/data" gives "/srv".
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        // write may take fewer bytes than offered: after 10 of 30, done is 10 and the next pass
        // offers the other 20.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    // close stands first, so the descriptor is released even when the write failed.
    return ::close(fd) == 0 && ok;
}

#endif
