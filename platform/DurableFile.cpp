#include "DurableFile.h"

#include <filesystem>
#include <system_error>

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

namespace fs = std::filesystem;

namespace {

DurableFile::FlushWatcher g_flushWatcher;
thread_local DurableFile::Failure g_failure = DurableFile::Failure::None;

// Notes why the call fails; false, for the caller to return.
bool failed(DurableFile::Failure why)
{
    g_failure = why;
    return false;
}

DurableFile::Failure kindOf(const std::error_code& error)
{
    using Failure = DurableFile::Failure;
    if (error == std::errc::no_space_on_device)
        return Failure::DiskFull;
#ifdef EDQUOT
    if (error == std::error_code(EDQUOT, std::generic_category()))
        return Failure::DiskFull;
#endif
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return Failure::NoPermission;
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return Failure::NoFolder;
    return Failure::Other;
}

void flushed(DurableFile::Flushed what, const fs::path& path)
{
    if (g_flushWatcher)
        g_flushWatcher(what, path.string());
}

enum class Opening {
    New,    // a file that must not be there yet
    Append, // a file written at its end, made when missing
};

#ifdef _WIN32

fs::path native(const std::string& path)
{
    return fs::path(WideText::fromUtf8(path));
}

DurableFile::Failure kindOfWindows(DWORD error)
{
    using Failure = DurableFile::Failure;
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return Failure::DiskFull;
    case ERROR_ACCESS_DENIED:
        return Failure::NoPermission;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
        return Failure::NoFolder;
    default:
        return Failure::Other;
    }
}

bool failedNow()
{
    return failed(kindOfWindows(GetLastError()));
}

// The error codes std::filesystem gives on Windows: the system's own, or
// the C library's.
DurableFile::Failure kindOfFs(const std::error_code& error)
{
    if (error.category() == std::system_category())
        if (const auto kind = kindOfWindows(static_cast<DWORD>(error.value())); kind != DurableFile::Failure::Other)
            return kind;
    return kindOf(error);
}

bool flushFile(HANDLE file, const std::string& path)
{
    if (!FlushFileBuffers(file))
        return failedNow();
    flushed(DurableFile::Flushed::File, native(path));
    return true;
}

// Writes and flushes to the disk; NTFS keeps the folder entries in its
// journal, so there is no folder to flush. Who may read the files is left
// to the ACL the folder passes on (the user's own profile).
bool writeFlushed(const std::string& path, std::string_view bytes, Opening opening, bool& made,
                  const std::function<bool(DurableFile::Handle)>& whileOpen = {})
{
    const bool appending = opening == Opening::Append;
    // Appending alone (FILE_APPEND_DATA without FILE_WRITE_DATA; reading,
    // for the appenders' turn), each write lands at the end whole, whatever
    // other appenders do meanwhile.
    const DWORD access = appending ? DWORD{FILE_APPEND_DATA | FILE_READ_DATA} : DWORD{GENERIC_WRITE};
    made = false;
    // Appended files are shared with other appenders: two runs of the same
    // user write the history at the same time. A new file is the writer's
    // alone until its name changes (no one may open it to write, so no one
    // can take its lock first); one that is held open while it is renamed
    // must let that happen.
    const DWORD sharing = appending ? DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}
                                    : DWORD{FILE_SHARE_READ} | (whileOpen ? FILE_SHARE_DELETE : 0);
    HANDLE file = CreateFileW(WideText::fromUtf8(path).c_str(), access, sharing, nullptr,
                              appending ? OPEN_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failedNow();
    made = !appending || GetLastError() != ERROR_ALREADY_EXISTS;
    bool ok = !whileOpen || whileOpen(reinterpret_cast<DurableFile::Handle>(file)) || failed(DurableFile::Failure::Other);
    ok = ok && ((appending ? HandleWrite::atTheEnd(file, bytes) : HandleWrite::all(file, bytes)) || failedNow());
    ok = ok && flushFile(file, path);
    if (!CloseHandle(file) && ok)
        ok = failedNow();
    return ok;
}

bool makeOneFolder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directory(folder, error);
    if (error)
        return failed(kindOfFs(error));
    // Something else at its name: the folder is not there.
    return fs::is_directory(folder, error) || failed(DurableFile::Failure::NoFolder);
}

bool flushFolder(const fs::path&)
{
    return true;
}

#else

// The journal's folders and files hold company paths, users, invoices and
// every change: they are the user's alone.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

fs::path native(const std::string& path)
{
    return fs::path(path);
}

// The failure errno tells of.
bool failedNow()
{
    return failed(kindOf(std::error_code(errno, std::generic_category())));
}

DurableFile::Failure kindOfFs(const std::error_code& error)
{
    return kindOf(error);
}

bool flushFolder(const fs::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failedNow();
    const bool ok = ::fsync(fd) == 0 || failedNow();
    ::close(fd);
    if (ok)
        flushed(DurableFile::Flushed::Folder, folder);
    return ok;
}

bool flushFile(int fd, const std::string& path)
{
    if (::fsync(fd) != 0)
        return failedNow();
    flushed(DurableFile::Flushed::File, path);
    return true;
}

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
int openForWriting(const std::string& path, Opening opening, bool& made)
{
    made = false;
    const int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    if (opening == Opening::New)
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

bool writeFlushed(const std::string& path, std::string_view bytes, Opening opening, bool& made,
                  const std::function<bool(DurableFile::Handle)>& whileOpen = {})
{
    const int fd = openForWriting(path, opening, made);
    if (fd < 0)
        return failedNow();
    bool ok = !whileOpen || whileOpen(fd) || failed(DurableFile::Failure::Other);
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = failedNow();
        else if (n == 0)
            ok = failed(DurableFile::Failure::Other);
        else
            done += static_cast<std::size_t>(n);
    }
    ok = ok && flushFile(fd, path);
    if (::close(fd) != 0 && ok)
        ok = failedNow();
    return ok;
}

bool makeOneFolder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), kFolderMode) != 0) {
        if (errno != EEXIST)
            return failedNow();
        // Something else at its name (a file, a link to nothing) is no
        // folder: the folder is not there.
        std::error_code error;
        return fs::is_directory(folder, error) || failed(DurableFile::Failure::NoFolder);
    }
    // The umask may have taken bits the owner needs.
    return ::chmod(folder.c_str(), kFolderMode) == 0 || failedNow();
}

#endif

} // namespace

bool DurableFile::makeFolder(const std::string& folder)
{
    g_failure = Failure::None;
    std::error_code error;
    const fs::path path = native(folder);
    if (fs::is_directory(path, error))
        return true;
    // The missing folders, made from the top down: each is named in its
    // parent, and that entry is flushed too.
    std::vector<fs::path> missing;
    for (fs::path p = path; !p.empty() && !fs::exists(p, error); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p)
        if (!makeOneFolder(*p) || !flushFolder(p->parent_path()))
            return false;
    return true;
}

bool DurableFile::keepPrivate(const std::string& folder)
{
    g_failure = Failure::None;
#ifdef _WIN32
    (void)folder; // the folder keeps the ACL of the user's profile
    return true;
#else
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
#endif
}

bool DurableFile::write(const std::string& path, std::string_view bytes)
{
    return write(path, bytes, {});
}

bool DurableFile::write(const std::string& path, std::string_view bytes, const std::function<bool(Handle)>& whileOpen)
{
    g_failure = Failure::None;
    const std::string temporary = path + ".nuevo";
    bool made = false;
    if (!writeFlushed(temporary, bytes, Opening::New, made, whileOpen)) {
        // What was there before is not this call's to remove.
        std::error_code ignored;
        if (made)
            fs::remove(native(temporary), ignored);
        return false;
    }
#ifdef _WIN32
    if (!MoveFileExW(WideText::fromUtf8(temporary).c_str(), WideText::fromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failedNow();
        DeleteFileW(WideText::fromUtf8(temporary).c_str());
        return false;
    }
    return true;
#else
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        failedNow();
        ::unlink(temporary.c_str());
        return false;
    }
    return flushFolder(fs::path(path).parent_path());
#endif
}

bool DurableFile::append(const std::string& path, std::string_view bytes)
{
    g_failure = Failure::None;
    bool made = false;
    if (!writeFlushed(path, bytes, Opening::Append, made))
        return false;
    return !made || flushFolder(native(path).parent_path());
}

bool DurableFile::remove(const std::string& path)
{
    g_failure = Failure::None;
    std::error_code error;
    const bool removed = fs::remove(native(path), error);
    if (error)
        return failed(kindOfFs(error));
    // The name's removal is on the disk too: a paid debt must not come
    // back after a power cut.
    return !removed || flushFolder(native(path).parent_path());
}

DurableFile::Failure DurableFile::lastFailure()
{
    return g_failure;
}

std::vector<std::string> DurableFile::list(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(native(folder), error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
#ifdef _WIN32
        names.push_back(WideText::toUtf8(it->path().filename().wstring()));
#else
        names.push_back(it->path().filename().string());
#endif
    }
    return names;
}

void DurableFile::setFlushWatcher(FlushWatcher watcher)
{
    g_flushWatcher = std::move(watcher);
}
