// IPv4 addresses as dotted text, through the system's parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The address (host order) of a dotted text, or nothing when the text is no address.
std::optional<uint32_t> ParseIpv4(const std::string& text);
std::string Ipv4Text(uint32_t address);
