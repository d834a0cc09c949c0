// What all players together may make the host do per second, shared out by address: the chat
// it relays to every user and writes to the chat log. Each address's recent use fades as time
// passes (to about a third in a window), and so does all addresses' together. While all of it
// leaves room within a window's worth, every address is taken; once it does not, an address is
// still taken within its fair share of a window's worth (WithinFairShare), so that the addresses
// sending the most are refused and an address that sends little is never held back by a flood it
// did not send. Each share holds at least leastPerSecond's worth (one person's pace), as long
// as all the shares together stay within mostPerSecond's: a steady flood keeps to about
// perSecond, or to what many addresses at the least pace send, never beyond mostPerSecond. All
// use stays below twice the shares' window's worth (what was taken while there was room, and the
// shares), so over any t seconds at most 2 * mostPerSecond * t and two windows' worth are taken.
#pragma once

#include <cstdint>
#include <unordered_map>

class CSharedRate
{
public:
    CSharedRate(int64_t perSecond, uint64_t windowMs, int64_t leastPerSecond = 0, int64_t mostPerSecond = 0);

    // Whether the address may add cost now: all addresses' use leaves room for it, or the
    // address's own stays within its fair share of what a window allows.
    bool Allows(uint32_t address, int64_t cost, uint64_t nowMs);
    // Counts cost to the address and to all.
    void Add(uint32_t address, int64_t cost, uint64_t nowMs);
    void Clear();

private:
    struct Use
    {
        double amount = 0;
        uint64_t at = 0;
    };
    double Faded(const Use& use, uint64_t nowMs) const;
    // Drops the addresses whose use has faded to nothing (they no longer share the rate).
    void ForgetFaded(uint64_t nowMs);

    int64_t m_ceiling;
    int64_t m_least; // what each share holds at least, while m_most allows
    int64_t m_most;
    double m_windowMs;
    Use m_all;
    std::unordered_map<uint32_t, Use> m_addresses;
    uint64_t m_forgottenAt = 0;
};
