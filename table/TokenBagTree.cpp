// Filing token prototypes into the bag tree and reading and writing its layout text.
#include "table/TokenBagTree.h"

#include "platform/ConsoleLog.h"
#include "render/Bitmap.h"
#include "ruleset/AssetMap.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace
{
// The parts of a bag path, split at '/' and '\'; empty parts are skipped.
std::vector<std::string> PathParts(const std::string& path)
{
    // Runs of separators and separators at either end give no empty parts: "a//b/" yields "a" and
    // "b", and an empty path yields none.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        // For "a/b": "a" is taken and start becomes 2, then "b" is taken up to the end and start
        // becomes 4, past the size, which ends the loop.
        start = end + 1;
    }
    return parts;
}

// A module's picture ("file@module"): its module may not be loaded this session.
bool IsModulePicture(const std::string& name)
{
    return name.find('@') != std::string::npos;
}

bool IsAtOrBelow(const std::string& path, const std::string& bag)
{
    // The added '/' keeps "ab" from counting as below "a"; paths from PathOf use '/' only.
    return path == bag || path.starts_with(bag + "/");
}

// Every bag below the root with its path.
void CollectBagPaths(BagEntry& bag, std::vector<std::pair<BagEntry*, std::string>>& out)
{
    for (const auto& entry : bag.entries)
        if (entry->bag)
        {
            out.emplace_back(entry.get(), CTokenBagTree::PathOf(*entry));
            CollectBagPaths(*entry, out);
        }
}

// A path of a kept line after the bags were renamed (before and after), or nothing when a
// custom bag along it is no longer there.
std::optional<std::string> FollowRenames(const std::string& path,
                                         const std::vector<std::pair<std::string, std::string>>& renamed)
{
    // The deepest matching old bag path wins, because its new path already carries the new names
    // of all bags above it: "*custom3/x" prefers the pair for "*custom3/x" over the one for
    // "*custom3".
    const std::pair<std::string, std::string>* longest = nullptr;
    for (const auto& bag : renamed)
        if (!bag.first.empty() && IsAtOrBelow(path, bag.first) &&
            (!longest || bag.first.size() > longest->first.size()))
            longest = &bag;
    const std::string rest = longest ? path.substr(longest->first.size()) : path;
    // The rest lies below the deepest bag that existed before writing, so a custom part there
    // names a bag that is gone; folder parts can still be made again when their pictures come
    // back.
    for (const std::string& part : PathParts(rest))
        if (part.starts_with("*"))
            return std::nullopt;
    // The rest is empty or starts with '/': "*custom3/Gear" with "*custom3" renamed to "*custom0"
    // gives "*custom0/Gear".
    return longest ? longest->second + rest : path;
}

std::unique_ptr<BagEntry> NewBag(const std::string& name)
{
    auto bag = std::make_unique<BagEntry>();
    bag->bag = true;
    bag->name = name;
    bag->custom = name.starts_with("*");
    return bag;
}

std::unique_ptr<BagEntry> NewToken(CTokenPrototype* prototype)
{
    auto token = std::make_unique<BagEntry>();
    token->prototype = CTokenPrototypeRef::Shown(prototype);
    return token;
}

bool HoldsPrototype(const BagEntry& bag, const CTokenPrototype* prototype)
{
    for (const auto& entry : bag.entries)
        if (entry->bag ? HoldsPrototype(*entry, prototype) : entry->prototype.Get() == prototype)
            return true;
    return false;
}

// Gives the entries of the prototype that had no place one, now that the picture is there.
void PlaceArrived(CTokenBagTree& tree, BagEntry& bag, const CTokenPrototype* prototype)
{
    for (const auto& entry : bag.entries)
        if (entry->bag)
            PlaceArrived(tree, *entry, prototype);
        else if (entry->prototype.Get() == prototype && !entry->placed && prototype->Bitmap())
        {
            tree.PlaceAtRandom(*entry);
            entry->placed = true;
        }
}

bool IsWithin(const BagEntry* entry, const BagEntry& bag)
{
    // Climbs the parent links, so the bag itself and anything nested in it count as within.
    for (; entry; entry = entry->parent)
        if (entry == &bag)
            return true;
    return false;
}
} // namespace

float TokenBagScale(int width, int height, int cellWidth, int cellHeight)
{
    // A picture that fits is never enlarged; 200 x 50 in a 100 x 100 cell takes min(2, 0.5) = 0.5
    // and shows at 100 x 25.
    if (width <= cellWidth && height <= cellHeight)
        return 1.0f;
    // Reached only with a side over the cell; a non-positive side would make a division
    // meaningless, so it keeps scale 1.
    if (width <= 0 || height <= 0)
        return 1.0f;
    return std::min(float(cellHeight) / float(height), float(cellWidth) / float(width));
}

// Seeded from random_device, so random places and shuffles differ from run to run.
CTokenBagTree::CTokenBagTree() : m_random(std::random_device{}())
{
    // The root has no parent, which makes PathOf give "" for it and keeps its own name out of
    // every path.
    m_root.bag = true;
}

void CTokenBagTree::Clear()
{
    // Only the tree goes; stored places and kept lines stay until Load clears them.
    m_root.entries.clear();
}

void CTokenBagTree::ShownSize(const BagEntry& entry, int& width, int& height) const
{
    width = height = 0;
    if (entry.bag)
    {
        width = m_bagIconWidth;
        height = m_bagIconHeight;
        return;
    }
    const CBitmap* picture = entry.prototype ? entry.prototype->Bitmap() : nullptr;
    if (!picture)
        return;
    float scale = TokenBagScale(picture->GetWidth(), picture->GetHeight(), m_cellWidth, m_cellHeight);
    // Scaled sizes are truncated toward zero.
    width = int(float(picture->GetWidth()) * scale);
    height = int(float(picture->GetHeight()) * scale);
}

void CTokenBagTree::PlaceAtRandom(BagEntry& entry)
{
    int width = 0, height = 0;
    ShownSize(entry, width, height);
    // An area no larger than the entry has no room to choose from.
    auto pick = [this](int room) { return room > 0 ? int(m_random() % unsigned(room)) : 0; };
    entry.x = pick(m_areaWidth - width);
    entry.y = pick(m_areaHeight - height);
}

std::string CTokenBagTree::PathOf(const BagEntry& bag)
{
    std::string path;
    for (const BagEntry* at = &bag; at && at->parent; at = at->parent)
        path = path.empty() ? at->name : at->name + "/" + path;
    return path;
}

BagEntry& CTokenBagTree::Append(BagEntry& bag, std::unique_ptr<BagEntry> entry)
{
    // PathOf and Detach rely on this link, so entries enter bags through Append.
    entry->parent = &bag;
    bag.entries.push_back(std::move(entry));
    return *bag.entries.back();
}

std::unique_ptr<BagEntry> CTokenBagTree::Detach(BagEntry& entry)
{
    BagEntry* parent = entry.parent;
    // The root, or an entry already taken out, gives nullptr.
    if (!parent)
        return nullptr;
    auto it = std::find_if(parent->entries.begin(), parent->entries.end(),
                           [&](const auto& held) { return held.get() == &entry; });
    if (it == parent->entries.end())
        return nullptr;
    std::unique_ptr<BagEntry> taken = std::move(*it);
    parent->entries.erase(it);
    // A detached entry has no bag, so PathOf of it gives its own name alone.
    taken->parent = nullptr;
    return taken;
}

BagEntry* CTokenBagTree::ChildBag(BagEntry& bag, const std::string& name)
{
    for (const auto& entry : bag.entries)
        if (entry->bag && entry->name == name)
            return entry.get();
    return nullptr;
}

BagEntry& CTokenBagTree::WalkCreating(const std::string& path, bool& created)
{
    created = false;
    BagEntry* at = &m_root;
    for (const std::string& part : PathParts(path))
    {
        if (BagEntry* child = ChildBag(*at, part))
        {
            at = child;
            continue;
        }
        BagEntry& made = Append(*at, NewBag(part));
        // A folder bag kept for a module's pictures is in the tree again.
        m_keptBags.erase(PathOf(made));
        // Stored places are looked up by the full path, so a bag made later by AddPrototype still
        // gets the place its line gave.
        auto place = m_bagPlaces.find(PathOf(made));
        if (place != m_bagPlaces.end())
            std::tie(made.x, made.y) = place->second;
        else
            PlaceAtRandom(made);
        created = true;
        at = &made;
    }
    return *at;
}

void CTokenBagTree::PlaceFiled(BagEntry& entry, const std::optional<std::pair<int, int>>& stored)
{
    // Only a token without its picture leaves this function unplaced.
    entry.placed = true;
    if (stored)
        std::tie(entry.x, entry.y) = *stored;
    else if (entry.bag || (entry.prototype && entry.prototype->GetBitmap()))
        PlaceAtRandom(entry);
    else
    {
        // An unplaced token sits at 0, 0 until PlaceArrived gives it a place; WriteBag writes its
        // line without a position.
        entry.x = entry.y = 0;
        entry.placed = false;
    }
}

size_t CTokenBagTree::Load(const CAssetMap& prototypes, std::string_view layout, bool player)
{
    // Every earlier stored place and kept line goes first, so each Load starts from the given text
    // alone.
    Clear();
    m_bagPlaces.clear();
    m_tokenPlaces.clear();
    m_keptTokens.clear();
    m_keptBags.clear();
    std::set<std::string> sourcePaths;
    // The source paths are gathered before the lines are read, so bag lines can be tested against
    // them below.
    ForEachTokenPrototype(prototypes, [&](CTokenPrototype& p) { sourcePaths.insert(p.SourceBagPath()); });

    std::set<std::string> wanted;
    std::map<std::string, TokenBagLayoutLine> bagLines;
    size_t unreadable = 0;
    size_t start = 0;
    while (start < layout.size())
    {
        size_t end = layout.find('\n', start);
        if (end == std::string_view::npos)
            end = layout.size();
        const std::string_view text = layout.substr(start, end - start);
        start = end + 1;
        // Blank lines are skipped without counting as unreadable.
        if (text.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        std::optional<TokenBagLayoutLine> line = TokenBagLayoutLine::Read(text);
        if (!line)
        {
            ++unreadable;
            continue;
        }
        if (!line->name.empty())
        {
            // The line moves the prototype into its bag path; the filing below uses that path.
            if (CTokenPrototype* prototype = FindTokenPrototype(prototypes, line->name))
                prototype->SetBagPath(line->path);
            else if (IsModulePicture(line->name))
                m_keptTokens[line->name] = *line;
            // A place is recorded under the name even when no prototype has it and the line is not
            // kept.
            if (line->place)
                m_tokenPlaces[line->name] = *line->place;
        }
        else
        {
            wanted.insert(line->path);
            // A later line for the same bag path replaces an earlier one.
            bagLines[line->path] = *line;
            if (line->place)
                m_bagPlaces[line->path] = *line->place;
        }
    }
    // Only custom bags and bags of a prototype's source path stay wanted; a bag line such as "Old"
    // that no prototype sources and no kept token lies in is dropped.
    std::erase_if(wanted,
                  [&](const std::string& path)
                  {
                      if (path.starts_with("*") || sourcePaths.contains(path))
                          return false;
                      // A module's folder bag stays in the file while its pictures do.
                      for (const auto& [name, kept] : m_keptTokens)
                          if (IsAtOrBelow(kept.path, path))
                              m_keptBags[path] = bagLines[path];
                      return true;
                  });

    // The prototypes to file, by bag path, each list in name order.
    std::map<std::string, std::vector<CTokenPrototype*>> byPath;
    // Runs after the lines were read, so BagPath already holds any path the layout gave.
    ForEachTokenPrototype(prototypes,
                          [&](CTokenPrototype& p)
                          {
                              if (!p.Hidden() && (!player || p.SourceKind() == TokenVisibleToUsers))
                                  byPath[HasBagIcon() ? p.BagPath() : std::string()].push_back(&p);
                          });
    if (HasBagIcon())
        for (const auto& [path, filed] : byPath)
            wanted.insert(path);
    else
        wanted = {std::string()};

    // The set is ordered, so "A" comes before "A/B", and '*' sorts before letters and digits;
    // custom bags without tokens are made too.
    for (const std::string& path : wanted)
    {
        bool created = false;
        BagEntry& bag = HasBagIcon() ? WalkCreating(path, created) : m_root;
        auto filed = byPath.find(path);
        // A bag with no tokens to file is still made and placed.
        if (filed == byPath.end())
            continue;
        for (CTokenPrototype* prototype : filed->second)
        {
            auto place = m_tokenPlaces.find(prototype->Name());
            PlaceFiled(Append(bag, NewToken(prototype)),
                       place != m_tokenPlaces.end() ? std::optional(place->second) : std::nullopt);
        }
    }
    // The caller gets the number of unreadable lines; they are left out of the tree.
    return unreadable;
}

void CTokenBagTree::WriteBag(BagEntry& bag, std::string& out, unsigned& customCounter)
{
    for (const auto& entry : bag.entries)
    {
        if (entry->bag)
        {
            // Custom bags are renumbered in depth-first writing order before their path is taken,
            // so their children's lines use the new name: bags "*custom5" then "*custom2" become
            // "*custom0" and "*custom1".
            if (entry->custom)
                entry->name = "*custom" + std::to_string(customCounter++);
            const std::string path = PathOf(*entry);
            // A bag whose path would break its line takes everything below it along.
            if (!TokenBagLayoutLine::Fits(path))
            {
                LogConsoleFormat(LogRuntime, LogWarning, "Token bag '%s' left out of the layout",
                                 path.c_str());
                continue;
            }
            // The empty name marks the line as a bag's.
            out += TokenBagLayoutLine{std::string(), path, std::pair(entry->x, entry->y)}.Write();
            WriteBag(*entry, out, customCounter);
            continue;
        }
        const std::string& name = entry->prototype->Name();
        // A token with an empty name would read back as a bag line, so it is left out too.
        if (!TokenBagLayoutLine::Fits(name) || name.empty())
        {
            LogConsoleMessage("Token left out of the bag layout: its name cannot be kept on a line",
                              LogRuntime, LogWarning);
            continue;
        }
        // A token still waiting for its picture is written without a place of its own.
        out += TokenBagLayoutLine{name, PathOf(bag),
                                  entry->placed ? std::optional(std::pair(entry->x, entry->y)) : std::nullopt}
                   .Write();
    }
}

std::string CTokenBagTree::Write()
{
    // Paths are taken before WriteBag renames custom bags; paired with the paths after it, they
    // tell each kept line where its bag went.
    std::vector<std::pair<BagEntry*, std::string>> before;
    CollectBagPaths(m_root, before);
    std::string out;
    unsigned customCounter = 0;
    WriteBag(m_root, out, customCounter);
    std::vector<std::pair<std::string, std::string>> renamed;
    for (const auto& [bag, path] : before)
        renamed.emplace_back(path, PathOf(*bag));
    // The kept lines follow the new names, in the file and for a module loaded later.
    std::map<std::string, TokenBagLayoutLine> keptBags;
    // A kept bag line whose custom bag is gone is dropped here and is no longer kept.
    for (auto& [path, line] : m_keptBags)
        if (std::optional<std::string> now = FollowRenames(path, renamed))
        {
            line.path = *now;
            keptBags[*now] = line;
            out += line.Write();
        }
    // The kept lines now hold the new paths, so the next Write follows later renames from these.
    m_keptBags = std::move(keptBags);
    for (auto& [name, line] : m_keptTokens)
    {
        // In a custom bag that was deleted meanwhile, it goes back to its own folder.
        line.path = FollowRenames(line.path, renamed).value_or(TokenBagFolderOf(name));
        out += line.Write();
    }
    return out;
}

void CTokenBagTree::AddPrototype(CTokenPrototype* prototype, bool player)
{
    // The same choice as at loading: a module's pictures activated while the bag is open show
    // on the host as they would after reopening it.
    if (!prototype || prototype->Hidden() || (player && prototype->SourceKind() != TokenVisibleToUsers))
        return;
    // A picture that arrives for a token already filed is the same token.
    if (HoldsPrototype(m_root, prototype))
    {
        // No second entry is made; the picture only lets the waiting entries take a place.
        PlaceArrived(*this, m_root, prototype);
        return;
    }
    // A module's picture whose line was kept goes back where the line says.
    std::optional<std::pair<int, int>> stored;
    if (auto kept = m_keptTokens.find(prototype->Name()); kept != m_keptTokens.end())
    {
        // The kept path becomes the prototype's bag path, so the walk below files it where the
        // line said.
        prototype->SetBagPath(kept->second.path);
        stored = kept->second.place;
        // Removed, so its line is not written a second time beside the token's own.
        m_keptTokens.erase(kept);
    }
    bool created = false;
    BagEntry& bag = HasBagIcon() ? WalkCreating(prototype->BagPath(), created) : m_root;
    PlaceFiled(Append(bag, NewToken(prototype)), stored);
}

void CTokenBagTree::RemovePrototype(const CTokenPrototype* prototype)
{
    // Whether it is a module's picture is decided by the '@' in its name.
    const bool module = prototype && IsModulePicture(prototype->Name());
    std::function<void(BagEntry&)> sweep = [&](BagEntry& bag)
    {
        std::erase_if(bag.entries,
                      [&](const auto& entry)
                      {
                          if (entry->bag || entry->prototype.Get() != prototype)
                              return false;
                          // Its module may come back: the line stays for it.
                          if (module)
                              m_keptTokens[prototype->Name()] = TokenBagLayoutLine{
                                  prototype->Name(), PathOf(bag),
                                  entry->placed ? std::optional(std::pair(entry->x, entry->y))
                                                : std::nullopt};
                          return true;
                      });
        // Only child bags that stay are swept; bag entries are never erased.
        for (const auto& entry : bag.entries)
            if (entry->bag)
                sweep(*entry);
    };
    sweep(m_root);
}

void CTokenBagTree::RestoreTokens(BagEntry& bag, const std::function<void(BagEntry*)>& dropped)
{
    // The entries are moved out first, so the bag is empty while its tokens are filed again.
    std::vector<std::unique_ptr<BagEntry>> held = std::move(bag.entries);
    bag.entries.clear();
    for (auto& entry : held)
    {
        if (entry->bag)
        {
            // Nested bags are emptied first; dropped is called while the bag still lives, and it
            // is freed when held goes out of scope.
            RestoreTokens(*entry, dropped);
            if (dropped)
                dropped(entry.get());
            continue;
        }
        // Back along the source path as far as bags of those names exist; never into the bag
        // that is being emptied.
        BagEntry* at = &m_root;
        for (const std::string& part : PathParts(entry->prototype->SourceBagPath()))
            if (BagEntry* child = ChildBag(*at, part); child && !IsWithin(child, bag))
                at = child;
        // The bag path follows where the token landed; its x and y are unchanged.
        entry->prototype->SetBagPath(PathOf(*at));
        Append(*at, std::move(entry));
    }
}

void CTokenBagTree::Arrange(BagEntry& bag)
{
    // Entries of equal keys: only the last one is laid out.
    std::map<std::tuple<int, std::string, size_t>, BagEntry*> order;
    for (size_t i = 0; i < bag.entries.size(); ++i)
    {
        BagEntry& entry = *bag.entries[i];
        if (entry.bag)
            order[entry.custom ? std::make_tuple(1, std::string(), i)
                               : std::make_tuple(0, entry.name, size_t(0))] = &entry;
        else
        {
            const std::string& name = entry.prototype->Name();
            size_t slash = name.find_last_of("/\\");
            // Tokens sort by the last part of their names: "units/knight" sorts as "knight".
            order[{2, slash == std::string::npos ? name : name.substr(slash + 1), 0}] = &entry;
        }
    }
    // Cells are filled down a column, then the next column; the origin moves when the area is
    // full.
    int x = 0, y = 0, originX = 0, originY = 0;
    for (const auto& [key, entry] : order)
    {
        int width = 0, height = 0;
        ShownSize(*entry, width, height);
        entry->placed = true;
        const bool centred = entry->bag || width > 0;
        // Bags and tokens with a picture are centred in their cell; tokens without a picture sit
        // at the cell's corner. An entry larger than the cell is held at 0.
        entry->x = std::max(0, centred ? x + int(float(m_cellWidth - width) * 0.5f) : x);
        entry->y = std::max(0, centred ? y + int(float(m_cellHeight - height) * 0.5f) : y);
        // With an area 250 high and cells 100 high: y = 0 goes on to 100, and y = 100 starts the
        // next column, so two rows fit.
        if (m_areaHeight < y + 2 * m_cellHeight)
        {
            x += m_cellWidth;
            y = originY;
        }
        else
            y += m_cellHeight;
        // With an area 250 wide and cells 100 wide, columns start at 0, 100 and 200; after that
        // the next pass starts at 50, 50.
        if (m_areaWidth < x + m_cellWidth)
        {
            // Another pass, half a cell further in, over the first.
            originX += m_cellWidth / 2;
            originY += m_cellHeight / 2;
            x = originX;
            y = originY;
        }
    }
}

void CTokenBagTree::KeepInside(BagEntry& bag)
{
    for (const auto& entry : bag.entries)
    {
        int width = 0, height = 0;
        ShownSize(*entry, width, height);
        // With an area 400 wide, an entry at x 350 and 100 wide moves to 300.
        if (entry->x + width > m_areaWidth)
            entry->x = std::max(0, m_areaWidth - width);
        if (entry->y + height > m_areaHeight)
            entry->y = std::max(0, m_areaHeight - height);
        // Nested bags are kept inside the same area.
        if (entry->bag)
            KeepInside(*entry);
    }
}

void CTokenBagTree::Shuffle(BagEntry& bag)
{
    std::vector<std::unique_ptr<BagEntry>>& entries = bag.entries;
    const size_t count = entries.size();
    // Each step swaps entry i with one drawn from i to count - 1.
    for (size_t i = 0; i < count; ++i)
        std::swap(entries[i], entries[i + m_random() % (count - i)]);
    for (const auto& entry : entries)
        if (entry->bag ? HasBagIcon() : entry->prototype->Bitmap() != nullptr)
            PlaceAtRandom(*entry);
}
