// What all players together may make the host do per second, shared out among those who ask:
// the chat it relays to every player and writes to the chat log. Each holder's recent use fades
// as time passes (to about a third in a window), and so does all holders' together. While all
// of it leaves half a window's worth free, everyone is taken. Beyond that a holder is taken
// within its fair share (an even part of a window's worth among those holding use), so that one
// that asks little is never held back by a flood it did not send; and one whose use has faded
// within its share is taken while the window has room for what it asks, however large, the last
// tenth of the room going to those holding the least of their shares first: when each asks for
// more than a share at once, the room goes round them, whoever was taken longest ago first. A
// steady flood keeps to about perSecond; all use stays below two windows' worth, so over any t
// seconds at most 2 * perSecond * t and two windows' worth are taken.
#pragma once

#include <cstdint>
#include <unordered_map>

class CSharedRate
{
public:
    // Whoever holds a share: a player's record, say.
    using Holder = const void*;

    CSharedRate(int64_t perSecond, uint64_t windowMs);

    // Whether the holder may add cost now.
    bool Allows(Holder holder, int64_t cost, uint64_t nowMs);
    // Counts cost to the holder and to all.
    void Add(Holder holder, int64_t cost, uint64_t nowMs);
    void Clear();

private:
    struct Use
    {
        double amount = 0;
        uint64_t at = 0;
    };
    double Faded(const Use& use, uint64_t nowMs) const;
    // Drops the holders whose use has faded to nothing (they no longer share the rate).
    void ForgetFaded(uint64_t nowMs);

    int64_t m_window; // a window's worth
    double m_windowMs;
    Use m_all;
    std::unordered_map<Holder, Use> m_holders;
    uint64_t m_forgottenAt = 0;
};
