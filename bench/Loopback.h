#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

// The IPv4 loopback address with a port: the only address the relay and its
// tests ever bind or connect to.
inline sockaddr_in loopbackAddress(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}
