#pragma once

#include <set>
#include <string>
#include <vector>

// The network sockets of one link, each held by a descriptor of its own (a
// duplicate of the client library's). Shutting the socket down wakes a call
// blocked on it in another thread, which then fails on that very socket;
// closing a descriptor under such a call would not, and its number could be
// taken at once by another descriptor, which the blocked call would then
// wait on for ever. Holding a duplicate keeps the number of the socket it
// shuts down from ever being another's: the client library may close its
// own descriptor meanwhile, and the socket lives on until this one goes.
// On Linux it reads /proc/self/fd; on Windows it holds nothing.
class LinkSockets {
public:
    LinkSockets() = default;
    // The sockets open now whose links' texts ("socket:[inode]") are given.
    explicit LinkSockets(const std::set<std::string>& links);
    ~LinkSockets();
    LinkSockets(const LinkSockets&) = delete;
    LinkSockets& operator=(const LinkSockets&) = delete;
    LinkSockets(LinkSockets&& other) noexcept;
    LinkSockets& operator=(LinkSockets&& other) noexcept;

    // Shuts down both directions of each socket; how many it shut down.
    // Safe from any thread while it lives.
    int shutDown() const;
    // Closes the held descriptors: once the client library has let go of
    // the link, its sockets close with them.
    void close();
    bool empty() const { return held_.empty(); }

private:
    std::vector<int> held_;
};
