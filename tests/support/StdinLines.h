// The test peer programs' commands: the complete lines that have arrived on standard input.
#pragma once

#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace qvtest
{
// The complete lines that have arrived on standard input, without waiting.
inline std::vector<std::string> StdinLines()
{
    static std::string pending;
    std::vector<std::string> lines;
    pollfd p{0, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN))
    {
        char buffer[512];
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(n));
    }
    for (size_t newline; (newline = pending.find('\n')) != std::string::npos;)
    {
        lines.push_back(pending.substr(0, newline));
        pending.erase(0, newline + 1);
    }
    return lines;
}
} // namespace qvtest
