// What the host takes of the players' chat.
#include "chat/ChatRelayRate.h"

#include "net/NetUser.h"

#include <algorithm>

int64_t CChatRelayRate::RelayCost(int64_t bytes, int64_t recipients)
{
    return (bytes + kChatLineBytes) * std::max(recipients, kChatLeastRecipients);
}

CChatRelayRate::Verdict CChatRelayRate::Take(const CNetUser& player, int64_t bytes, int64_t recipients,
                                             uint64_t nowMs)
{
    // An address's rate counts what it sends, taken or not: a flood is one whatever else
    // fills the relay.
    if (!m_addresses.Take(player.GetAddress(), bytes + kChatLineBytes, nowMs))
        return Verdict::PastAddressRate;
    const int64_t cost = RelayCost(bytes, recipients);
    if (!m_relay.Allows(&player, cost, nowMs))
        return Verdict::PastShare;
    m_relay.Add(&player, cost, nowMs);
    return Verdict::Taken;
}

void CChatRelayRate::Clear()
{
    m_addresses.Clear();
    m_relay.Clear();
}
