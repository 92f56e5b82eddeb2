#pragma once

#include <optional>
#include <string>

// The whole content of a regular file, or nothing when it cannot be opened
// or is not a regular file (a folder, a device). On Windows the file is
// opened without sharing: the read fails while another process has it open,
// and nobody can change it while it is read.
class FileBytes {
public:
    static std::optional<std::string> read(const std::string& path);
};
