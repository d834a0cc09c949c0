// What all players together may make the host do per second, shared out among those who ask.
#include "net/SharedRate.h"

#include "net/FairShare.h"

#include <algorithm>
#include <cmath>

namespace
{
// Use below this has faded away: its holder no longer counts among those sharing the rate.
constexpr double kFadedAway = 1.0;
constexpr uint64_t kForgetEveryMs = 1000;
// The part of a window that, while it is nearly full, goes to a holder only the further below its
// share it is: whoever was taken longest ago goes first, whatever its moment in a steady pace.
constexpr double kKeptForTheLeast = 0.1;
} // namespace

CSharedRate::CSharedRate(int64_t perSecond, uint64_t windowMs)
    : m_window(perSecond * int64_t(std::max<uint64_t>(windowMs, 1)) / 1000),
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
    // All holders' use is summed again from theirs, so that rounding never adds up.
    double all = 0;
    for (auto it = m_holders.begin(); it != m_holders.end();)
    {
        Use& use = it->second;
        use = {Faded(use, nowMs), std::max(use.at, nowMs)};
        all += use.amount;
        it = use.amount < kFadedAway ? m_holders.erase(it) : std::next(it);
    }
    m_all = {all, std::max(m_all.at, nowMs)};
}

bool CSharedRate::Allows(Holder holder, int64_t cost, uint64_t nowMs)
{
    ForgetFaded(nowMs);
    const double all = Faded(m_all, nowMs) + double(cost);
    if (all <= double(m_window / 2))
        return true;
    auto found = m_holders.find(holder);
    const int64_t held = found == m_holders.end() ? 0 : int64_t(std::ceil(Faded(found->second, nowMs)));
    const int64_t holders = int64_t(m_holders.size()) + (found == m_holders.end());
    if (WithinFairShare(held, cost, m_window, holders))
        return true;
    // More than a share at once: taken while the window has room, the last of it kept for those
    // holding the least of their shares.
    const double share = double(m_window) / double(holders);
    return double(held) <= share && all <= double(m_window) * (1.0 - kKeptForTheLeast * double(held) / share);
}

void CSharedRate::Add(Holder holder, int64_t cost, uint64_t nowMs)
{
    Use& use = m_holders[holder];
    use = {Faded(use, nowMs) + double(cost), std::max(use.at, nowMs)};
    m_all = {Faded(m_all, nowMs) + double(cost), std::max(m_all.at, nowMs)};
}

void CSharedRate::Clear()
{
    m_holders.clear();
    m_all = {};
    m_forgottenAt = 0;
}
