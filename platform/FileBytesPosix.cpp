/*
 * Takes type and size from the open descriptor, not the path, so both belong to the very file that
 * is then read.
 */
#include "FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> FileBytes::read(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string data(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        // When the file ends before the size fstat gave, the unread tail goes: 100 expected and 60
        // read leave 60.
        data.resize(done);
        bytes = std::move(data);
    }
    ::close(fd);
    return bytes;
}
