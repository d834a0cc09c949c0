// What all players together may make the host do per second, shared out by address.
#include "net/SharedRate.h"

#include "net/FairShare.h"

#include <algorithm>
#include <cmath>

namespace
{
// Use below this has faded away: its address no longer counts among those sharing the rate.
constexpr double kFadedAway = 1.0;
constexpr uint64_t kForgetEveryMs = 1000;
} // namespace

namespace
{
int64_t WindowsWorth(int64_t perSecond, uint64_t windowMs)
{
    return perSecond * int64_t(std::max<uint64_t>(windowMs, 1)) / 1000;
}
} // namespace

CSharedRate::CSharedRate(int64_t perSecond, uint64_t windowMs, int64_t leastPerSecond, int64_t mostPerSecond)
    : m_ceiling(WindowsWorth(perSecond, windowMs)), m_least(WindowsWorth(leastPerSecond, windowMs)),
      m_most(std::max(m_ceiling, WindowsWorth(mostPerSecond, windowMs))),
      m_windowMs(double(std::max<uint64_t>(windowMs, 1)))
{
}

double CSharedRate::Faded(const Use& use, uint64_t nowMs) const
{
    return nowMs <= use.at ? use.amount : use.amount * std::exp(-double(nowMs - use.at) / m_windowMs);
}

void CSharedRate::ForgetFaded(uint64_t nowMs)
{
    if (nowMs < m_forgottenAt + kForgetEveryMs && nowMs >= m_forgottenAt)
        return;
    m_forgottenAt = nowMs;
    // All addresses' use is summed again from theirs, so that rounding never adds up.
    double all = 0;
    for (auto it = m_addresses.begin(); it != m_addresses.end();)
    {
        Use& use = it->second;
        use = {Faded(use, nowMs), std::max(use.at, nowMs)};
        all += use.amount;
        it = use.amount < kFadedAway ? m_addresses.erase(it) : std::next(it);
    }
    m_all = {all, std::max(m_all.at, nowMs)};
}

bool CSharedRate::Allows(uint32_t address, int64_t cost, uint64_t nowMs)
{
    ForgetFaded(nowMs);
    if (Faded(m_all, nowMs) + double(cost) <= double(m_ceiling))
        return true;
    auto found = m_addresses.find(address);
    const double held = found == m_addresses.end() ? 0 : Faded(found->second, nowMs);
    const int64_t holders = int64_t(m_addresses.size()) + (found == m_addresses.end());
    const int64_t shared = std::max(m_ceiling, std::min(m_least * holders, m_most));
    return WithinFairShare(int64_t(std::ceil(held)), cost, shared, holders);
}

void CSharedRate::Add(uint32_t address, int64_t cost, uint64_t nowMs)
{
    Use& use = m_addresses[address];
    use = {Faded(use, nowMs) + double(cost), std::max(use.at, nowMs)};
    m_all = {Faded(m_all, nowMs) + double(cost), std::max(m_all.at, nowMs)};
}

void CSharedRate::Clear()
{
    m_addresses.clear();
    m_all = {};
    m_forgottenAt = 0;
}
