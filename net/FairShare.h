// How a shared ceiling that is full is shared out among the addresses holding part of it: each
// has an even share; an address within its share is still taken, so that only those holding
// more than theirs are refused, the ones holding the most first.
#pragma once

#include <algorithm>
#include <cstdint>

// Whether an address that holds held may take more of a full ceiling shared by holders addresses
// (the asking address counted among them).
constexpr bool WithinFairShare(int64_t held, int64_t more, int64_t ceiling, int64_t holders)
{
    return held + more <= ceiling / std::max<int64_t>(holders, 1);
}
