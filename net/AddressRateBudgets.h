// A rate budget for each address: what the names logged in from one address may make the host
// do per second together (user names are free, so a budget per name would multiply).
// Addresses whose budget has filled up again are forgotten, so the table stays small.
#pragma once

#include "net/RateBudget.h"

#include <cstdint>
#include <unordered_map>

class CAddressRateBudgets
{
public:
    // Each address's budget starts full at ceiling and gains amount every periodMs.
    CAddressRateBudgets(int64_t ceiling, int64_t amount, int64_t periodMs = 1000)
        : m_ceiling(ceiling), m_amount(amount), m_period(periodMs)
    {
    }

    // Takes cost from the address's budget when it holds it now; false (nothing taken) otherwise.
    bool Take(uint32_t address, int64_t cost, uint64_t nowMs) { return For(address, nowMs).Take(cost, nowMs); }
    // The address's budget, for a caller that takes from it together with another; valid until
    // the next call.
    CRateBudget& For(uint32_t address, uint64_t nowMs)
    {
        if (const auto found = m_budgets.find(address); found != m_budgets.end())
            return found->second;
        // Only a new address makes room, so that a lookup costs one find however many there are.
        if (m_budgets.size() >= kForgetFrom)
            std::erase_if(m_budgets,
                          [&](const auto& entry) { return entry.second.Left(nowMs) >= m_ceiling; });
        return m_budgets.try_emplace(address, m_ceiling, m_amount, m_period).first->second;
    }
    void Clear() { m_budgets.clear(); }

private:
    static constexpr size_t kForgetFrom = 256;
    int64_t m_ceiling, m_amount, m_period;
    std::unordered_map<uint32_t, CRateBudget> m_budgets;
};
