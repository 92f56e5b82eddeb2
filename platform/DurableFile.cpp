#include "DurableFile.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>

#include <algorithm>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

DurableFile::FlushWatcher g_flushWatcher;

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

bool writeAll(HANDLE file, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(file, bytes.data() + done, want, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

bool flushFile(HANDLE file, const std::string& path)
{
    if (!FlushFileBuffers(file))
        return false;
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
    const DWORD access = appending ? DWORD{FILE_APPEND_DATA} : DWORD{GENERIC_WRITE};
    made = false;
    // A file that is held open while it is renamed must let that happen.
    const DWORD sharing = FILE_SHARE_READ | (whileOpen ? FILE_SHARE_DELETE : 0);
    HANDLE file = CreateFileW(WideText::fromUtf8(path).c_str(), access, sharing, nullptr,
                              appending ? OPEN_ALWAYS : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    made = !appending || GetLastError() != ERROR_ALREADY_EXISTS;
    bool ok = writeAll(file, bytes) && flushFile(file, path);
    ok = ok && (!whileOpen || whileOpen(reinterpret_cast<DurableFile::Handle>(file)));
    CloseHandle(file);
    return ok;
}

bool makeOneFolder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directory(folder, error);
    return !error && fs::is_directory(folder, error);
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

bool flushFolder(const fs::path& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (ok)
        flushed(DurableFile::Flushed::Folder, folder);
    return ok;
}

bool flushFile(int fd, const std::string& path)
{
    if (::fsync(fd) != 0)
        return false;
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
        ::close(fd);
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
        return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ok && flushFile(fd, path);
    ok = ok && (!whileOpen || whileOpen(fd));
    ok = ::close(fd) == 0 && ok;
    return ok;
}

bool makeOneFolder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), kFolderMode) != 0) {
        std::error_code error;
        return errno == EEXIST && fs::is_directory(folder, error);
    }
    // The umask may have taken bits the owner needs.
    return ::chmod(folder.c_str(), kFolderMode) == 0;
}

#endif

} // namespace

bool DurableFile::makeFolder(const std::string& folder)
{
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
#ifdef _WIN32
    (void)folder; // the folder keeps the ACL of the user's profile
    return true;
#else
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status = {};
    bool ok = ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid();
    if (ok && (status.st_mode & 077) != 0)
        ok = ::fchmod(fd, kFolderMode) == 0;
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
        DeleteFileW(WideText::fromUtf8(temporary).c_str());
        return false;
    }
    return true;
#else
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return flushFolder(fs::path(path).parent_path());
#endif
}

bool DurableFile::append(const std::string& path, std::string_view bytes)
{
    bool made = false;
    if (!writeFlushed(path, bytes, Opening::Append, made))
        return false;
    return !made || flushFolder(native(path).parent_path());
}

bool DurableFile::remove(const std::string& path)
{
    std::error_code error;
    const bool removed = fs::remove(native(path), error);
    if (error)
        return false;
    return !removed || flushFolder(native(path).parent_path());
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
