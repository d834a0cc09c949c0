// What the players make the host hold in the campaign.
#include "database/PlayerHoldings.h"

#include "database/DataBaseNode.h"
#include "database/DataBaseValue.h"
#include "database/DataNode.h"
#include "net/NetUser.h"
#include "platform/ByteCount.h"
#include "platform/XmlText.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace
{
using Cost = CPlayerHoldings::Cost;

Cost CostWith(std::string_view name, const ValueHolding& value)
{
    return Cost{1, int64_t(name.size()) + value.bytes + CPlayerHoldings::kRecordBytes, value.image ? 1 : 0,
                value.pixels};
}

// What the player pays for a node that holds now what it holds: what it adds to the base.
Cost Over(const Cost& now, const Cost& base)
{
    return Cost{std::max<int64_t>(0, now.records - base.records),
                std::max<int64_t>(0, now.bytes - base.bytes), std::max<int64_t>(0, now.images - base.images),
                std::max<int64_t>(0, now.pixels - base.pixels)};
}

using SWhy = CSharedAllowance::SWhy;
using EWhose = CSharedAllowance::EWhose;

// The refusals, by what is full and whose allowance it is.
SWhy Why(int what, EWhose whose)
{
    static const std::array<std::array<SWhy, 3>, 4> kWhy{{
        {SWhy{"the player holds as many records as it may", "you hold as many records as you may"},
         SWhy{"the players of the player's address hold as many records as they may",
              "the players of your address hold as many records as they may"},
         SWhy{"the players hold as many records as they may together"}},
        {SWhy{"the player's records hold as many bytes as they may", "your records hold as many bytes as they may"},
         SWhy{"the records of the players of the player's address hold as many bytes as they may",
              "the records of the players of your address hold as many bytes as they may"},
         SWhy{"the players' records hold as many bytes as they may together"}},
        {SWhy{"the player holds as many images as it may", "you hold as many images as you may"},
         SWhy{"the players of the player's address hold as many images as they may",
              "the players of your address hold as many images as they may"},
         SWhy{"the players hold as many images as they may together"}},
        {SWhy{"the player's images hold as many pixels as they may", "your images hold as many pixels as they may"},
         SWhy{"the images of the players of the player's address hold as many pixels as they may",
              "the images of the players of your address hold as many pixels as they may"},
         SWhy{"the players' images hold as many pixels as they may together"}},
    }};
    return CSharedAllowance::Worded(whose, kWhy[what].data());
}

constexpr int kBytes = 1;

// A cost's amounts, in the order of the allowances.
std::array<int64_t, 4> Amounts(const Cost& cost)
{
    return {cost.records, cost.bytes, cost.images, cost.pixels};
}

// The most, between givenUp and more, that the player may hold in place of givenUp.
int64_t MostThatFits(CSharedAllowance& allowance, const CNetUser* player, int64_t givenUp, int64_t more)
{
    int64_t fits = givenUp;
    while (fits < more)
    {
        const int64_t middle = fits + (more - fits + 1) / 2;
        if (allowance.Fits(player, middle, givenUp))
            fits = middle;
        else
            more = middle - 1;
    }
    return fits;
}

// A refusal of bytes says how long the value is, how many bytes the host counts for it and how
// many it keeps: the name's or the address's allowance, and what the others of it hold. A text
// (its length known) is told how much of it would fit: fits, -1 when that is not known.
CPlayerHoldings::SRefusal RefusalAt(int what, EWhose whose, int64_t length, int64_t holds, int64_t others,
                                  int64_t limit, int64_t fits)
{
    const SWhy why = Why(what, whose);
    CPlayerHoldings::SRefusal refusal{why.logged, why.told};
    if (what != kBytes)
        return refusal;
    const std::string value = qv::ByteCountText(holds);
    refusal.told = (length >= 0 ? "it is " + qv::ExactByteCountText(length) + " long and holds " + value +
                                      " as the host counts it, and "
                                : "it holds " + value + " as the host keeps it, and ") +
                   refusal.told;
    if (whose != EWhose::Players)
    {
        const std::string numbers = " (" + qv::ByteCountText(limit) + ", of which the others hold " +
                                    qv::ByteCountText(others) + ")";
        refusal.logged += numbers + "; the value would hold " + value;
        refusal.told += numbers;
    }
    if (length >= 0 && fits >= 0)
        refusal.told += fits > 0 ? "; about " + qv::ExactByteCountText(fits) + " of it would fit" : "; none of it fits";
    return refusal;
}

constexpr const char* kUnreadable = "the value cannot be read";
constexpr const char* kPlayerAttribute = "heldby";
constexpr const char* kGivenAttribute = "given";
// What a file may say a node held: far above any node, far below what the sums can take.
constexpr int64_t kMostGiven = int64_t(1) << 48;
} // namespace

CPlayerHoldings& CPlayerHoldings::Instance()
{
    // Never destroyed: nodes are released after the statics at exit.
    static auto* holdings = new CPlayerHoldings();
    return *holdings;
}

CPlayerHoldings::Cost CPlayerHoldings::CostOf(const CDataBaseNode& node)
{
    const CDataBaseValue* value = node.GetValue();
    return CostWith(node.GetName(), value ? value->Holding() : ValueHolding{});
}

CPlayerHoldings::SRefusal CPlayerHoldings::Refusal(const CNetUser* player, const CDataBaseNode* node,
                                                   std::string_view name, unsigned type, const uint8_t* part,
                                                   size_t size, size_t newRecords)
{
    if (!player)
        return {};
    SChange change{node, name, {}, -1, newRecords};
    const CDataBaseValue* value = node ? node->GetValue() : nullptr;
    if (node)
    {
        // An announcement, or a plain node, holds what it held.
        if (!value || size == 0)
            return {};
        const ValueHoldingChange after = value->HoldingAfter(player, part, size);
        if (after.malformed)
            return {kUnreadable, kUnreadable, true};
        if (!after.changes)
            return {};
        change.length = after.length;
        change.after = after.after;
    }
    else if (std::unique_ptr<CDataBaseValue> fresh = CreateDataBaseValue(type, nullptr))
    {
        // A new value holds what an empty one holds, and then what the part gives it.
        const ValueHoldingChange after =
            size > 0 ? fresh->HoldingAfter(player, part, size) : ValueHoldingChange{false, false, {}};
        if (after.malformed)
            return {kUnreadable, kUnreadable, true};
        change.after = after.changes ? after.after : fresh->Holding();
        if (after.changes)
            change.length = after.length;
    }
    const SFull full = Full(player, change);
    // A value priced by a bound of what its part may cost is compared with itself measured the
    // same way: it would hold what it holds now as its price grows or shrinks, so that a change no
    // larger than what the value is now is taken whenever it was, and what was taken out is taken
    // back; and at least what the price grows by, so that a small value is no measure of a large
    // text. What the text really makes the value hold is weighed again once it is read
    // (RefusalToKeep).
    if (full && full.what == kBytes && value)
        if (const int64_t now = value->HoldingAsPriced(); now > 0)
        {
            SChange alike = change;
            const int64_t scaled =
                std::min(change.after.bytes,
                         int64_t(double(value->Holding().bytes) * double(change.after.bytes) / double(now)));
            // What would fit of it follows the measure that counted.
            if (scaled >= change.after.bytes - now)
                alike.after.bytes = scaled;
            else
            {
                alike.after.bytes = change.after.bytes - now;
                alike.priced = change.after.bytes;
            }
            return Refused(player, alike, Full(player, alike));
        }
    return Refused(player, change, full);
}

CPlayerHoldings::SRefusal CPlayerHoldings::RefusalToKeep(const CNetUser* player, const CDataBaseNode& node,
                                                         const ValueHolding& kept, int64_t length)
{
    if (!player)
        return {};
    const SChange change{&node, node.GetName(), kept, length, 1};
    return Refused(player, change, Full(player, change));
}

CPlayerHoldings::Cost CPlayerHoldings::Projected(const CNetUser* player, const SChange& change, Cost& current) const
{
    current = {};
    if (!change.node)
    {
        Cost made = CostWith(change.name, change.after);
        made.records = int64_t(change.newRecords);
        made.bytes += int64_t(change.newRecords - std::min<size_t>(change.newRecords, 1)) * kRecordBytes;
        return made;
    }
    Cost base = CostOf(*change.node);
    if (auto held = m_held.find(change.node); held != m_held.end() && held->second.player == player)
    {
        base = held->second.base;
        current = held->second.charged;
    }
    return Over(CostWith(change.node->GetName(), change.after), base);
}

CPlayerHoldings::SRefusal CPlayerHoldings::Refused(const CNetUser* player, const SChange& change, SFull full)
{
    if (!full)
        return {};
    Cost current;
    const Cost projected = Projected(player, change, current);
    CSharedAllowance& allowance = *Allowances()[size_t(full.what)];
    const bool ofName = full.whose == EWhose::Name;
    const int64_t amount = Amounts(projected)[size_t(full.what)];
    const int64_t currentAmount = Amounts(current)[size_t(full.what)];
    const int64_t held = ofName ? allowance.OfName(player) : allowance.OfAddress(player->GetAddress());
    const CSharedAllowance::Limits& limits = allowance.GetLimits();
    // How much of a text would fit: what its price would have to lose, in its own bytes.
    int64_t fits = -1;
    const int64_t priced = change.priced >= 0 ? change.priced : change.after.bytes;
    if (full.what == kBytes && change.length >= 0 && priced > 0)
    {
        const int64_t over = amount - MostThatFits(allowance, player, currentAmount, amount);
        fits = priced > over ? int64_t(double(change.length) * double(priced - over) / double(priced)) : 0;
    }
    return RefusalAt(full.what, full.whose, change.length,
                     change.node ? CostWith(change.node->GetName(), change.after).bytes : projected.bytes,
                     held - currentAmount, ofName ? limits.perName : limits.perAddress, fits);
}

std::array<CSharedAllowance*, 4> CPlayerHoldings::Allowances()
{
    return {&m_records, &m_bytes, &m_images, &m_pixels};
}

CPlayerHoldings::SFull CPlayerHoldings::Full(const CNetUser* player, const SChange& change)
{
    Cost current;
    const Cost projected = Projected(player, change, current);
    const std::array<int64_t, 4> more = Amounts(projected), givenUp = Amounts(current);
    const std::array<CSharedAllowance*, 4> allowances = Allowances();
    for (size_t what = 0; what < allowances.size(); ++what)
    {
        if (more[what] <= givenUp[what])
            continue;
        if (const EWhose whose = allowances[what]->Exceeded(player, more[what], givenUp[what]); whose != EWhose::None)
            return SFull{int(what), whose};
    }
    return {};
}

void CPlayerHoldings::Adopt(const CDataBaseNode& node, const CNetUser* player, bool made)
{
    if (!player)
        return;
    auto held = m_held.find(&node);
    if (held != m_held.end() && held->second.player == player)
        return;
    Hold(node, player, made ? Cost{} : CostOf(node));
}

void CPlayerHoldings::Hold(const CDataBaseNode& node, const CNetUser* player, const Cost& base)
{
    Release(&node);
    m_held.emplace(&node, Held{player, base, Cost{}});
}

void CPlayerHoldings::Recount(const CDataBaseNode& node)
{
    auto held = m_held.find(&node);
    if (held == m_held.end())
        return;
    const Cost now = Over(CostOf(node), held->second.base);
    Charge(held->second.player, held->second.charged, -1);
    Charge(held->second.player, now, 1);
    held->second.charged = now;
}

void CPlayerHoldings::Charge(const CNetUser* player, const Cost& amount, int sign)
{
    m_records.Add(player, sign * amount.records);
    m_bytes.Add(player, sign * amount.bytes);
    m_images.Add(player, sign * amount.images);
    m_pixels.Add(player, sign * amount.pixels);
}

void CPlayerHoldings::Release(const CDataBaseNode* node)
{
    if (m_held.empty())
        return;
    auto held = m_held.find(node);
    if (held == m_held.end())
        return;
    Charge(held->second.player, held->second.charged, -1);
    m_held.erase(held);
}

CPlayerHoldings::Cost CPlayerHoldings::Of(const CNetUser* player) const
{
    return Cost{m_records.OfName(player), m_bytes.OfName(player), m_images.OfName(player),
                m_pixels.OfName(player)};
}

CPlayerHoldings::Cost CPlayerHoldings::OfAddress(uint32_t address) const
{
    return Cost{m_records.OfAddress(address), m_bytes.OfAddress(address), m_images.OfAddress(address),
                m_pixels.OfAddress(address)};
}

CPlayerHoldings::Cost CPlayerHoldings::OfAllPlayers() const
{
    return Cost{m_records.OfAllPlayers(), m_bytes.OfAllPlayers(), m_images.OfAllPlayers(),
                m_pixels.OfAllPlayers()};
}

void CPlayerHoldings::Clear()
{
    m_held.clear();
    for (CSharedAllowance* allowance : {&m_records, &m_bytes, &m_images, &m_pixels})
        allowance->Clear();
}

void CPlayerHoldings::AppendFileAttributes(std::string& out, const CDataBaseNode& node) const
{
    auto held = m_held.find(&node);
    if (held == m_held.end() || !held->second.player)
        return;
    out += ' ';
    out += kPlayerAttribute;
    out += "=\"";
    qv::AppendEscapedXmlText(out, held->second.player->GetName());
    out += '"';
    const Cost& base = held->second.base;
    if (base.records == 0 && base.bytes == 0 && base.images == 0 && base.pixels == 0)
        return;
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, " %s=\"%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 "\"",
                  kGivenAttribute, base.records, base.bytes, base.images, base.pixels);
    out += numbers;
}

void CPlayerHoldings::ReadFileAttributes(const CDataBaseNode& node, const CDataNode& element)
{
    const char* name = element.GetAttribute(kPlayerAttribute);
    if (!name || !*name || std::strlen(name) > CNetUser::kMaxNameLength)
        return;
    Cost base;
    if (const char* given = element.GetAttribute(kGivenAttribute))
    {
        long long numbers[4] = {0, 0, 0, 0};
        std::sscanf(given, "%lld,%lld,%lld,%lld", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
        for (long long& number : numbers)
            number = std::clamp<long long>(number, 0, kMostGiven);
        base = Cost{numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    Hold(node, FindOrAddKnownUser(name), base);
    Recount(node);
}

bool CPlayerHoldings::IsFileAttribute(const char* name)
{
    return name && (std::strcmp(name, kPlayerAttribute) == 0 || std::strcmp(name, kGivenAttribute) == 0);
}
