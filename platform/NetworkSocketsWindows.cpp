#include "NetworkSockets.h"

// Nothing to find: the attach that hangs is shut down on Linux alone.

NetworkSockets::NetworkSockets() = default;

int NetworkSockets::shutDownNew() const
{
    return 0;
}

std::set<std::string> NetworkSockets::openedSince() const
{
    return {};
}

bool NetworkSockets::closedByPeer(const std::set<std::string>&)
{
    return false;
}

std::map<std::string, int> NetworkSockets::descriptors()
{
    return {};
}
