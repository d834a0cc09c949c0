// What players' strokes may make the host do, per name and per address, and in what order.
#include "table/StrokeBudget.h"

#include "net/NetUser.h"

#include <algorithm>
#include <vector>

CStrokeBudget& CStrokeBudget::Instance()
{
    // Never destroyed: users may leave while the network goes at exit.
    static auto* budget = new CStrokeBudget();
    return *budget;
}

// Checks both budgets before taking from either, so a refusal costs nothing. For example, with 100
// left on the name and 50 on the address, a stroke of 80 returns false and both budgets are left
// untouched.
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

// Unlike Pay, this takes the work even when a budget does not hold it. Settle uses it because a
// waiting item must be done before the image changes, whatever the budgets hold.
void CStrokeBudget::Charge(const CNetUser* player, Name& name, int64_t work, uint64_t nowMs)
{
    name.budget.Charge(work, nowMs);
    if (const uint32_t address = player->GetAddress(); address != 0)
        m_addresses.For(address, nowMs).Charge(work, nowMs);
}

CStrokeBudget::Outcome CStrokeBudget::Offer(const CNetUser* player, const std::string& image, int64_t work,
                                            std::function<void()> paint, uint64_t nowMs)
{
    // These are refused before m_names is touched, so they create no Name entry.
    if (!player || work > kLargestStroke)
        return Outcome::Refused;
    // operator[] creates the player's Name on its first stroke, with a default CRateBudget.
    Name& name = m_names[player];
    // Pay is not tried while anything waits, so a new stroke never overtakes an earlier one and
    // spends no budget ahead of it.
    if (name.waiting.empty() && Pay(player, name, work, nowMs))
    {
        paint();
        return Outcome::Painted;
    }
    // Either limit refuses. For example, with 10 strokes waiting worth kWaitingWork - 5 together,
    // a stroke of 20 is refused even though the count would allow it.
    if (name.waiting.size() >= kWaitingPerPlayer || name.waitingWork + work > kWaitingWork)
        return Outcome::Refused;
    name.waiting.push_back(Waiting{image, work, std::move(paint)});
    name.waitingWork += work;
    return Outcome::Waits;
}

// Uses find rather than operator[], so a player with no entry gets none. The act runs at once.
bool CStrokeBudget::After(const CNetUser* player, const std::string& image, std::function<void()> act)
{
    auto found = player ? m_names.find(player) : m_names.end();
    if (found == m_names.end() || found->second.waiting.empty())
    {
        act();
        return true;
    }
    // Only the count limits a queued act, because it carries work 0 and adds nothing to
    // waitingWork.
    if (found->second.waiting.size() >= kWaitingPerPlayer)
        return false;
    found->second.waiting.push_back(Waiting{image, 0, std::move(act)});
    return true;
}

// The caller ensures the deque is not empty. The act is moved out and popped before it runs, since
// it may call Offer, After, Forget or Clear for this same player and change the deque.
void CStrokeBudget::DoFirst(const CNetUser* player)
{
    Name& name = m_names[player];
    std::function<void()> act = std::move(name.waiting.front().act);
    name.waitingWork -= name.waiting.front().work;
    name.waiting.pop_front();
    // What it does may make other strokes wait or go.
    act();
}

void CStrokeBudget::Run(uint64_t nowMs)
{
    // Painting may make other strokes wait or go: the players are listed first.
    std::vector<const CNetUser*> players;
    for (const auto& [player, name] : m_names)
        if (!name.waiting.empty())
            players.push_back(player);
    for (const CNetUser* player : players)
        for (;;)
        {
            // The entry is looked up again on each round, because the act just run may have
            // cleared m_names. Each player stops at its first item the budgets cannot pay, which
            // keeps its order.
            auto found = m_names.find(player);
            if (found == m_names.end() || found->second.waiting.empty() ||
                !Pay(player, found->second, found->second.waiting.front().work, nowMs))
                break;
            DoFirst(player);
        }
}

bool CStrokeBudget::WaitsFor(const Name& name, const std::string& image)
{
    return std::any_of(name.waiting.begin(), name.waiting.end(),
                       [&](const Waiting& w) { return w.image == image; });
}

// For example, with waiting items [stroke on A, stroke on B, act on A], Settle(B) does the first
// two and leaves the act on A waiting.
void CStrokeBudget::Settle(const std::string& image, uint64_t nowMs)
{
    // Only a player holding the image's drawing lock has strokes waiting for it: one at most.
    std::vector<const CNetUser*> players;
    for (const auto& [player, name] : m_names)
        if (WaitsFor(name, image))
            players.push_back(player);
    for (const CNetUser* player : players)
        for (auto found = m_names.find(player); found != m_names.end() && WaitsFor(found->second, image);
             found = m_names.find(player))
        {
            // The front item is charged and done even when it belongs to another image, because it
            // comes before the one waiting for this image.
            Charge(player, found->second, found->second.waiting.front().work, nowMs);
            DoFirst(player);
        }
}

// The entry stays, so the name's budget carries over when the same player offers again.
void CStrokeBudget::Forget(const CNetUser* player)
{
    if (auto found = m_names.find(player); found != m_names.end())
    {
        found->second.waiting.clear();
        found->second.waitingWork = 0;
    }
}

size_t CStrokeBudget::WaitingFor(const CNetUser* player) const
{
    auto found = m_names.find(player);
    return found == m_names.end() ? 0 : found->second.waiting.size();
}

bool CStrokeBudget::WaitsFor(const CNetUser* player, const std::string& image) const
{
    auto found = m_names.find(player);
    return found != m_names.end() && WaitsFor(found->second, image);
}

void CStrokeBudget::Clear()
{
    m_names.clear();
    m_addresses.Clear();
}
