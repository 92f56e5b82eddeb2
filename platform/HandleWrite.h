#pragma once

#include <string_view>

#include <windows.h>

// Writing bytes through a file's handle. Windows only. False when a write
// failed or took nothing; GetLastError tells why.
class HandleWrite {
public:
    // Every byte, in as many writes as it takes.
    static bool all(HANDLE file, std::string_view bytes);
    // At the end of a file that other handles, of this process or another,
    // append to at the same time: the bytes land whole, after every byte
    // another call wrote (where the file takes locks). The handle must be opened with FILE_APPEND_DATA
    // (without FILE_WRITE_DATA) and FILE_READ_DATA, shared for reading and
    // writing.
    static bool atTheEnd(HANDLE file, std::string_view bytes);
};
