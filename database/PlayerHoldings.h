// What each player makes the host hold in the campaign: the records it made or owns, their
// bytes, its image nodes and their pixels. A player's change that would take it past its
// budget is refused; the figures are far above what a character ever holds (a sheet is a few
// hundred records of a few kilobytes; notes run to some hundred kilobytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class CDataBaseNode;
class CNetUser;

class CPlayerHoldings
{
public:
    static constexpr size_t kMaxRecords = 10000;
    static constexpr int64_t kMaxBytes = 8ll << 20;
    static constexpr size_t kMaxImages = 4;
    // 2048 x 2048 pixels, however many images share them.
    static constexpr int64_t kMaxImagePixels = 4ll << 20;
    // What a record costs besides its value and name: the node, its lists and the tree.
    static constexpr int64_t kRecordBytes = 256;

    static CPlayerHoldings& Instance();

    // What a change would hold: records made, the value's bytes, and for an image its pixels.
    struct Change
    {
        size_t newRecords = 0;
        int64_t bytes = 0;   // the node's value and name as they would be
        bool image = false;
        int64_t pixels = 0;  // the image's blank size
    };
    // Why the player may not make the change to the node (nullptr for a node not made yet);
    // nullptr when it fits its budget.
    const char* Refusal(const CNetUser* player, const CDataBaseNode* node, const Change& change);
    // Counts the node (made or changed for the player) as the player's, with what it holds now.
    void Charge(const CDataBaseNode& node, const CNetUser* player, int64_t bytes, bool image, int64_t pixels);
    bool Holds(const CDataBaseNode* node) const { return m_held.count(node) > 0; }
    // The node goes (its destructor): what it held is given back.
    void Release(const CDataBaseNode* node);
    // The pixels an image's value part declares: it ends with the width and the height.
    static int64_t ImagePixels(const uint8_t* value, size_t size);

    struct Totals
    {
        size_t records = 0;
        int64_t bytes = 0;
        size_t images = 0;
        int64_t pixels = 0;
    };
    Totals Of(const CNetUser* player);
    // Forgets everything (a new campaign).
    void Clear();

private:
    struct Held
    {
        const CNetUser* player;
        int64_t bytes;
        bool image;
        int64_t pixels;
    };
    // The player's records already in the campaign (earlier sessions) are counted the first
    // time its budget is asked about.
    Totals& TotalsOf(const CNetUser* player);
    void CountOwned(const CDataBaseNode& node, const CNetUser* player);

    std::unordered_map<const CDataBaseNode*, Held> m_held;
    std::unordered_map<const CNetUser*, Totals> m_totals;
};
