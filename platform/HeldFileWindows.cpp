#include "HeldFile.h"

#include "DurableFile.h"
#include "WideText.h"

#include <windows.h>

namespace {

HANDLE native(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

std::intptr_t HeldFile::openExisting(const std::string& path)
{
    HANDLE file = CreateFileW(WideText::fromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? kNone : reinterpret_cast<std::intptr_t>(file);
}

std::intptr_t HeldFile::duplicate(std::intptr_t handle)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), native(handle), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return kNone;
    return reinterpret_cast<std::intptr_t>(copy);
}

bool HeldFile::lock(std::intptr_t handle)
{
    OVERLAPPED at = {};
    return LockFileEx(native(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &at);
}

// A file whose delete is pending is gone, even while its name stays
// visible until the last handle closes.
bool HeldFile::stillThere(std::intptr_t handle, const std::string& path)
{
    HANDLE file = native(handle);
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

std::string HeldFile::readAll(std::intptr_t handle)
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

void HeldFile::close(std::intptr_t handle)
{
    CloseHandle(native(handle));
}

bool HeldFile::remove()
{
    // A name with an open handle stays until the handle closes: let go
    // first. Someone who takes it in between reads it whole and pays it
    // again, which is harmless.
    if (handle_ != kNone)
        close(handle_);
    handle_ = kNone;
    return DurableFile::remove(path_);
}
