// What the host answers a player whose honest-looking change it did not take: an allowance
// reached, or a record that is not the player's own. An honest program meets such refusals
// (a script that writes on and on, a player at its allowance), so they are no offence while
// the player keeps to their pace; past it they count as every refusal does, and a flood is
// let go. The player reads in its chat what was not taken and why (a few lines, however many
// refusals), and its copy gets the host's back, once per pump tick for each thing however
// often it was refused, within a budget of bytes per player.
#pragma once

#include "net/RateBudget.h"
#include "platform/ConsoleLog.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

class CNetUser;

class CRefusalAnswers
{
public:
    // Refusals one player may meet without offence: a script that runs into an allowance, or
    // writes a sheet it does not own, meets it hundreds of times at once; a flood keeps on at
    // thousands a second.
    static constexpr int64_t kRefusalsAtOnce = 1000;
    static constexpr int64_t kRefusalsPerSecond = 100;
    // Lines one player is told: a few at once, then one every ten seconds.
    static constexpr int64_t kLinesAtOnce = 3;
    static constexpr int64_t kLineEveryMs = 10000;
    // What the host sends back to one player: a sheet's worth at once, then this much a second,
    // so that a refusal costs the host no more to answer than the refused change cost to send.
    static constexpr int64_t kPutBackBytesAtOnce = 1 << 20;
    static constexpr int64_t kPutBackBytesPerSecond = 256 << 10;
    // Things waiting to go back to one player: no more than the pace of refusals lets in.
    static constexpr size_t kMaxWaiting = 1024;

    // Sends the host's copy of something to the player; the bytes it sent.
    using PutBackSend = std::function<size_t(CNetUser& player)>;

    struct SKeptChange
    {
        std::string line; // the host's console line: what was refused, from whom and why
        std::string told; // the line the player reads; empty: the player is not told
        std::string key;  // what goes back (two refusals of one key send it once); empty: nothing
        PutBackSend putBack;
    };

    static CRefusalAnswers& Instance();

    // The host kept its own against the player's change: the line is logged (a Network or
    // Database notice while the player keeps to the pace, a warning, the message's offence,
    // past it), the player is told, and what it changed goes back with the next Flush.
    // False when the refusal came past the pace (nothing is told or sent back then).
    bool Report(const CNetUser* player, LogCategory category, SKeptChange change);
    // Sends what waits to go back, each player within its budget, and the last line a player
    // was not told when its lines allow one again; what does not fit waits for a later call.
    // Players no longer logged in have nothing waiting any more.
    void Flush();
    // Forgets every player (between sessions and in tests).
    void Clear();

private:
    struct SPlayer
    {
        CRateBudget refusals{kRefusalsAtOnce, kRefusalsPerSecond};
        CRateBudget lines{kLinesAtOnce, 1, kLineEveryMs};
        int untold = 0;         // refusals not told since the last line
        std::string lastUntold; // what the last of them would have said
        // Bytes that may go back now; below zero after a large value, until it is made up.
        int64_t credit = kPutBackBytesAtOnce;
        uint64_t creditAt = 0;
        std::map<std::string, PutBackSend> waiting;
    };
    void Tell(const CNetUser& player, SPlayer& state, const std::string& text, uint64_t now);
    // The last refusal not told yet, with the count of the others, when a line may go now.
    void TellUntold(CNetUser& user, SPlayer& state, uint64_t now);
    static void Refill(SPlayer& state, uint64_t now);
    // The player's record as the network layer sends to it; nullptr when it is not logged in.
    static CNetUser* LoggedIn(const CNetUser& player);

    std::unordered_map<const CNetUser*, SPlayer> m_players;
};
