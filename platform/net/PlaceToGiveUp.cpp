// The place a full table of connections gives up for a newcomer.
#include "platform/net/PlaceToGiveUp.h"

#include <tuple>
#include <unordered_map>

std::optional<size_t> PlaceToGiveUp(const std::vector<HeldPlace>& places, uint32_t newcomer)
{
    std::unordered_map<uint32_t, size_t> held;
    for (const HeldPlace& place : places)
        ++held[place.address];
    const size_t newcomerHolds = held.count(newcomer) ? held[newcomer] : 0;
    std::optional<size_t> chosen;
    // Most places held first, spare before busy, oldest first; the first in order of ties.
    auto rank = [&](size_t i) { return std::make_tuple(held[places[i].address], places[i].spare, ~places[i].since); };
    for (size_t i = 0; i < places.size(); ++i)
        if (held[places[i].address] > newcomerHolds && (!chosen || rank(i) > rank(*chosen)))
            chosen = i;
    return chosen;
}
