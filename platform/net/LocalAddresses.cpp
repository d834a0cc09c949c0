// The machine's own network addresses, from the system's interface list.
#include "platform/net/LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

std::optional<std::vector<uint32_t>> LocalIpv4Addresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::vector<uint32_t> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
    {
        // Entries with no address, or of another family such as IPv6, are skipped; an interface
        // with both shows once here.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        // Interfaces that are down and loopback ones are left out.
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr));
    }
    // The list is freed only after each address has been copied out.
    freeifaddrs(list);
    return addresses;
}
