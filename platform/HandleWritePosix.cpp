/*
 * Repeats write, which may take fewer bytes than asked, from the first byte not yet taken.
 */
#include "HandleWrite.h"

#include <cerrno>
#include <unistd.h>

bool HandleWrite::all(Handle file, std::string_view bytes)
{
    const int fd = static_cast<int>(file);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // Interrupted before any byte was taken: the same piece goes again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            // A write of 0 sets no errno, which callers read.
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool HandleWrite::atTheEnd(Handle file, std::string_view bytes)
{
    // O_APPEND moves every write to the end as one step with it.
    return all(file, bytes);
}
