#pragma once

#include <map>
#include <set>
#include <string>

// The process's network sockets (TCP over IPv4 or IPv6) as they stand when
// it is made, so that those opened later, by a call that has hung on a
// silent link before it gave back any handle, can be shut down: a call
// blocked reading such a socket then returns with an error.
// On Linux it reads /proc/self/fd; on Windows it finds nothing.
class NetworkSockets {
public:
    NetworkSockets();
    // Shuts down both directions of every network socket opened since; how
    // many it shut down.
    int shutDownNew() const;
    // The network sockets opened since, by their links' texts.
    std::set<std::string> openedSince() const;
    // True when one of those sockets is gone or its peer has closed it (a
    // server that restarted, a link cut): a request sent on it would meet a
    // dead link. Costs a poll per socket, nothing on the wire: the server
    // never sends a client anything it did not ask for, so a socket that
    // reads at all between requests reads its end.
    static bool closedByPeer(const std::set<std::string>& sockets);
    // Each open descriptor that is a socket, by its link's text.
    static std::map<std::string, int> descriptors();

private:
    std::set<std::string> before_; // the descriptors' links, "socket:[inode]"
};
