// Host: whose turn it is at one map's drawing lock, so that it goes round the people at the
// table. When the lock comes free it goes to the game master when he waits, else to the player
// whose turns lapsed least and who has waited longest; all names of one address are one player
// (names are free), and a player waits anew from the end of each of its turns. A player that
// holds the lock without drawing while others wait loses it (the turn lapses), which counts
// against it; the game master's Unlock keeps the player it took the lock from waiting a while.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class CNetUser;

class CDrawingLockTurns
{
public:
    // What a player's program needs to use its turn: the answer to get there and its strokes
    // (drawn already) to come back, through a slow link or a busy moment. Longer than that
    // without a stroke, while another waits, the turn lapses; an offered turn not taken by then
    // goes on too.
    static constexpr uint64_t kTurnMs = 3000;
    // A lapsed turn weighs on its player's place for this long.
    static constexpr uint64_t kLapseForgivenMs = 60000;
    // The player the game master took the lock from waits this long.
    static constexpr uint64_t kTakenBackMs = 10000;

    struct Turn
    {
        bool gameMaster = false;
        const CNetUser* user = nullptr; // the name of the player, without gameMaster
    };

    // A name asked for the lock and did not get it now: its player waits (since now, unless
    // one of its names waits already).
    void Wait(const CNetUser* user, uint64_t now);
    // Whose turn comes next; none when nobody waits but players kept back for now.
    std::optional<Turn> Next(bool gameMasterWaits, uint64_t now) const;
    // The name's turn began (it took the lock): it waits no more.
    void Began(const CNetUser* user);
    // The name's turn ended: its player's other names that wait, wait from now.
    void Ended(const CNetUser* user, uint64_t now);
    // The turn offered to the name was not taken: it waits no more.
    void Missed(const CNetUser* user);
    // The name held the lock without drawing and lost it: its player goes behind those whose
    // turns lapsed less, the name owes an offence, and strokes it sent before it heard of it
    // are still taken for a while (InFlight).
    void Lapsed(const CNetUser* user, uint64_t now);
    // Whether the name owes an offence for a lapsed turn (once): asked when it next asks.
    bool TakeOffence(const CNetUser* user);
    // Whether a stroke of the name comes from the turn that lapsed a moment ago: sent before
    // its program heard of it, before the name asked again.
    bool InFlight(const CNetUser* user, uint64_t now) const;
    void Asked(const CNetUser* user);
    // The game master took the lock from the name: its player waits for kTakenBackMs.
    void TakenBack(const CNetUser* user, uint64_t now);
    bool KeptBack(const CNetUser* user, uint64_t now) const;
    bool Waits(const CNetUser* user) const;
    // The name left.
    void Forget(const CNetUser* user);
    // Nobody waits any more (the game master keeps the drawing locked).
    void StopWaiting() { m_waiting.clear(); }

private:
    // Names of one address are one player; a name without an address (not logged in since the
    // start) is a player of its own.
    struct Player
    {
        uint32_t address = 0;
        const CNetUser* user = nullptr;
        bool operator==(const Player&) const = default;
    };
    static Player PlayerOf(const CNetUser* user);
    struct Waiting
    {
        const CNetUser* user;
        uint64_t since;
    };
    struct Lapses
    {
        Player player;
        int count = 0;
        uint64_t last = 0;
    };
    struct KeptBackPlayer
    {
        Player player;
        uint64_t until = 0;
    };
    int LapsesOf(const Player& player, uint64_t now) const;

    std::vector<Waiting> m_waiting; // in the order the names came to wait
    std::vector<Lapses> m_lapses;
    std::vector<KeptBackPlayer> m_keptBack;
    std::vector<const CNetUser*> m_owesOffence;
    const CNetUser* m_lapsedUser = nullptr;
    uint64_t m_lapsedAt = 0;
};
