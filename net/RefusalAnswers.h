// What the host answers a player whose honest-looking change or chat line it did not take: an
// allowance reached, a record that is not the player's own, a line beyond the chat's rate. An
// honest program meets such refusals (a script that writes on and on, a player at its
// allowance), so they are no offence while the player keeps to their pace; past it they count
// as every refusal does, and a flood is let go. The player reads in its chat what was not taken
// and why (a few lines, however many refusals), and its copy gets the host's back, once per pump
// tick for each thing however often it was refused.
//
// A refusal costs the host no more to answer than the refused message cost to send: each byte
// of it pays for kAnswerBytesPerByte bytes back to its sender. Beyond that a small floor per
// name, per address and for all players together lets a large value go back now and then (a
// script's one write to a big handout); what neither pays waits, and the player is told that
// its copy differs until it comes. The floors go round the players in turn, the least refused
// (names of one address counting together) and the longest waiting first, and the last part of
// the all-players floor is kept for those refused a person's few times: names refused again
// and again never keep an honest player's one answer waiting.
#pragma once

#include "net/AddressRateBudgets.h"
#include "net/RateBudget.h"
#include "platform/ConsoleLog.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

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
    // Lines told at once of what a person just said (a chat line the host did not pass on),
    // beside those: a person's pace of lines, each told as it is refused; a flood beyond it is
    // counted in the lines above.
    static constexpr int64_t kSaidAtOnce = 10;
    static constexpr int64_t kSaidEveryMs = 1000;
    // What each refused byte pays for going back, and the most a player's refusals keep paid.
    static constexpr int64_t kAnswerBytesPerByte = 4;
    static constexpr int64_t kPaidAtMost = 4 << 20;
    // The floors: a large text's worth at once, filled again in minutes. An answer larger
    // than a floor goes when that floor is full.
    static constexpr int64_t kNameFloorBytes = 1280 << 10;
    static constexpr int64_t kNameFloorPerSecond = 2 << 10;
    static constexpr int64_t kAddressFloorBytes = 1280 << 10;
    static constexpr int64_t kAddressFloorPerSecond = 4 << 10;
    // The all-players floor: a handout's copy for each of several players racing the host at
    // once. Its last kFewRefusedReserve goes only to players of addresses refused no more than
    // kFewRefusals times lately.
    static constexpr int64_t kAllPlayersFloorBytes = 8 << 20;
    static constexpr int64_t kAllPlayersFloorPerSecond = 32 << 10;
    static constexpr int64_t kFewRefusedReserve = 4 << 20;
    // An address's refusals count in its turn until forgotten, one every kRefusalForgottenMs,
    // and at most kRefusalsRemembered of them: a person racing the host is refused now and then,
    // a crowd of names every second.
    static constexpr int64_t kFewRefusals = 4;
    static constexpr int64_t kRefusalsRemembered = 1000;
    static constexpr int64_t kRefusalForgottenMs = 10000;
    // An answer waits this long for its turn at the reserve, so that the refusals of its
    // address meanwhile count: a crowd's first refusals, all at once, do not take what is kept
    // for those refused once.
    static constexpr uint64_t kTurnAfterMs = 500;
    // Things waiting to go back to one player: no more than the pace of refusals lets in.
    static constexpr size_t kMaxWaiting = 1024;

    // The host's copy of something, sent to the player: what it costs now (reckoned without
    // writing a large value out; asked again before it goes), and the send, which gives the
    // bytes it sent.
    struct SPutBack
    {
        std::function<size_t()> price;
        std::function<size_t(CNetUser& player)> send;
    };

    struct SKeptChange
    {
        std::string line; // the host's console line: what was refused, from whom and why
        std::string told; // the line the player reads; empty: the player is not told
        std::string key;  // what goes back (two refusals of one key send it once), as the player
                          // reads it; empty: nothing
        SPutBack putBack;
        bool own = false; // the record is the player's own, to change again once the host's copy came
    };

    // The player's message the host handles now: refusals of it are paid from its bytes (once,
    // however many of them it meets). One at a time; without one a refusal pays nothing.
    class CQuestion
    {
    public:
        CQuestion(const CNetUser* player, size_t bytes);
        ~CQuestion();
        CQuestion(const CQuestion&) = delete;
        CQuestion& operator=(const CQuestion&) = delete;
    };
    // The bytes of the player's message being handled that no refusal has drawn on, taken out:
    // a piece of a text keeps them for a refusal of the whole text. 0 for another's message.
    size_t TakeQuestion(const CNetUser* player);
    // Bytes the player sent before, refused with what it sends now (the pieces of a text
    // refused as a whole), pay for its answers as a refused message's own do.
    void PayFromEarlier(const CNetUser* player, size_t bytes);

    static CRefusalAnswers& Instance();

    // The host kept its own against the player's change: the line is logged (a Network or
    // Database notice while the player keeps to the pace, a warning, the message's offence,
    // past it), the player is told, and what it changed goes back with the next Flush.
    // False when the refusal came past the pace (nothing is told or sent back then).
    bool Report(const CNetUser* player, LogCategory category, SKeptChange change);
    // Tells the player a line about something it just said that the host did not take (the
    // caller logs it): at once while the player keeps to a person's pace of such lines, else
    // within the player's lines; paid as every answer is. others names such things in the count
    // of those not told on their own ("lines not relayed").
    void Tell(const CNetUser* player, const std::string& text, const char* others);
    // Sends what waits to go back, each player as its refusals and the floors pay, in turn, and
    // the last line a player was not told when its lines allow one again; what does not fit
    // waits for a later call. Players no longer logged in have nothing waiting any more.
    void Flush();
    // The player's connection is gone: what waited to be told or sent to it goes with it. What
    // the name is counted for (its pace, what its refusals paid, its floor) stays.
    void LetGo(const CNetUser& player);
    // Forgets every player (between sessions and in tests).
    void Clear();

    // What a player reads of something of its own the host did not take: yours names it ("your
    // change of"), path says where, why says why.
    static std::string NotTakenText(std::string_view yours, std::string_view path, std::string_view why);

private:
    struct SWaiting
    {
        SPutBack putBack;
        size_t price = 0;
        uint64_t since = 0; // when it was refused
        bool own = false;
        bool toldDiffers = false;
    };
    struct SPlayer
    {
        CRateBudget refusals{kRefusalsAtOnce, kRefusalsPerSecond};
        CRateBudget lines{kLinesAtOnce, 1, kLineEveryMs};
        CRateBudget said{kSaidAtOnce, 1, kSaidEveryMs};
        int untold = 0;                        // refusals not told since the last line
        std::string lastUntold;                // what the last of them would have said
        const char* others = kChangesNotTaken; // what they are, for the count
        int64_t paid = 0;                      // bytes back that the player's refusals paid for
        CRateBudget floor{kNameFloorBytes, kNameFloorPerSecond};
        std::map<std::string, SWaiting> waiting;
        std::set<std::pair<size_t, std::string>> byPrice; // the waiting, cheapest first
        uint64_t waitingSince = 0;                        // when the first of them was refused

        void ToldUntold()
        {
            untold = 0;
            lastUntold.clear();
        }
    };
    static constexpr const char* kChangesNotTaken = "changes not taken";
    // What keeps an answer from going now.
    enum class EHeld
    {
        Not,        // it goes
        Turn,       // its turn has not come yet
        OwnFloors,  // the name's or the address's floor
        AllPlayers, // the all-players floor, or one before it in turn
    };
    // A player's place in the turn: the refusals its address is remembered for, then since when
    // it waits.
    using Turn = std::pair<int64_t, uint64_t>;
    // A refusal of the player's question pays for answers.
    void Earn(const CNetUser& player, SPlayer& state);
    void Note(const CNetUser& player, SPlayer& state, const std::string& text, const char* others,
              uint64_t now);
    // The last refusal not told yet, with the count of the others, when a line may go now.
    void TellUntold(CNetUser& user, SPlayer& state, uint64_t now);
    // Sends the line to the player when lines has one left and the line is paid for.
    bool SendLine(CNetUser& user, SPlayer& state, CRateBudget& lines, const std::string& line, uint64_t now);
    // Sends what the player may have now, cheapest first; what held the next one back.
    EHeld SendWaiting(CNetUser& user, SPlayer& state, bool allPlayersOpen, uint64_t now);
    // What holds an answer of that price back now: nothing when the player's refusals paid for
    // it; else each floor that does not hold the rest (a floor full, when the rest is beyond
    // it). The all-players floor is closed to a player behind another it holds back, and its
    // reserve to a player of an address refused more than a few times, and until turnAt.
    EHeld HeldBack(const CNetUser& user, SPlayer& state, int64_t price, bool allPlayersOpen, uint64_t now,
                   uint64_t turnAt);
    // The same for a waiting answer, whose turn at the reserve comes kTurnAfterMs after its
    // refusal.
    EHeld HeldBack(const CNetUser& user, SPlayer& state, const SWaiting& waiting, bool allPlayersOpen,
                   uint64_t now);
    // Refusals of the player's address remembered now.
    int64_t Refused(const CNetUser& player, uint64_t now);
    // Pays what went: from what the refusals paid first, the rest from every floor.
    void Pay(const CNetUser& user, SPlayer& state, int64_t bytes, uint64_t now);
    // The player's record as the network layer sends to it; nullptr when it is not logged in.
    static CNetUser* LoggedIn(const CNetUser& player);

    std::unordered_map<const CNetUser*, SPlayer> m_players;
    CAddressRateBudgets m_addressFloors{kAddressFloorBytes, kAddressFloorPerSecond};
    CRateBudget m_allPlayersFloor{kAllPlayersFloorBytes, kAllPlayersFloorPerSecond};
    // Each address's refusals, as what is left of kRefusalsRemembered.
    CAddressRateBudgets m_addressRefusals{kRefusalsRemembered, 1, kRefusalForgottenMs};
    // The message being handled: its sender and the bytes its refusals have not drawn on yet.
    const CNetUser* m_asker = nullptr;
    size_t m_question = 0;
};
