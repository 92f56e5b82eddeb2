#pragma once

#include <set>
#include <string>

// The network sockets of one link, by their links' texts. Shutting a socket
// down wakes a call blocked on it in another thread, which then fails on
// that very socket; closing a descriptor under such a call would not, and
// its number could be taken at once by another descriptor, which the
// blocked call would then wait on for ever. The client library keeps its
// descriptors until the detach or the release: the socket is found by its
// link's text (its inode) at the moment it is shut down, so a number that
// has changed hands is never shut down. On Linux it reads /proc/self/fd; on
// Windows it finds nothing.
class LinkSockets {
public:
    LinkSockets() = default;
    // The sockets whose links' texts ("socket:[inode]") are given.
    explicit LinkSockets(const std::set<std::string>& links);
    ~LinkSockets();
    LinkSockets(const LinkSockets&) = delete;
    LinkSockets& operator=(const LinkSockets&) = delete;
    LinkSockets(LinkSockets&& other) noexcept;
    LinkSockets& operator=(LinkSockets&& other) noexcept;

    // Shuts down both directions of each socket; how many it shut down.
    // Safe from any thread while it lives.
    int shutDown() const;
    // Forgets them: the client library has let go of the link.
    void close();

private:
    std::set<std::string> links_;
};
