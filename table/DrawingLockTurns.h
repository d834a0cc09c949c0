// Host: whose turn it is at one map's drawing lock, so that it goes round the people at the
// table. When the lock comes free it goes to the game master when he waits, else to the player
// whose turns lapsed least, who kept others waiting least lately and who has waited longest; all
// names of one address are one player (names are free), and a player waits anew from the end of
// each of its turns. While another waits, a turn lasts what a player's program needs to send the
// strokes it drew over its link: it ends once the holder's strokes stop coming, and its link and
// a second after it began when none came. A turn in which the holder changed nothing, and a turn offered
// and never answered, lapse: the player then waits behind those who draw, and sits out a while,
// longer at each lapse, until it draws on a turn of its own; sitting out, it takes a free lock
// nobody else wants only until another asks. A holder whose turn ended before anything of it
// came (a program that holds the lock through its drag) is told only once its stroke came; the
// strokes a holder sent before it heard its turn ended are taken as they come, for a turn's time.
// The player the game master took the lock from goes behind those who wait for a while, never
// behind a free lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class CNetUser;

class CDrawingLockTurns
{
public:
    // A player's program at the lock takes its link's round trip (what the player's system says
    // of the connection: the player cannot stretch it without slowing all it sends; at most
    // kLinkAtMostMs, kLinkUnknownMs when nothing says) and a moment of its own: to take a turn
    // offered to it, kAnswerMs (an offer then goes on); to send what it drew once the lock is
    // its, kOwnMs, a busy moment included (a turn in which nothing came lasts that long); between
    // the strokes it sends together, kStrokesStopMs (a turn ends that long after they stopped).
    static constexpr uint64_t kAnswerMs = 250;
    static constexpr uint64_t kOwnMs = 1000;
    static constexpr uint64_t kStrokesStopMs = 150;
    static constexpr uint64_t kLinkAtMostMs = 5000;
    static constexpr uint64_t kLinkUnknownMs = 500;
    // A program busy when its turn was offered answers late: within this of the offer (beyond
    // its link) it lost the offer, not a turn; an offer never answered lapses then.
    static constexpr uint64_t kLateAnswerMs = 5000;
    // A holder whose turn ended before anything of it came hears of it once its stroke came, or
    // this long after the end.
    static constexpr uint64_t kUntoldAtMostMs = 15000;
    // A lapse keeps its player from the lock for one of its turns, twice as long at each lapse
    // since it last drew, at most this long.
    static constexpr uint64_t kSitOutAtMostMs = 300000;
    // The time a player kept others waiting beyond what its program needed (an offer let pass,
    // the lock held after its strokes or without any) puts it behind those who kept them waiting
    // less, counted in steps of kDebtStepMs and forgotten by half every kDebtHalfLifeMs.
    static constexpr uint64_t kDebtStepMs = 100;
    static constexpr uint64_t kDebtHalfLifeMs = 60000;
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
    // Whether the free lock, nobody offered it, goes to the name now: no other player's turn
    // comes first (the name then waits).
    bool TakesFreeLock(const CNetUser* user, bool gameMasterWaits, uint64_t now);
    // How long a turn of the name lasts while another waits when nothing of it comes.
    uint64_t TurnMs(const CNetUser* user) const;

    // The free lock was offered to the name: it has its link and kAnswerMs to take it.
    void Offered(const CNetUser* user, uint64_t now);
    // The offer went (the game master took the lock): nobody's fault.
    void OfferWithdrawn();
    bool OfferOver(uint64_t now) const;
    // The offer's time is over and it goes on: the name it went to (none when it left). Its
    // player's turn lapses unless the name answers it within kLateAnswerMs (Asked).
    const CNetUser* Missed(uint64_t now);

    // The name took the lock: its turn begins.
    void Began(const CNetUser* user, uint64_t now);
    // A stroke of the holder came.
    void StrokeCame(const CNetUser* user, uint64_t now);
    // Whether the holder's turn is over while another waits.
    bool TurnOver(bool gameMasterWaits, uint64_t now);
    enum class EEnd
    {
        GivenBack, // by the holder (or the name it was offered to)
        Over,      // its time, while another waited
        TakenBack, // by the game master
    };
    // The name's turn ended; true when it lapsed now (over, and the drawing not changed by the
    // holder). Strokes of the turn still waiting to be painted (strokesWait) leave that open:
    // decided once they are painted (Drew) or the name asks again. When nothing of the turn came
    // the name is not told of it until its stroke comes (Untold). Its player's other names wait
    // from now; but for a give-back, strokes the name sends before it asks again are taken
    // (MayDrawLate).
    bool Ended(const CNetUser* user, EEnd how, uint64_t now, bool strokesWait = false);
    // A stroke of the name changed the drawing. One it sent in a turn of its own (inTurn: while
    // it held the lock, or before it heard its turn ended when nothing of it had come) uses that
    // turn and forgives its player's lapses; a later one, nothing.
    void Drew(const CNetUser* user, bool inTurn);

    // Whether a stroke of the name is taken though it does not hold the lock: it belongs to the
    // turn that ended under it and comes before the name asked about the lock again, within a
    // turn's time of the end; from a name not told, within kUntoldAtMostMs of the end, and
    // then a turn's time from its first stroke.
    bool MayDrawLate(const CNetUser* user, uint64_t now) const;
    // Whether the name's turn ended before anything of it came, and it has not heard so.
    bool Untold(const CNetUser* user) const;
    // A stroke came from a name not told: the rest of what it sent comes within a turn's time.
    void UntoldStrokeCame(const CNetUser* user, uint64_t now);
    // The name asked about the lock (or answered an offer that went on, late: its program was
    // busy, and that turn did not lapse): what it sends from now is of another turn. True when
    // the turn that ended under it lapsed now (nothing of it changed the drawing).
    bool Asked(const CNetUser* user, uint64_t now);

    // What came due by now: names that never answered the offer that went on (that turn
    // lapsed), names to tell of the turn that ended under them, and turns ended without a stroke
    // that changed the drawing (lapsed once none of their strokes waits to be painted:
    // strokesWait says whether strokes of a name wait).
    struct Due
    {
        const CNetUser* user;
        bool tell;   // it hears now who holds the lock
        bool lapsed; // its turn lapsed now
        bool offer;  // the lapsed turn was an offer
    };
    std::vector<Due> TakeDue(uint64_t now, const std::function<bool(const CNetUser*)>& strokesWait);
    // The game master keeps the drawing locked: no stroke of an ended turn is taken any more,
    // and none of them, nor an offer that went on, lapses; the names that had not heard their
    // turn ended hear of his lock with everyone.
    void EndLateStrokes();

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
        uint64_t linkMs = kLinkUnknownMs; // as its system last said
        uint64_t takenBackUntil = 0;
        double debtMs = 0; // as of debtAt
        uint64_t debtAt = 0;
    };
    // A turn that ended under its holder, whose strokes may still come.
    struct EndedTurn
    {
        const CNetUser* user;
        uint64_t endedAt;
        uint64_t strokeAt; // a name not told: when its first stroke came since (0: none)
        bool told;         // something of the turn came before its end, or the name heard of it
        bool decided;      // whether the turn lapsed is known
    };
    // An offer that went on before its name took it.
    struct Unanswered
    {
        const CNetUser* user;
        uint64_t until;
    };
    const Record* Find(const Player& player) const;
    Record& Of(const Player& player);
    uint64_t LinkMs(const Player& player) const;
    uint64_t TurnMs(const Player& player) const;
    // Takes what the name's system says its link takes now, for its player.
    uint64_t TakeLink(const CNetUser* user);
    // Until when a stroke of the ended turn is taken.
    uint64_t LateUntil(const EndedTurn& turn) const;
    // Whether the player sits out a lapse now.
    bool SitsOut(const Player& player, uint64_t now) const;
    bool TakenBack(const Player& player, uint64_t now) const;
    uint64_t DebtSteps(const Player& player, uint64_t now) const;
    void Owe(const CNetUser* user, uint64_t ms, uint64_t now);
    void Lapse(const CNetUser* user, uint64_t now);
    // The player's names that wait, wait from now.
    void WaitAnew(const Player& player, uint64_t now);
    EndedTurn* EndedOf(const CNetUser* user);
    const EndedTurn* EndedOf(const CNetUser* user) const;

    std::vector<Waiting> m_waiting; // in the order the names came to wait
    std::map<Player, Record> m_records;
    std::vector<EndedTurn> m_ended;
    std::vector<Unanswered> m_unanswered;
    std::vector<const CNetUser*> m_owesOffence;
    const CNetUser* m_offeredTo = nullptr;
    uint64_t m_offeredAt = 0, m_offerMs = 0;
    // The turn under way: its holder, when it began, when another came to wait (0: nobody yet),
    // when its last stroke came (0: none), and whether a stroke of it changed the drawing.
    const CNetUser* m_holder = nullptr;
    uint64_t m_began = 0, m_waitedFrom = 0, m_lastStroke = 0;
    bool m_drew = false;
};
