// What players together may make the host hold of one thing (records, bytes, pixels, tokens on
// a picture...), counted three ways. User names are free, so an allowance per name alone would
// multiply with the names one person logs in under: the names last logged in from one address
// share an allowance of their own, a few names' worth (players behind one router), and all
// players together have a ceiling. The game master is never counted: the callers charge
// players only.
//
// A ceiling that a few addresses filled must not shut out everyone else. Once all players hold
// the ceiling, it is shared evenly by the addresses that hold some of it: an address holding
// more than its even share (the one holding the most always does) is refused, one below it
// still takes up to it, as a full table of connections makes room for a newcomer
// (PlaceToGiveUp). What players hold in all never passes the hard ceiling, twice the ceiling
// unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class CNetUser;

// The names one address may hold allowances for: room for a few honest players behind one
// router, not for one person under many names.
constexpr int64_t kNamesPerAddress = 4;

class CSharedAllowance
{
public:
    struct Limits
    {
        int64_t perName = 0;
        int64_t perAddress = 0; // usually kNamesPerAddress * perName
        int64_t allPlayers = 0; // shared evenly by the addresses once it is reached
        int64_t hard = 0;       // what all players never pass, usually 2 * allPlayers
    };
    explicit CSharedAllowance(Limits limits) : m_limits(limits) {}
    // Whose allowance a change would pass: none, the name's, its address's or all players'.
    enum class EWhose
    {
        None,
        Name,
        Address,
        Players,
    };

    // Limits of perName per name, kNamesPerAddress names' worth per address, allPlayers, and
    // a hard ceiling of hard (0: twice allPlayers).
    static Limits PerName(int64_t perName, int64_t allPlayers, int64_t hard = 0)
    {
        return Limits{perName, perName * kNamesPerAddress, allPlayers, hard > 0 ? hard : 2 * allPlayers};
    }
    // Whether the player may hold more on top of what it holds now, with what it gives up at
    // the same time (a value replaced) taken off first: within its own, its address's and all
    // players' allowances (its address's even share of a full ceiling). The first that would be
    // passed, or None when it fits; a change that adds nothing always fits.
    EWhose Exceeded(const CNetUser* player, int64_t more, int64_t givenUp = 0);
    bool Fits(const CNetUser* player, int64_t more, int64_t givenUp = 0)
    {
        return Exceeded(player, more, givenUp) == EWhose::None;
    }
    // Why a player is refused: in the host's log, of the player in the third person ("the
    // player holds as many records as it may"), and as the player is told it, in the second
    // ("you hold as many records as you may"). A reason about no one is said the same to both.
    struct SWhy
    {
        SWhy() = default;
        SWhy(const char* both) : logged(both), told(both) {}
        SWhy(const char* logged, const char* told) : logged(logged), told(told) {}
        explicit operator bool() const { return logged != nullptr; }
        const char* logged = nullptr;
        const char* told = nullptr;
    };
    // The words for what Exceeded found full: why[0] for the name, why[1] for the address,
    // why[2] for all players; none when nothing was.
    static SWhy Worded(EWhose whose, const SWhy why[3]);
    // Counts amount (negative: given back) to the player, its address and all players. What is
    // given back never looks at the player (its record may be gone).
    void Add(const CNetUser* player, int64_t amount);
    // Counts amount to all players alone: what players hold that no name answers for any more.
    void AddUnnamed(int64_t amount) { m_all += amount; }

    int64_t OfName(const CNetUser* player) const;
    int64_t OfAddress(uint32_t address) const;
    int64_t OfAllPlayers() const { return m_all; }
    const Limits& GetLimits() const { return m_limits; }
    void Clear();

private:
    struct Held
    {
        uint32_t address = 0; // where the amount is counted now
        int64_t amount = 0;
    };
    // The player's entry, its amount moved to the address it logged in from last: what a name
    // holds counts where that name plays now.
    Held& Entry(const CNetUser* player);

    Limits m_limits;
    std::unordered_map<const CNetUser*, Held> m_names;
    std::unordered_map<uint32_t, int64_t> m_addresses;
    int64_t m_all = 0;
};
