#include "NetworkSockets.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

std::map<std::string, int> NetworkSockets::descriptors()
{
    std::map<std::string, int> found;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return found;
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        char link[64] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n > 7 && std::string(link, 7) == "socket:")
            found.emplace(std::string(link, static_cast<std::size_t>(n)), static_cast<int>(fd));
    }
    closedir(dir);
    return found;
}

namespace {

bool isNetworkStream(int fd)
{
    int domain = 0;
    int type = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0)
        return false;
    length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return false;
    return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

} // namespace

NetworkSockets::NetworkSockets()
{
    for (const auto& [link, fd] : descriptors())
        before_.insert(link);
}

int NetworkSockets::shutDownNew() const
{
    int count = 0;
    for (const auto& [link, fd] : descriptors()) {
        if (before_.count(link) || !isNetworkStream(fd))
            continue;
        if (shutdown(fd, SHUT_RDWR) == 0)
            ++count;
    }
    return count;
}

std::set<std::string> NetworkSockets::openedSince() const
{
    std::set<std::string> opened;
    for (const auto& [link, fd] : descriptors())
        if (!before_.count(link) && isNetworkStream(fd))
            opened.insert(link);
    return opened;
}

bool NetworkSockets::closedByPeer(const std::set<std::string>& sockets)
{
    if (sockets.empty())
        return false;
    const std::map<std::string, int> open = descriptors();
    for (const std::string& link : sockets) {
        const auto found = open.find(link);
        if (found == open.end())
            return true;
        pollfd p{found->second, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) <= 0)
            continue;
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR))
            return true;
        char byte = 0;
        if ((p.revents & POLLIN) && recv(found->second, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0)
            return true;
    }
    return false;
}
