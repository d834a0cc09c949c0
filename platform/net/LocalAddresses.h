// The IPv4 addresses other machines on the local network can reach this one at.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The addresses (host order) of the interfaces that are up, loopback left out, in the
// system's order; nothing when the system cannot list its interfaces.
std::optional<std::vector<uint32_t>> LocalIpv4Addresses();
