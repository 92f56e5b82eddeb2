#pragma once

#include <string>
#include <string_view>

// The file system's part of a log kept as a text file: where the root of
// the current drive is, and adding bytes at the end of a file. Paths are
// UTF-8.
class LogFile {
public:
    // The root folder of the current drive. On Windows that of the current
    // directory's drive ("C:\"). Without drive letters, the mount point of
    // the file system that holds the current directory; "/" when the
    // current directory cannot be read.
    static std::string rootOfCurrentDrive();

    // Adds the bytes at the end of the file, made when missing, opened for
    // these bytes alone so that other writers' lines are not overwritten;
    // other appenders, in this process or another, may append at the same
    // time. False when the file cannot be opened (its folder must exist)
    // or did not take every byte: a write refused or cut short (a full
    // disk), or an error the file system reports at the close (where a
    // network file system tells of a write it had put off). What a failed
    // call wrote may stay, the line cut short.
    static bool append(const std::string& path, std::string_view bytes);
};
