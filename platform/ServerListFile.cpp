/*
 * Builds the server list's path and turns the file's bytes into UTF-8 entries, splitting the raw
 * bytes first and decoding afterwards.
 */
#include "ServerListFile.h"

#include "AnsiCodec.h"
#include "FileBytes.h"

std::string ServerListFile::pathIn(const std::string& directory)
{
#ifdef _WIN32
    return directory + "\\SERVIDORES.cfg";
#else
    return directory + "/SERVIDORES.cfg";
#endif
}

std::vector<std::string> ServerListFile::read(const std::string& path)
{
    std::vector<std::string> result;
    const auto bytes = FileBytes::read(path);
    if (!bytes)
        return result;
    // Splitting before decoding makes the length limit count file bytes, not the longer UTF-8
    // form.
    for (const std::string& entry : entries(*bytes))
        result.push_back(AnsiCodec::toUtf8(entry));
    return result;
}

std::vector<std::string> ServerListFile::entries(std::string_view bytes)
{
    std::vector<std::string> result;
    std::string line;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char b = bytes[i++];
        if (b == '\r' || b == '\n') {
            result.push_back(line);
            line.clear();
            // The bytes a, CR, CR, b, LF give the entries a and b: the second CR is skipped, so it
            // adds no empty entry. After a final CR the index passes the size, which ends the
            // loop.
            if (b == '\r')
                ++i; // the byte after a CR is read and dropped
        } else if (line.size() < kMaxLineBytes) {
            line += b;
        }
    }
    return result;
}
