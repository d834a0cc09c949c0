// The token bag's tree: bags holding token entries and further bags at free positions, the
// filing of the token prototypes into it, and its layout text (one line per entry).
#pragma once

#include "ruleset/TokenPrototype.h"
#include "table/TokenBagLayoutLine.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

class CAssetMap;

// One node of the tree: a token (with its prototype) or a bag (with its entries).
struct BagEntry
{
    int x = 0, y = 0;             // top-left corner, relative to the token area
    CTokenPrototypeRef prototype; // a token's; none for a bag
    bool bag = false;
    std::vector<std::unique_ptr<BagEntry>> entries; // drawing order: later ones on top
    std::string name;                               // a bag's name
    BagEntry* parent = nullptr;
    bool custom = false; // made by the user; its name starts with '*'
    // A token filed while its picture was not there yet has no place of its own: it is placed
    // when the picture comes, and its line keeps no position meanwhile.
    bool placed = true;
};

// The scale of a picture in a cell: 1 when it fits, else the smaller of the two ratios.
float TokenBagScale(int width, int height, int cellWidth, int cellHeight);

class CTokenBagTree
{
public:
    CTokenBagTree();

    BagEntry& Root() { return m_root; }
    const BagEntry& Root() const { return m_root; }

    // What random placement and scaling need: the token area, the cell and the bag icon (0 x 0
    // when the ruleset has none: then every token lies in the root).
    void SetArea(int width, int height)
    {
        m_areaWidth = width;
        m_areaHeight = height;
    }
    void SetCell(int width, int height)
    {
        m_cellWidth = width;
        m_cellHeight = height;
    }
    void SetBagIcon(int width, int height)
    {
        m_bagIconWidth = width;
        m_bagIconHeight = height;
    }
    bool HasBagIcon() const { return m_bagIconWidth > 0 && m_bagIconHeight > 0; }
    int AreaWidth() const { return m_areaWidth; }
    int AreaHeight() const { return m_areaHeight; }
    int CellWidth() const { return m_cellWidth; }
    int CellHeight() const { return m_cellHeight; }
    int BagIconWidth() const { return m_bagIconWidth; }
    int BagIconHeight() const { return m_bagIconHeight; }
    std::mt19937& Random() { return m_random; }

    // The size an entry is shown and hit at: a bag at the bag icon's size, a token at its
    // picture's scaled size (0 x 0 without a picture).
    void ShownSize(const BagEntry& entry, int& width, int& height) const;
    // Puts an entry at a random place of the token area; an area no larger than the entry
    // places it at 0.
    void PlaceAtRandom(BagEntry& entry);

    // Builds the tree from the prototypes of the map and the layout text. A player's program
    // files only the pictures offered to users. The lines of a module's pictures that are not
    // there are kept for Write, with the lines of the folder bags they lie in. Returns the
    // number of lines that could not be read.
    size_t Load(const CAssetMap& prototypes, std::string_view layout, bool player);
    // The layout text, then the kept lines. Custom bags are named "*custom0", "*custom1"... in
    // writing order first (the names stay, and kept lines follow them). Entries whose name or
    // path would break a line are left out.
    std::string Write();

    // Files a prototype that became available later (at its kept line's place when it has
    // one); one already in the tree that had no place takes one when its picture is there. A
    // player's program files only the pictures offered to users.
    void AddPrototype(CTokenPrototype* prototype, bool player);
    // Removes every token entry of the prototype; a module's picture leaves its line kept.
    void RemovePrototype(const CTokenPrototype* prototype);
    // Moves every entry whose shown size reaches past the right or bottom of the token area
    // back inside it, not below 0, in the bag and every bag below it.
    void KeepInside(BagEntry& bag);
    // Empties a bag that is being deleted: its tokens go back to the bags of their source
    // paths (keeping their places), its bags are dropped; dropped tells of each dropped bag.
    void RestoreTokens(BagEntry& bag, const std::function<void(BagEntry*)>& dropped);

    // Lays the bag's entries out on the cell grid: folder bags by name, then custom bags, then
    // tokens by the last part of their names; the drawing order stays.
    void Arrange(BagEntry& bag);
    // Puts the bag's entries in a random order at random places (tokens without a picture
    // keep theirs).
    void Shuffle(BagEntry& bag);

    // The names of a bag's bags below the root, joined by '/'.
    static std::string PathOf(const BagEntry& bag);
    // Appends an entry to a bag and returns it.
    static BagEntry& Append(BagEntry& bag, std::unique_ptr<BagEntry> entry);
    // Takes an entry out of its bag; the caller owns it.
    static std::unique_ptr<BagEntry> Detach(BagEntry& entry);
    // Frees every entry.
    void Clear();

private:
    // The child bag of that name, or nullptr.
    static BagEntry* ChildBag(BagEntry& bag, const std::string& name);
    // Walks from the root along the path's parts, appending the missing bags; created tells
    // whether any was made.
    BagEntry& WalkCreating(const std::string& path, bool& created);
    void WriteBag(BagEntry& bag, std::string& out, unsigned& customCounter);
    // Gives the entry the place of its name's or path's stored position, else a random one
    // (none, for a token without its picture yet).
    void PlaceFiled(BagEntry& entry, const std::optional<std::pair<int, int>>& stored);

    BagEntry m_root;
    int m_areaWidth = 0, m_areaHeight = 0;
    int m_cellWidth = 100, m_cellHeight = 100;
    int m_bagIconWidth = 0, m_bagIconHeight = 0;
    // Stored places of the layout text: by bag path and by prototype name.
    std::map<std::string, std::pair<int, int>> m_bagPlaces, m_tokenPlaces;
    // The lines of a module's pictures not loaded now, by name, and of the folder bags below
    // which they lie, by path: written back as they were read.
    std::map<std::string, TokenBagLayoutLine> m_keptTokens, m_keptBags;
    std::mt19937 m_random;
};
