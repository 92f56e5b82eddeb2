#include "HeldFile.h"

#include "DurableFile.h"

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

HeldFile::OpenWatcher g_openWatcher;

#ifdef _WIN32

using Native = HANDLE;
const DurableFile::Handle kNone = reinterpret_cast<DurableFile::Handle>(INVALID_HANDLE_VALUE);

Native native(DurableFile::Handle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// The whole file, exclusively, without waiting.
bool lock(HANDLE file)
{
    OVERLAPPED at = {};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at);
}

DurableFile::Handle duplicated(HANDLE file)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return kNone;
    return reinterpret_cast<DurableFile::Handle>(copy);
}

void closeHandle(DurableFile::Handle handle)
{
    CloseHandle(native(handle));
}

DurableFile::Handle openExisting(const std::string& path)
{
    HANDLE file = CreateFileW(WideText::fromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return reinterpret_cast<DurableFile::Handle>(file);
}

// Once held, a file whose delete is pending is gone, even while its name
// stays visible until the last handle closes.
bool stillThere(HANDLE file, const std::string& path)
{
    FILE_STANDARD_INFO standard = {};
    if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) || standard.DeletePending
        || standard.NumberOfLinks == 0)
        return false;
    // And the name is still this file's: not renamed away, nor replaced.
    HANDLE named = CreateFileW(WideText::fromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION held = {};
    BY_HANDLE_FILE_INFORMATION there = {};
    const bool same = GetFileInformationByHandle(file, &held) && GetFileInformationByHandle(named, &there)
        && held.dwVolumeSerialNumber == there.dwVolumeSerialNumber && held.nFileIndexHigh == there.nFileIndexHigh
        && held.nFileIndexLow == there.nFileIndexLow;
    CloseHandle(named);
    return same;
}

std::string readAll(DurableFile::Handle handle)
{
    std::string bytes;
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(native(handle), start, nullptr, FILE_BEGIN))
        return bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(native(handle), chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    return bytes;
}

#else

const DurableFile::Handle kNone = -1;

// Open-file-description locks: held by this open, not by the process, so a
// second open in this same process is refused too, and closing some other
// descriptor of the file does not let it go.
bool lock(int fd)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

void closeHandle(DurableFile::Handle handle)
{
    ::close(static_cast<int>(handle));
}

DurableFile::Handle openExisting(const std::string& path)
{
    return ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

// Once held, the file still has that name: not removed, nor renamed away,
// nor replaced by another file.
bool stillThere(int fd, const std::string& path)
{
    struct stat held = {};
    struct stat named = {};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0
        && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

std::string readAll(DurableFile::Handle handle)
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

#endif

} // namespace

HeldFile::HeldFile(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}

HeldFile::~HeldFile()
{
    if (handle_ != kNone)
        closeHandle(handle_);
}

std::unique_ptr<HeldFile> HeldFile::write(const std::string& path, std::string_view bytes)
{
    DurableFile::Handle held = kNone;
    const bool written = DurableFile::write(path, bytes, [&held](DurableFile::Handle handle) {
#ifdef _WIN32
        held = duplicated(native(handle));
        return held != kNone && lock(native(held));
#else
        // A second descriptor of the same open: the lock stays with it
        // when the writer closes its own.
        held = ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
        return held >= 0 && lock(static_cast<int>(held));
#endif
    });
    if (!written) {
        if (held != kNone)
            closeHandle(held);
        return nullptr;
    }
    return std::unique_ptr<HeldFile>(new HeldFile(path, held));
}

std::unique_ptr<HeldFile> HeldFile::take(const std::string& path)
{
    const DurableFile::Handle handle = openExisting(path);
    if (handle == kNone)
        return nullptr;
    if (g_openWatcher)
        g_openWatcher(path);
    // The holder before may have removed it between the open and the lock:
    // held, it would be paid twice.
#ifdef _WIN32
    const bool held = lock(native(handle)) && stillThere(native(handle), path);
#else
    const bool held = lock(static_cast<int>(handle)) && stillThere(static_cast<int>(handle), path);
#endif
    if (!held) {
        closeHandle(handle);
        return nullptr;
    }
    return std::unique_ptr<HeldFile>(new HeldFile(path, handle));
}

std::string HeldFile::read() const
{
    return readAll(handle_);
}

bool HeldFile::remove()
{
#ifdef _WIN32
    // A name with an open handle stays until the handle closes: let go
    // first. Someone who takes it in between reads it whole and pays it
    // again, which is harmless.
    if (handle_ != kNone)
        closeHandle(handle_);
    handle_ = kNone;
#endif
    return DurableFile::remove(path_);
}

void HeldFile::setOpenWatcher(OpenWatcher watcher)
{
    g_openWatcher = std::move(watcher);
}
