/*
 * Finds the root of the current directory's drive and appends bytes to a log file, converting
 * between UTF-8 and the wide strings of Windows, with the handle open for one append only.
 */
#include "LogFile.h"

#include "HandleWrite.h"
#include "WideText.h"

#include <filesystem>

#include <windows.h>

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
    const bool ok = HandleWrite::atTheEnd(reinterpret_cast<HandleWrite::Handle>(file), bytes);
    // CloseHandle stands first, so a failed write cannot skip it through the short circuit.
    return CloseHandle(file) && ok;
}
