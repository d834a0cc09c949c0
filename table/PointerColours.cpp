// The colour of every pointer owner.
#include "table/PointerColours.h"

#include "net/IdentityManager.h"
#include "net/NetMessage.h"
#include "net/NetUser.h"
#include "net/SharedAllowance.h"
#include "render/DXCore.h"
#include "table/TableNetwork.h"

#include <cstring>

namespace
{
// Owner name to colour, held for the whole run; ClearPointerOwnerColours empties it.
std::map<std::string, uint32_t>& Colours()
{
    static std::map<std::string, uint32_t> colours;
    return colours;
}

// The owners that players' requests added, counted to the players that asked.
CSharedAllowance& PlayersOwners()
{
    static CSharedAllowance owners(
        CSharedAllowance::PerName(kPlayerPointerOwners, kAllPlayersPointerOwners, kAllPlayersPointerOwnersHard));
    return owners;
}

CNetMessage ColourMessage(const char* code, const std::string& owner, uint32_t colour)
{
    // Owner name, then the colour's bits written as a signed 32-bit int.
    CNetMessage message(code);
    message.WriteStdString(owner);
    message.WriteInt(static_cast<int32_t>(colour));
    return message;
}
} // namespace

const std::map<std::string, uint32_t>& PointerOwnerColours()
{
    return Colours();
}

uint32_t PointerOwnerColour(const std::string& owner)
{
    // 0 when the owner has no colour.
    return PointerOwnerColourOr(owner, 0);
}

uint32_t PointerOwnerColourOr(const std::string& owner, uint32_t fallback)
{
    auto it = Colours().find(owner);
    return it == Colours().end() ? fallback : it->second;
}

bool HasPointerOwnerColour(const std::string& owner)
{
    return Colours().count(owner) != 0;
}

CSharedAllowance::SWhy PointerOwnerRefusal(const std::string& owner, const CNetUser* player)
{
    const auto& colours = Colours();
    // Recolouring an owner adds none, so it is never refused.
    if (colours.count(owner))
        return {};
    // The table-wide cap is checked before the player's own allowance is asked.
    if (colours.size() >= kMaxPointerOwners)
        return "the table has as many colours as it may";
    static const CSharedAllowance::SWhy kWhy[3] = {
        {"the player has as many colours as it may", "you have as many colours as you may"},
        {"the players of the player's address have as many colours as they may",
         "the players of your address have as many colours as they may"},
        {"the players have as many colours as they may"},
    };
    // Exceeded asks for one more owner; Worded picks the matching wording from kWhy.
    return CSharedAllowance::Worded(PlayersOwners().Exceeded(player, 1), kWhy);
}

bool SetUserPointerColour(uint32_t colour, const std::string& owner, bool fromNetwork, const CNetUser* player)
{
    auto& colours = Colours();
    // A refused owner changes nothing: not the map, not the count, and nothing is sent.
    if (PointerOwnerRefusal(owner, player))
        return false;
    // Only a new owner counts against the asking player's allowance.
    if (!colours.count(owner))
        PlayersOwners().Add(player, 1);
    colours[owner] = colour;
    CDXCore::Instance().Invalidate(nullptr);
    if (!fromNetwork)
        SendTableMessage(ColourMessage(TableAsksHost() ? "PNTCQ" : "PNTCR", owner, colour), nullptr);
    return true;
}

void SendPointerColours(CNetUser* user)
{
    // Sends the whole map to the one user, one message per owner.
    if (!TableTellsUsers())
        return;
    for (const auto& [owner, colour] : Colours())
        SendTableMessage(ColourMessage("PNTCR", owner, colour), user);
}

std::string LocalPointerOwner()
{
    if (!TableAsksHost())
        return std::string();
    CIdentity* current = IdentityManager().CurrentIdentity();
    return current ? current->id : std::string();
}

bool IsLocalPointerOwner(const std::string& owner)
{
    // When the table does not ask a host, every owner counts as local; otherwise an empty owner
    // never does.
    if (!TableAsksHost())
        return true;
    if (owner.empty())
        return false;
    if (owner == LocalPointerOwner())
        return true;
    const IdentityRecord* record = IdentityManager().FindIdentity(owner);
    // An identity also counts as local when the local user name owns it.
    return record && !record->owner.empty() && record->owner == LocalUserName();
}

void ApplyPointerColourSetting(uint32_t setting)
{
    // Only the low 24 colour bits are used; the top byte of the setting is dropped.
    const uint32_t colour = setting & 0xFFFFFFu;
    const std::string owner = LocalPointerOwner();
    // A player without an identity owns no pointers.
    if (TableAsksHost() && owner.empty())
        return;
    SetUserPointerColour(colour, owner, false);
    IdentityManager().SetIdentityColor(colour, owner);
}

PointerPalette PointerPaletteOf(uint32_t colour)
{
    // Red is the low byte and blue the third. `dark` weighs the channels 76, 150 and 29 out of
    // 256: white sums 75 + 149 + 28 = 252, not dark, while 0x000080 (red 128) sums 38, dark.
    const uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    const bool dark = ((g * 150) >> 8) + ((r * 76) >> 8) + ((b * 29) >> 8) < 64;
    // The channels are reordered with red highest, for the tint and fill values.
    const uint32_t rgb = r << 16 | g << 8 | b;
    PointerPalette palette;
    palette.line = colour & 0xFFFFFF;
    // A dark colour gets a light half-transparent shadow, a light colour a dark one.
    palette.shadowLine = dark ? 0x7FFFFFFF : 0x7F000000;
    palette.tint = 0xFF000000 | rgb;
    palette.shadowTint = palette.shadowLine;
    palette.fill = 0x40000000 | rgb;
    palette.text = palette.tint;
    palette.outline = dark ? 0x5FFFFFFF : 0x5F000000;
    return palette;
}

void ClearPointerOwnerColours()
{
    // Both are cleared together, so the players' counted owners match the empty map.
    Colours().clear();
    PlayersOwners().Clear();
}
