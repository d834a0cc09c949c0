// What each player makes the host hold in the campaign.
#include "database/PlayerHoldings.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/DataBaseValue.h"
#include "net/NetMessage.h"

namespace
{
int64_t ValueBytes(const CDataBaseNode& node)
{
    CNetMessage part;
    if (const CDataBaseValue* value = node.GetValue())
        value->AppendValuePart(part);
    return part.GetLength();
}
} // namespace

CPlayerHoldings& CPlayerHoldings::Instance()
{
    // Never destroyed: nodes are released after the statics at exit.
    static auto* holdings = new CPlayerHoldings();
    return *holdings;
}

int64_t CPlayerHoldings::ImagePixels(const uint8_t* value, size_t size)
{
    if (!value || size < 8)
        return 0;
    auto at = [&](size_t offset)
    {
        const uint8_t* p = value + offset;
        return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    };
    const int64_t width = at(size - 8), height = at(size - 4);
    return width > 0 && height > 0 ? width * height : 0;
}

CPlayerHoldings::Totals& CPlayerHoldings::TotalsOf(const CNetUser* player)
{
    auto found = m_totals.find(player);
    if (found != m_totals.end())
        return found->second;
    m_totals.emplace(player, Totals{});
    CountOwned(CampaignRoot(), player);
    return m_totals[player];
}

void CPlayerHoldings::CountOwned(const CDataBaseNode& node, const CNetUser* player)
{
    for (const auto& child : node.Children())
    {
        if (child->GetOwner() == player && !m_held.count(child.get()))
            Charge(*child, player, int64_t(child->GetName().size()) + ValueBytes(*child),
                   child->GetType() == NodeTypeImage, 0);
        CountOwned(*child, player);
    }
}

CPlayerHoldings::Totals CPlayerHoldings::Of(const CNetUser* player)
{
    return TotalsOf(player);
}

const char* CPlayerHoldings::Refusal(const CNetUser* player, const CDataBaseNode* node, const Change& change)
{
    if (!player)
        return nullptr;
    Totals totals = TotalsOf(player);
    if (node)
        if (auto held = m_held.find(node); held != m_held.end() && held->second.player == player)
        {
            totals.records -= 1;
            totals.bytes -= held->second.bytes + kRecordBytes;
            totals.images -= held->second.image ? 1 : 0;
            totals.pixels -= held->second.pixels;
        }
    const size_t records = totals.records + (node ? 1 : change.newRecords);
    if (records > kMaxRecords)
        return "the player holds as many records as it may";
    if (totals.bytes + change.bytes + int64_t(node ? 1 : change.newRecords) * kRecordBytes > kMaxBytes)
        return "the player's records hold as many bytes as they may";
    if (change.image && totals.images + 1 > kMaxImages)
        return "the player holds as many images as it may";
    if (change.image && totals.pixels + change.pixels > kMaxImagePixels)
        return "the player's images hold as many pixels as they may";
    return nullptr;
}

void CPlayerHoldings::Charge(const CDataBaseNode& node, const CNetUser* player, int64_t bytes, bool image,
                             int64_t pixels)
{
    if (!player)
        return;
    Release(&node);
    Totals& totals = m_totals[player];
    totals.records += 1;
    totals.bytes += bytes + kRecordBytes;
    totals.images += image ? 1 : 0;
    totals.pixels += pixels;
    m_held[&node] = Held{player, bytes, image, pixels};
}

void CPlayerHoldings::Release(const CDataBaseNode* node)
{
    if (m_held.empty())
        return;
    auto held = m_held.find(node);
    if (held == m_held.end())
        return;
    auto totals = m_totals.find(held->second.player);
    if (totals != m_totals.end())
    {
        Totals& t = totals->second;
        t.records -= 1;
        t.bytes -= held->second.bytes + kRecordBytes;
        t.images -= held->second.image ? 1 : 0;
        t.pixels -= held->second.pixels;
    }
    m_held.erase(held);
}

void CPlayerHoldings::Clear()
{
    m_held.clear();
    m_totals.clear();
}
