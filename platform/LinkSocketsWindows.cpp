#include "LinkSockets.h"

#include <utility>

// Nothing held: a link is given up on Windows by the client library's own
// abort.

LinkSockets::LinkSockets(const std::set<std::string>&)
{
}

LinkSockets::~LinkSockets() = default;

LinkSockets::LinkSockets(LinkSockets&& other) noexcept : links_(std::exchange(other.links_, {}))
{
}

LinkSockets& LinkSockets::operator=(LinkSockets&& other) noexcept
{
    links_ = std::exchange(other.links_, {});
    return *this;
}

int LinkSockets::shutDown() const
{
    return 0;
}

void LinkSockets::close()
{
}
