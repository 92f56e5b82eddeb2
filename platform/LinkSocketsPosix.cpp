#include "LinkSockets.h"

#include "NetworkSockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

LinkSockets::LinkSockets(const std::set<std::string>& links)
{
    if (links.empty())
        return;
    for (const auto& [link, fd] : NetworkSockets::descriptors()) {
        if (!links.count(link))
            continue;
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            continue;
        // The number may have changed hands between the look and the copy:
        // only a copy of the same socket is kept.
        char again[64] = {};
        const std::string copyPath = "/proc/self/fd/" + std::to_string(copy);
        const ssize_t m = readlink(copyPath.c_str(), again, sizeof again - 1);
        if (m > 0 && std::string(again, static_cast<std::size_t>(m)) == link)
            held_.push_back(copy);
        else
            ::close(copy);
    }
}

LinkSockets::~LinkSockets()
{
    close();
}

LinkSockets::LinkSockets(LinkSockets&& other) noexcept : held_(std::exchange(other.held_, {}))
{
}

LinkSockets& LinkSockets::operator=(LinkSockets&& other) noexcept
{
    if (this != &other) {
        close();
        held_ = std::exchange(other.held_, {});
    }
    return *this;
}

int LinkSockets::shutDown() const
{
    int count = 0;
    for (const int fd : held_)
        if (shutdown(fd, SHUT_RDWR) == 0)
            ++count;
    return count;
}

void LinkSockets::close()
{
    for (const int fd : held_)
        ::close(fd);
    held_.clear();
}
