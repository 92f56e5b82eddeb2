/*
 * Holds sockets as link texts alone and looks up their descriptors at each shutDown, so moving or
 * clearing an object touches no socket.
 */
#include "LinkSockets.h"

#include "NetworkSockets.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

LinkSockets::LinkSockets(const std::set<std::string>& links) : links_(links)
{
}

LinkSockets::~LinkSockets()
{
    close();
}

LinkSockets::LinkSockets(LinkSockets&& other) noexcept : links_(std::exchange(other.links_, {}))
{
}

LinkSockets& LinkSockets::operator=(LinkSockets&& other) noexcept
{
    // Without this test, self-assignment would clear the texts before taking them.
    if (this != &other) {
        close();
        links_ = std::exchange(other.links_, {});
    }
    return *this;
}

int LinkSockets::shutDown() const
{
    int count = 0;
    // A held text that no descriptor has now adds nothing to the count, nor does a failed
    // shutdown.
    for (const auto& [link, fd] : NetworkSockets::descriptors())
        if (links_.count(link) && shutdown(fd, SHUT_RDWR) == 0)
            ++count;
    return count;
}

void LinkSockets::close()
{
    links_.clear();
}
