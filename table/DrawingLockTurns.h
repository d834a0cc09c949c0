// Host: whose turn it is at one map's drawing lock, so that it goes round the people at the
// table. When the lock comes free it goes to the game master when he waits, else to the player
// whose turns lapsed least and who has waited longest; all names of one address are one player
// (names are free), and a player waits anew from the end of each of its turns. While another
// waits, a turn lasts what a player's program needs to send the strokes it drew, whatever the
// holder sends meanwhile. A turn in which the holder changed nothing, and a turn offered and
// not taken, lapse: the player then waits behind those who draw, and sits out a while, longer at
// each lapse, until it draws on a turn of its own. The player the game master took the lock
// from goes behind those who wait for a while, never behind a free lock. Strokes the holder sent
// before it heard its turn ended are taken as they come.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class CNetUser;

class CDrawingLockTurns
{
public:
    // A player's program holds the lock only to send the strokes it drew: the answer to get
    // there and the strokes to come back. That is the link's round trip (as long as the player
    // last took to take a turn offered to it, at most kLinkAtMostMs, kLinkUnknownMs before it
    // took one) and kOwnMs for the program, a busy moment included. An offer lasts as long.
    static constexpr uint64_t kOwnMs = 1000;
    static constexpr uint64_t kLinkAtMostMs = 1000;
    static constexpr uint64_t kLinkUnknownMs = 500;
    // A lapse keeps its player from the lock for one of its turns, twice as long at each lapse
    // since it last drew, at most this long.
    static constexpr uint64_t kSitOutAtMostMs = 300000;
    // The player the game master took the lock from goes behind those who wait this long.
    static constexpr uint64_t kTakenBackMs = 10000;
    // Players whose lapses and link are remembered (those without lapses go first).
    static constexpr size_t kPlayersKept = 4096;

    struct Turn
    {
        bool gameMaster = false;
        const CNetUser* user = nullptr; // the name of the player, without gameMaster
    };

    // A name asked for the lock and did not get it now: its player waits (since now, unless
    // one of its names waits already).
    void Wait(const CNetUser* user, uint64_t now);
    bool Waits(const CNetUser* user) const;
    // The name gave up waiting.
    void GaveUp(const CNetUser* user);
    // Nobody waits any more (the game master keeps the drawing locked).
    void StopWaiting() { m_waiting.clear(); }
    // Whose turn comes next; none when nobody waits but players sitting out.
    std::optional<Turn> Next(bool gameMasterWaits, uint64_t now) const;
    // Whether the free lock, nobody offered it, goes to the name now: nobody before its player
    // waits (the name then waits).
    bool TakesFreeLock(const CNetUser* user, bool gameMasterWaits, uint64_t now);
    // How long a turn of the name lasts while another waits.
    uint64_t TurnMs(const CNetUser* user) const;

    // The free lock was offered to the name: it has a turn's time to take it.
    void Offered(const CNetUser* user, uint64_t now);
    // The offer went (the game master took the lock): nobody's fault.
    void OfferWithdrawn();
    bool OfferOver(uint64_t now) const;
    // The offer's time is over: its player's turn lapsed. The name it went to (none when it left).
    const CNetUser* Missed(uint64_t now);

    // The name took the lock: its turn begins (the link is timed when it was offered).
    void Began(const CNetUser* user, uint64_t now);
    // Whether the holder's turn has lasted its time while another waits.
    bool TurnOver(bool gameMasterWaits, uint64_t now) const;
    enum class EEnd
    {
        GivenBack, // by the holder (or the name it was offered to)
        Over,      // its time, while another waited
        TakenBack, // by the game master
    };
    // The name's turn ended; true when it lapsed (over, and the drawing not changed by the
    // holder). Its player's other names wait from now; but for a give-back, strokes the name
    // sent in the turn are still taken (DrawsLate).
    bool Ended(const CNetUser* user, EEnd how, uint64_t now);
    // A stroke of the name changed the drawing: its turn is used, and its player's lapses are
    // forgiven.
    void Drew(const CNetUser* user);

    // Whether a stroke of the name belongs to the turn that ended under it: sent before it
    // heard of it, before the name asked about the lock again. Those that came together (within
    // a turn's time of the first) are taken.
    bool MayDrawLate(const CNetUser* user, uint64_t now) const;
    void DrawsLate(const CNetUser* user, uint64_t now);
    // The name asked about the lock: what it sends from now is of another turn.
    void Asked(const CNetUser* user);

    // Whether the name owes an offence for a lapsed turn (once): asked when it next asks.
    bool TakeOffence(const CNetUser* user);
    // The name left.
    void Forget(const CNetUser* user);

private:
    // Names of one address are one player; a name without an address (not logged in since the
    // start) is a player of its own.
    struct Player
    {
        uint32_t address = 0;
        const CNetUser* user = nullptr;
        auto operator<=>(const Player&) const = default;
    };
    static Player PlayerOf(const CNetUser* user);
    struct Waiting
    {
        const CNetUser* user;
        uint64_t since;
    };
    // What the lock knows of a player.
    struct Record
    {
        int lapses = 0; // turns lapsed since it last drew
        uint64_t lapsedAt = 0;
        uint64_t linkMs = kLinkUnknownMs;
        uint64_t takenBackUntil = 0;
    };
    struct Late
    {
        const CNetUser* user;
        uint64_t firstAt = 0; // its first stroke after the turn ended, 0 before
    };
    const Record* Find(const Player& player) const;
    Record& Of(const Player& player);
    uint64_t TurnMs(const Player& player) const;
    // Whether the player sits out a lapse now.
    bool SitsOut(const Player& player, uint64_t now) const;
    bool TakenBack(const Player& player, uint64_t now) const;
    void Lapse(const CNetUser* user, uint64_t now);
    // The player's names that wait, wait from now.
    void WaitAnew(const Player& player, uint64_t now);

    std::vector<Waiting> m_waiting; // in the order the names came to wait
    std::map<Player, Record> m_records;
    std::vector<Late> m_late;
    std::vector<const CNetUser*> m_owesOffence;
    const CNetUser* m_offeredTo = nullptr;
    uint64_t m_offeredAt = 0;
    const CNetUser* m_holder = nullptr;
    uint64_t m_began = 0;
    bool m_drew = false;
};
