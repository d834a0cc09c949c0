// What the players make the host hold in the campaign: the records they made or own, their
// bytes, their image nodes and those images' pixels. Each is counted per name, per address
// (kNamesPerAddress names' worth) and for all players together; a player's change that would
// take one of them past its allowance is refused. The figures are far above what a character
// ever holds (a sheet is a few hundred records of a few kilobytes; notes run to some hundred
// kilobytes), and a name's bytes hold the largest text a player may send (a megabyte of any
// paragraphs its program writes, empty ones included) besides. For bytes the address's four
// names' worth is above the ceiling of all players: an address is bounded by its even share of
// that ceiling once it is reached. The game master is never counted, and what it made and gave
// to a player is not that player's cost: a player pays for the records it made and for what its
// changes add to the others.
//
// What a node is counted for is kept with it in db.xml, so that the count is the same after a
// restart or a data reload as before it: the node's element carries heldby="name" (the
// player it is counted to) and, for a node the player did not make, given="records,bytes,
// images,pixels" (what it held when the player took it over). A node without them is no
// player's cost until a player changes it.
#pragma once

#include "database/DataBaseValue.h"
#include "net/SharedAllowance.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class CDataBaseNode;
class CDataNode;
class CNetUser;

class CPlayerHoldings
{
public:
    // One name's allowances.
    static constexpr int64_t kMaxRecords = 10000;
    static constexpr int64_t kMaxBytes = 32ll << 20;
    static constexpr int64_t kMaxImages = 4;
    // 2048 x 2048 pixels, however many images share them.
    static constexpr int64_t kMaxImagePixels = 4ll << 20;
    // All players together: what the host holds for them at most, in memory and in db.xml.
    static constexpr int64_t kAllPlayersRecords = 100000;
    static constexpr int64_t kAllPlayersBytes = 64ll << 20;
    static constexpr int64_t kAllPlayersImages = 32;
    static constexpr int64_t kAllPlayersPixels = 32ll << 20;
    // What a record costs besides its value and name: the node, its lists and the tree.
    static constexpr int64_t kRecordBytes = 256;

    static CPlayerHoldings& Instance();

    // What a node holds, as the allowances count it.
    struct Cost
    {
        int64_t records = 0;
        int64_t bytes = 0;
        int64_t images = 0;
        int64_t pixels = 0;
    };
    // Why a player's change is refused: as the host's log says it and as the player is told
    // it (a refusal of bytes with how many the value would hold and the host keeps).
    struct SRefusal
    {
        std::string logged;
        std::string told;
        bool unreadable = false; // the part cannot be read as a value: no honest program sends it
        explicit operator bool() const { return !logged.empty(); }
    };
    // Why the player may not give the node the value part of type (node: nullptr for a node
    // not made yet, with newRecords records made on the way, the last one of that type, named
    // name); none when it may. A change that adds nothing is never refused.
    SRefusal Refusal(const CNetUser* player, const CDataBaseNode* node, std::string_view name,
                        unsigned type, const uint8_t* part, size_t size, size_t newRecords = 1);
    // Once the player's value is read, before it is kept: why the node may not hold what it would
    // then hold (kept, of a text of length bytes; -1 when not a text); none when it may.
    SRefusal RefusalToKeep(const CNetUser* player, const CDataBaseNode& node, const ValueHolding& kept,
                           int64_t length);
    // Before the player's change: the node is counted as the player's from now on, made by it
    // (made) or with what it holds now as someone else's.
    void Adopt(const CDataBaseNode& node, const CNetUser* player, bool made);
    // After the change: the node's cost is counted again from what it holds now.
    void Recount(const CDataBaseNode& node);
    bool Holds(const CDataBaseNode* node) const { return m_held.count(node) > 0; }
    // The node goes (its destructor): what it held is given back.
    void Release(const CDataBaseNode* node);

    // What the player, its address and all players are counted for.
    Cost Of(const CNetUser* player) const;
    Cost OfAddress(uint32_t address) const;
    Cost OfAllPlayers() const;
    // Forgets everything (the campaign's nodes are gone); the campaign read next brings back
    // what its nodes are counted for.
    void Clear();

    // The attributes of the node's element in the campaign file (with a leading space), or
    // nothing for a node no player is counted for.
    void AppendFileAttributes(std::string& out, const CDataBaseNode& node) const;
    // The node was read from the campaign file: it is counted again as those attributes say.
    void ReadFileAttributes(const CDataBaseNode& node, const CDataNode& element);
    // Whether an attribute of a node's element is one of those.
    static bool IsFileAttribute(const char* name);

    // What the node holds now.
    static Cost CostOf(const CDataBaseNode& node);

private:
    // Which allowance a change would pass (records 0, bytes 1, images 2, pixels 3) and whose.
    struct SFull
    {
        int what = -1;
        CSharedAllowance::EWhose whose = CSharedAllowance::EWhose::None;
        explicit operator bool() const { return whose != CSharedAllowance::EWhose::None; }
    };
    // A change the player asks: the node (nullptr: a new one, named name, made with newRecords
    // records on the way), what its value would hold and its own length (-1: not said); where
    // what it would hold grows one for one with a price, that price (-1: it grows in proportion
    // to the text).
    struct SChange
    {
        const CDataBaseNode* node = nullptr;
        std::string_view name;
        ValueHolding after;
        int64_t length = -1;
        size_t newRecords = 1;
        int64_t priced = -1;
    };
    // What the player would pay for the node with the change, and pays now (current).
    Cost Projected(const CNetUser* player, const SChange& change, Cost& current) const;
    // The first allowance the player would pass with the change.
    SFull Full(const CNetUser* player, const SChange& change);
    // The refusal of the change at that allowance, with what of it would fit; none without one.
    SRefusal Refused(const CNetUser* player, const SChange& change, SFull full);
    // The allowances, in the order SFull numbers them.
    std::array<CSharedAllowance*, 4> Allowances();
    struct Held
    {
        const CNetUser* player;
        Cost base;    // what it held as someone else's when the player took it over
        Cost charged; // what the player is counted for
    };
    void Hold(const CDataBaseNode& node, const CNetUser* player, const Cost& base);
    void Charge(const CNetUser* player, const Cost& amount, int sign);

    CSharedAllowance m_records{CSharedAllowance::PerName(kMaxRecords, kAllPlayersRecords)};
    CSharedAllowance m_bytes{CSharedAllowance::PerName(kMaxBytes, kAllPlayersBytes)};
    CSharedAllowance m_images{CSharedAllowance::PerName(kMaxImages, kAllPlayersImages)};
    CSharedAllowance m_pixels{CSharedAllowance::PerName(kMaxImagePixels, kAllPlayersPixels)};
    std::unordered_map<const CDataBaseNode*, Held> m_held;
};
