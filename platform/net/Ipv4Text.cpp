// Dotted IPv4 text.
#include "platform/net/Ipv4Text.h"

#include <arpa/inet.h>

// inet_aton also takes the short and numeric forms the C library allows, so more than four dotted
// numbers parse.
std::optional<uint32_t> ParseIpv4(const std::string& text)
{
    in_addr parsed{};
    if (::inet_aton(text.c_str(), &parsed) == 0)
        return std::nullopt;
    return ntohl(parsed.s_addr);
}

std::string Ipv4Text(uint32_t address)
{
    in_addr value{htonl(address)};
    // INET_ADDRSTRLEN fits the longest dotted form with its terminator.
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &value, dotted, sizeof dotted);
    return dotted;
}
