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
    // these bytes alone so that other writers' lines are not overwritten.
    // False when the file cannot be opened (its folder must exist); once
    // open it has taken the bytes, even when a full disk cuts them short.
    static bool append(const std::string& path, std::string_view bytes);
};
