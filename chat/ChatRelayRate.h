// What the host takes of the players' chat: each address's rate, and each player's share of
// what relaying all players' chat may cost the host.
#pragma once

#include "net/AddressRateBudgets.h"
#include "net/SharedRate.h"

#include <cstdint>

class CNetUser;

// What the players of one address may say per second, and at once: far more than people type
// or a ruleset's script posts (a line of 4096 characters every half a second for a minute),
// far less than a flood that the host would relay to every user and write to the chat log.
// A line costs its payload and kChatLineBytes (its entry, its relay and its line in the log),
// whether the host takes it or not; the host refuses a line beyond the rate as an offence.
constexpr int64_t kChatBytesPerSecond = 8 << 10;
constexpr int64_t kChatBurstBytes = 128 << 10;
constexpr int64_t kChatLineBytes = 256;
// What relaying all players' chat may cost the host per second, shared out among the players
// who speak (CSharedRate over kChatRelayWindowMs, at most twice this under a flood that never
// stops): a line costs its payload and kChatLineBytes times the players it goes to, and never
// less than kChatLeastRecipients times, since the chat log and every reader take each line
// too. That bounds the host's one thread whatever the crowd (a few microseconds a player a
// line: 2 MiB/s of it is a few percent of a core), and what each reader downloads and the chat
// log grows to kChatRelayBytesPerSecond / kChatLeastRecipients a second (56 MiB an hour, at most
// twice that). At a table of up to 128, 40 players each at a person's pace (a line of a hundred
// characters and a roll every two seconds) stay within their shares; with more players each
// one's share is smaller.
constexpr int64_t kChatRelayBytesPerSecond = 2 << 20;
constexpr int64_t kChatLeastRecipients = 128;
constexpr uint64_t kChatRelayWindowMs = 16000;

class CChatRelayRate
{
public:
    enum class Verdict
    {
        Taken,
        // Beyond the player's share of what relaying all players' chat may cost: no offence
        // (the player may be honest, and others filled the rate).
        PastShare,
        // Beyond what its address may say: an offence.
        PastAddressRate,
    };

    // What passing on a line of that many payload bytes to that many players costs the host.
    static int64_t RelayCost(int64_t bytes, int64_t recipients);
    // Takes the player's line of that many payload bytes, which goes to that many players, when
    // its share and its address's rate hold it now; else nothing is taken, and why.
    Verdict Take(const CNetUser& player, int64_t bytes, int64_t recipients, uint64_t nowMs);
    // Every player and address starts with its whole rate (a new session).
    void Clear();

private:
    CAddressRateBudgets m_addresses{kChatBurstBytes, kChatBytesPerSecond};
    CSharedRate m_relay{kChatRelayBytesPerSecond, kChatRelayWindowMs};
};
