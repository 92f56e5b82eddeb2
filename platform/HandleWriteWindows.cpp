#include "HandleWrite.h"

#include <algorithm>

#include <windows.h>

namespace {

// Appenders take turns through an exclusive lock of one byte far past any
// end a file reaches: no one reads or writes there, and the lock ends with
// its handle, however its process ends. The turn is needed because an
// append-only handle does not make a write atomic everywhere: under wine
// two appenders each write at the end they saw, one over the other.
OVERLAPPED turnByte()
{
    OVERLAPPED at = {};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    return at;
}

} // namespace

bool HandleWrite::all(Handle handle, std::string_view bytes)
{
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        if (!WriteFile(file, bytes.data() + done, want, &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

bool HandleWrite::atTheEnd(Handle handle, std::string_view bytes)
{
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    // The lock waits for its turn: it fails only where there are no locks
    // (a device), and there the bytes go without one rather than not at all.
    OVERLAPPED turn = turnByte();
    const bool inTurn = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn);
    const bool ok = all(handle, bytes);
    if (inTurn) {
        const DWORD error = GetLastError();
        turn = turnByte();
        UnlockFileEx(file, 0, 1, 0, &turn);
        SetLastError(error);
    }
    return ok;
}
