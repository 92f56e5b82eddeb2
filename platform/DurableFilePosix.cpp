#include "DurableFile.h"

#include "HandleWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The journal's folders and files hold company paths, users, invoices and
// every change: they are the user's alone.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Made here, the file is the user's alone whatever the umask.
int madePrivate(int fd, bool& made)
{
    if (fd < 0)
        return -1;
    made = true;
    if (::fchmod(fd, kFileMode) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Never through a symbolic link (O_NOFOLLOW). A new file must not be there
// yet (O_EXCL): a file or a link planted at its name is never written
// through.
int openForWriting(const std::string& path, bool appending, bool& made)
{
    made = false;
    const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    if (!appending)
        return madePrivate(::open(path.c_str(), flags | O_CREAT | O_EXCL, kFileMode), made);
    // Opened without O_CREAT first, so that only a file made here has its
    // mode set; the second round is for one another run made meanwhile.
    for (int round = 0; round < 2; ++round) {
        const int fd = ::open(path.c_str(), flags | O_APPEND);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        const int fresh = ::open(path.c_str(), flags | O_APPEND | O_CREAT | O_EXCL, kFileMode);
        if (fresh >= 0 || errno != EEXIST)
            return madePrivate(fresh, made);
    }
    return -1;
}

} // namespace

fs::path DurableFile::native(const std::string& path)
{
    return fs::path(path);
}

std::string DurableFile::utf8(const fs::path& path)
{
    return path.string();
}

bool DurableFile::failedNow()
{
    return failed(kindOf(std::error_code(errno, std::generic_category())));
}

DurableFile::Failure DurableFile::kindOfFs(const std::error_code& error)
{
    return kindOf(error);
}

bool DurableFile::flushFolder(const fs::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failedNow();
    const bool ok = ::fsync(fd) == 0 || failedNow();
    ::close(fd);
    if (ok)
        flushed(Flushed::Folder, folder);
    return ok;
}

bool DurableFile::flushFile(Handle file, const std::string& path)
{
    if (::fsync(static_cast<int>(file)) != 0)
        return failedNow();
    flushed(Flushed::File, path);
    return true;
}

bool DurableFile::writeFlushed(const std::string& path, std::string_view bytes, Opening opening, bool& made,
                               const std::function<bool(Handle)>& whileOpen)
{
    const int fd = openForWriting(path, opening == Opening::Append, made);
    if (fd < 0)
        return failedNow();
    bool ok = !whileOpen || whileOpen(fd) || failed(Failure::Other);
    ok = ok && (HandleWrite::all(fd, bytes) || failedNow());
    ok = ok && flushFile(fd, path);
    if (::close(fd) != 0 && ok)
        ok = failedNow();
    return ok;
}

bool DurableFile::makeOneFolder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), kFolderMode) != 0) {
        if (errno != EEXIST)
            return failedNow();
        // Something else at its name (a file, a link to nothing) is no
        // folder: the folder is not there.
        std::error_code error;
        return fs::is_directory(folder, error) || failed(Failure::NoFolder);
    }
    // The umask may have taken bits the owner needs.
    return ::chmod(folder.c_str(), kFolderMode) == 0 || failedNow();
}

bool DurableFile::restrictToOwner(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failedNow();
    struct stat status = {};
    bool ok = ::fstat(fd, &status) == 0 || failedNow();
    // Another user's folder is not this user's to write in.
    ok = ok && (status.st_uid == ::geteuid() || failed(Failure::NoPermission));
    if (ok && (status.st_mode & 077) != 0)
        ok = ::fchmod(fd, kFolderMode) == 0 || failedNow();
    ::close(fd);
    return ok;
}

bool DurableFile::replace(const std::string& temporary, const std::string& path)
{
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        failedNow();
        ::unlink(temporary.c_str());
        return false;
    }
    return flushFolder(fs::path(path).parent_path());
}
