/*
 * Sizes a buffer from the open handle and fills it piece by piece, until it is full or a read
 * brings nothing.
 */
#include "FileBytes.h"

#include "WideText.h"

#include <algorithm>

#include <windows.h>

std::optional<std::string> FileBytes::read(const std::string& path)
{
    HANDLE file = CreateFileW(WideText::fromUtf8(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<std::string> bytes;
    LARGE_INTEGER size{};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart >= 0) {
        std::string data(static_cast<std::size_t>(size.QuadPart), '\0');
        std::size_t done = 0;
        while (done < data.size()) {
            DWORD got = 0;
            // ReadFile counts in a DWORD, so a piece is at most 1 MiB and the cast loses nothing:
            // 2.5 MiB takes at least three reads.
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1 << 20));
            if (!ReadFile(file, data.data() + done, want, &got, nullptr) || got == 0)
                break;
            done += got;
        }
        data.resize(done);
        bytes = std::move(data);
    }
    CloseHandle(file);
    return bytes;
}
