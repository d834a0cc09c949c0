// What players together may make the host hold of one thing, per name, per address and in all.
#include "net/SharedAllowance.h"

#include "net/FairShare.h"
#include "net/NetUser.h"


CSharedAllowance::Held& CSharedAllowance::Entry(const CNetUser* player)
{
    Held& held = m_names[player];
    const uint32_t address = player->GetAddress();
    if (held.address != address)
    {
        if (held.amount != 0)
        {
            if ((m_addresses[held.address] -= held.amount) == 0)
                m_addresses.erase(held.address);
            m_addresses[address] += held.amount;
        }
        held.address = address;
    }
    return held;
}

CSharedAllowance::EWhose CSharedAllowance::Exceeded(const CNetUser* player, int64_t more, int64_t givenUp)
{
    const int64_t change = more - givenUp;
    if (!player || change <= 0)
        return EWhose::None;
    const Held& held = Entry(player);
    if (held.amount + change > m_limits.perName)
        return EWhose::Name;
    // Address 0 is no address: the names that have not logged in since the start share it.
    if (held.address != 0 && OfAddress(held.address) + change > m_limits.perAddress)
        return EWhose::Address;
    if (m_all + change <= m_limits.allPlayers)
        return EWhose::None;
    // The ceiling is full: the asker's address takes no more than its even share.
    const int64_t holds = held.address != 0 ? OfAddress(held.address) : held.amount;
    const int64_t sharers = int64_t(m_addresses.size() + (m_addresses.count(held.address) ? 0 : 1));
    if (m_all + change > m_limits.hard || !WithinFairShare(holds, change, m_limits.allPlayers, sharers))
        return EWhose::Players;
    return EWhose::None;
}

CSharedAllowance::SWhy CSharedAllowance::Worded(EWhose whose, const SWhy why[3])
{
    switch (whose)
    {
    case EWhose::Name:
        return why[0];
    case EWhose::Address:
        return why[1];
    case EWhose::Players:
        return why[2];
    case EWhose::None:
        break;
    }
    return SWhy();
}

void CSharedAllowance::Add(const CNetUser* player, int64_t amount)
{
    if (!player || amount == 0)
        return;
    // What is given back is taken from where it is counted: the player may be gone (its nodes
    // go after the user records at exit).
    Held& held = amount > 0 ? Entry(player) : m_names[player];
    held.amount += amount;
    if ((m_addresses[held.address] += amount) == 0)
        m_addresses.erase(held.address);
    m_all += amount;
    if (held.amount == 0)
        m_names.erase(player);
}

int64_t CSharedAllowance::OfName(const CNetUser* player) const
{
    auto found = m_names.find(player);
    return found == m_names.end() ? 0 : found->second.amount;
}

int64_t CSharedAllowance::OfAddress(uint32_t address) const
{
    auto found = m_addresses.find(address);
    return found == m_addresses.end() ? 0 : found->second;
}

void CSharedAllowance::Clear()
{
    m_names.clear();
    m_addresses.clear();
    m_all = 0;
}
