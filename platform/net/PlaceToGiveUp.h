// Which connection makes way when a table of connections (those waiting to log in, the file
// server's) is full and another address asks for a place. The addresses share the table: the
// one holding the most gives up a place, but only when it holds more than the newcomer's
// address does, so a flood from a few addresses never keeps a new address out and never pushes
// out an address that holds less. Within those, a spare connection (one that serves nobody
// yet: a login not sent, a file not asked for) goes before a busy one, and the oldest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct HeldPlace
{
    uint32_t address = 0; // IPv4, host order
    bool spare = false;
    uint64_t since = 0; // when it was taken or last moved on; smaller is older
};

// The index of the place to give up for a newcomer from that address, or nothing when the
// newcomer's address holds as many places as any other.
std::optional<size_t> PlaceToGiveUp(const std::vector<HeldPlace>& places, uint32_t newcomer);
