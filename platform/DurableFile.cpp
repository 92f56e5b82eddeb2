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

// Writes and flushes to the disk; NTFS keeps the folder entries in its
// journal, so there is no folder to flush.
bool writeFlushed(const std::string& path, std::string_view bytes, bool appending)
{
    const DWORD access = appending ? DWORD{FILE_APPEND_DATA} : DWORD{GENERIC_WRITE};
    HANDLE file = CreateFileW(WideText::fromUtf8(path).c_str(), access,
                              FILE_SHARE_READ, nullptr, appending ? OPEN_ALWAYS : CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = writeAll(file, bytes) && FlushFileBuffers(file);
    CloseHandle(file);
    return ok;
}

bool flushFolder(const fs::path&)
{
    return true;
}

#else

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
    return ok;
}

bool writeFlushed(const std::string& path, std::string_view bytes, bool appending)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (appending ? O_APPEND : O_TRUNC), 0600);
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
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

#endif

} // namespace

bool DurableFile::makeFolder(const std::string& folder)
{
    std::error_code error;
    const fs::path path = native(folder);
    if (fs::is_directory(path, error))
        return true;
    // The first folder above that is already there: every folder made below
    // it is named in its parent, and those entries are flushed too.
    fs::path existing = path.parent_path();
    while (!existing.empty() && !fs::exists(existing, error) && existing != existing.parent_path())
        existing = existing.parent_path();
    fs::create_directories(path, error);
    if (error)
        return false;
    for (fs::path p = path; p != existing && p.has_parent_path(); p = p.parent_path())
        if (!flushFolder(p.parent_path()))
            return false;
    return true;
}

bool DurableFile::write(const std::string& path, std::string_view bytes)
{
    const std::string temporary = path + ".nuevo";
    if (!writeFlushed(temporary, bytes, false)) {
        std::error_code ignored;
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
    std::error_code error;
    const bool existed = fs::exists(native(path), error);
    if (!writeFlushed(path, bytes, true))
        return false;
    return existed || flushFolder(native(path).parent_path());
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
