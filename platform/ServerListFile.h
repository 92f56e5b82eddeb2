#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The list of database servers, SERVIDORES.cfg in the installation
// directory: one entry per line, 8-bit Windows-1252 text taken whole.
class ServerListFile {
public:
    // The line buffer holds this many bytes; the rest of a longer line is
    // dropped, so the entry is the line's first 255 bytes.
    static constexpr std::size_t kMaxLineBytes = 255;

    // The directory followed by "\SERVIDORES.cfg" on Windows and by
    // "/SERVIDORES.cfg" elsewhere. The directory is not tested: an empty
    // one names the file in the root folder (of the current drive on
    // Windows).
    static std::string pathIn(const std::string& directory);

    // The entries in file order, decoded to UTF-8. A file that cannot be
    // opened (absent, a folder, or held open by another process on Windows,
    // where it is opened without sharing) gives no entries.
    static std::vector<std::string> read(const std::string& path);

    // The entries of the file's bytes, still in Windows-1252. A CR or an LF
    // ends a line, even an empty one; the byte after a CR is always dropped
    // (the LF of a CR LF, or whatever follows a lone CR); a last line without
    // a line end is not an entry.
    static std::vector<std::string> entries(std::string_view bytes);
};
