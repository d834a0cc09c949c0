// What players' strokes may make the host do, per name and per address.
#include "table/StrokeBudget.h"

#include "net/NetUser.h"

#include <vector>

CStrokeBudget& CStrokeBudget::Instance()
{
    // Never destroyed: users may leave while the network goes at exit.
    static auto* budget = new CStrokeBudget();
    return *budget;
}

bool CStrokeBudget::Pay(const CNetUser* player, Name& name, int64_t work, uint64_t nowMs)
{
    // Address 0 is no address: the names that have not logged in since the start.
    const uint32_t address = player->GetAddress();
    CRateBudget* shared = address != 0 ? &m_addresses.For(address, nowMs) : nullptr;
    if (name.budget.Left(nowMs) < work || (shared && shared->Left(nowMs) < work))
        return false;
    name.budget.Take(work, nowMs);
    if (shared)
        shared->Take(work, nowMs);
    return true;
}

CStrokeBudget::Outcome CStrokeBudget::Offer(const CNetUser* player, int64_t work, std::function<void()> paint,
                                            uint64_t nowMs)
{
    if (!player || work > kLargestStroke)
        return Outcome::Refused;
    Name& name = m_names[player];
    if (name.waiting.empty() && Pay(player, name, work, nowMs))
    {
        paint();
        return Outcome::Painted;
    }
    if (name.waiting.size() >= kWaitingPerPlayer)
        return Outcome::Refused;
    name.waiting.push_back(Waiting{work, std::move(paint)});
    return Outcome::Waits;
}

void CStrokeBudget::Run(uint64_t nowMs)
{
    // Painting may make other strokes wait or go: the players are listed first.
    std::vector<const CNetUser*> players;
    for (const auto& [player, name] : m_names)
        if (!name.waiting.empty())
            players.push_back(player);
    for (const CNetUser* player : players)
    {
        auto found = m_names.find(player);
        while (found != m_names.end() && !found->second.waiting.empty() &&
               Pay(player, found->second, found->second.waiting.front().work, nowMs))
        {
            std::function<void()> paint = std::move(found->second.waiting.front().paint);
            found->second.waiting.pop_front();
            paint();
            found = m_names.find(player);
        }
    }
}

void CStrokeBudget::Forget(const CNetUser* player)
{
    if (auto found = m_names.find(player); found != m_names.end())
        found->second.waiting.clear();
}

size_t CStrokeBudget::WaitingFor(const CNetUser* player) const
{
    auto found = m_names.find(player);
    return found == m_names.end() ? 0 : found->second.waiting.size();
}

void CStrokeBudget::Clear()
{
    m_names.clear();
    m_addresses.Clear();
}
