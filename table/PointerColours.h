// The colour of every pointer owner (the empty text for the host, an identity id for a
// player), 0x00BBGGRR, set by the users' colour settings and shared with PNTCQ and PNTCR.
// Entries are only added or replaced; their number is bounded.
#pragma once

#include "net/SharedAllowance.h"

#include <cstdint>
#include <map>
#include <string>

class CNetUser;

// Owners one table may give colours to, and the players' owners among them: a name's (its
// characters'), an address's (a few names' worth) and all players' together, shared evenly by
// the addresses once it is reached, up to a hard ceiling that leaves the game master room.
constexpr size_t kMaxPointerOwners = 256;
constexpr int64_t kPlayerPointerOwners = 16;
constexpr int64_t kAllPlayersPointerOwners = 192;
constexpr int64_t kAllPlayersPointerOwnersHard = 224;

const std::map<std::string, uint32_t>& PointerOwnerColours();
// The owner's colour, 0 (black) without an entry.
uint32_t PointerOwnerColour(const std::string& owner);
// The owner's colour, or the fallback without an entry.
uint32_t PointerOwnerColourOr(const std::string& owner, uint32_t fallback);
bool HasPointerOwnerColour(const std::string& owner);
// Why the owner cannot be given a colour at the player's request (nullptr: the game master,
// a file or this program): the map is full, or the player's share of it; nullptr when it can.
CSharedAllowance::SWhy PointerOwnerRefusal(const std::string& owner, const CNetUser* player = nullptr);
// Sets the owner's colour and redraws the window; unless it came from the network, the host
// sends PNTCR to every user and a player's program PNTCQ to the host. False (nothing changes)
// for a new owner that PointerOwnerRefusal refuses.
bool SetUserPointerColour(uint32_t colour, const std::string& owner, bool fromNetwork,
                          const CNetUser* player = nullptr);
// One PNTCR per owner, in map order, to the user.
void SendPointerColours(CNetUser* user);
// The owner of what this program draws: the empty text on the host and in local mode, the
// current identity's id on a player's program (empty without one).
std::string LocalPointerOwner();
// Whether this program draws, moves and removes the owner's pointers: every one on the host
// and in local mode; on a player's program those of the local user's identities.
bool IsLocalPointerOwner(const std::string& owner);
// The setting "DiceColor" at start-up: the body colour in the low 24 bits becomes the local
// owner's pointer colour (sent to the others) and its identity's colour.
void ApplyPointerColourSetting(uint32_t setting);
// How an owner's pointers are painted: lines (0xAABBGGRR, alpha 0 opaque), picture tints and
// text (0xAARRGGBB). Dark colours get a light shadow and outline.
struct PointerPalette
{
    uint32_t line, shadowLine;
    uint32_t tint, shadowTint;
    uint32_t fill, text, outline;
};
PointerPalette PointerPaletteOf(uint32_t colour);

// Forgets every colour (between sessions and in tests).
void ClearPointerOwnerColours();
