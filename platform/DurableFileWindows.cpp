#include "DurableFile.h"

#include "HandleWrite.h"
#include "WideText.h"

#include <windows.h>

namespace fs = std::filesystem;

namespace {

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

} // namespace

fs::path DurableFile::native(const std::string& path)
{
    return fs::path(WideText::fromUtf8(path));
}

std::string DurableFile::utf8(const fs::path& path)
{
    return WideText::toUtf8(path.wstring());
}

bool DurableFile::failedNow()
{
    return failed(kindOfWindows(GetLastError()));
}

// The error codes std::filesystem gives on Windows: the system's own, or
// the C library's.
DurableFile::Failure DurableFile::kindOfFs(const std::error_code& error)
{
    if (error.category() == std::system_category())
        if (const auto kind = kindOfWindows(static_cast<DWORD>(error.value())); kind != Failure::Other)
            return kind;
    return kindOf(error);
}

bool DurableFile::flushFile(Handle file, const std::string& path)
{
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(file)))
        return failedNow();
    flushed(Flushed::File, native(path));
    return true;
}

// Writes and flushes to the disk; NTFS keeps the folder entries in its
// journal, so there is no folder to flush. Who may read the files is left
// to the ACL the folder passes on (the user's own profile).
bool DurableFile::writeFlushed(const std::string& path, std::string_view bytes, Opening opening, bool& made,
                               const std::function<bool(Handle)>& whileOpen)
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
    const Handle handle = reinterpret_cast<Handle>(file);
    bool ok = !whileOpen || whileOpen(handle) || failed(Failure::Other);
    ok = ok && ((appending ? HandleWrite::atTheEnd(handle, bytes) : HandleWrite::all(handle, bytes)) || failedNow());
    ok = ok && flushFile(handle, path);
    if (!CloseHandle(file) && ok)
        ok = failedNow();
    return ok;
}

bool DurableFile::makeOneFolder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directory(folder, error);
    if (error)
        return failed(kindOfFs(error));
    // Something else at its name: the folder is not there.
    return fs::is_directory(folder, error) || failed(Failure::NoFolder);
}

bool DurableFile::flushFolder(const fs::path&)
{
    return true;
}

bool DurableFile::restrictToOwner(const std::string&)
{
    // The folder keeps the ACL of the user's profile.
    return true;
}

bool DurableFile::replace(const std::string& temporary, const std::string& path)
{
    if (!MoveFileExW(WideText::fromUtf8(temporary).c_str(), WideText::fromUtf8(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failedNow();
        DeleteFileW(WideText::fromUtf8(temporary).c_str());
        return false;
    }
    return true;
}
