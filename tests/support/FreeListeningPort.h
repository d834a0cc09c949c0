// Picking a port for a program to listen on a moment later, for the tests and the benchmarks.
#pragma once

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

namespace qvtest
{
// A port no socket holds now, or 0 when none was found. It lies outside the range the system
// takes the ports of outgoing connections (and of a bind to port 0) from: a port of that range
// may be taken by any connection on the machine meanwhile.
inline int FindFreeListeningPort()
{
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    // The larger stretch beside the ephemeral range.
    const bool below = low - 10000 >= 65535 - high;
    std::uniform_int_distribution<int> pick(below ? 10000 : high + 1, below ? low - 1 : 65535);
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        const int port = pick(random);
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY); // where the program listens: every address
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (free)
            return port;
    }
    return 0;
}
} // namespace qvtest
