#pragma once

#include <cstdint>
#include <string_view>

// Writing bytes through an open file: the one write loop of each system,
// which every writer of files here goes through. The handle is a file
// descriptor (a HANDLE on Windows). False when a write failed or took
// nothing; errno (GetLastError on Windows) tells why.
class HandleWrite {
public:
    using Handle = std::intptr_t;
    // Every byte, in as many writes as it takes.
    static bool all(Handle file, std::string_view bytes);
    // At the end of a file that other handles, of this process or another,
    // append to at the same time: the bytes land whole, after every byte
    // another call wrote. On POSIX the descriptor must be opened with
    // O_APPEND, which places each write at the end. On Windows the handle
    // must be opened with FILE_APPEND_DATA (without FILE_WRITE_DATA) and
    // FILE_READ_DATA, shared for reading and writing; the writes take turns
    // where the file takes locks.
    static bool atTheEnd(Handle file, std::string_view bytes);
};
