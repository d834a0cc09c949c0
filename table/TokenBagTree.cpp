// Filing token prototypes into the bag tree and reading and writing its layout text.
#include "table/TokenBagTree.h"

#include "platform/ConsoleLog.h"
#include "render/Bitmap.h"
#include "ruleset/AssetMap.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <tuple>

namespace
{
// The parts of a bag path, split at '/' and '\'; empty parts are skipped.
std::vector<std::string> PathParts(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A whole decimal number; false for anything else.
bool ReadNumber(std::string_view text, int& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "x:y" read whole.
bool ReadPosition(std::string_view text, std::pair<int, int>& place)
{
    size_t colon = text.find(':');
    return colon != std::string_view::npos && ReadNumber(text.substr(0, colon), place.first) &&
           ReadNumber(text.substr(colon + 1), place.second);
}

// A name or path that a line of the layout keeps as it is.
bool FitsOnALine(const std::string& text)
{
    if (text.size() > CTokenBagTree::kMaxLayoutField)
        return false;
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return c == ':' || static_cast<unsigned char>(c) < 32; });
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

bool IsWithin(const BagEntry* entry, const BagEntry& bag)
{
    for (; entry; entry = entry->parent)
        if (entry == &bag)
            return true;
    return false;
}
} // namespace

float TokenBagScale(int width, int height, int cellWidth, int cellHeight)
{
    if (width <= cellWidth && height <= cellHeight)
        return 1.0f;
    if (width <= 0 || height <= 0)
        return 1.0f;
    return std::min(float(cellHeight) / float(height), float(cellWidth) / float(width));
}

CTokenBagTree::CTokenBagTree() : m_random(std::random_device{}())
{
    m_root.bag = true;
}

void CTokenBagTree::Clear()
{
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
    entry->parent = &bag;
    bag.entries.push_back(std::move(entry));
    return *bag.entries.back();
}

std::unique_ptr<BagEntry> CTokenBagTree::Detach(BagEntry& entry)
{
    BagEntry* parent = entry.parent;
    if (!parent)
        return nullptr;
    auto it = std::find_if(parent->entries.begin(), parent->entries.end(),
                           [&](const auto& held) { return held.get() == &entry; });
    if (it == parent->entries.end())
        return nullptr;
    std::unique_ptr<BagEntry> taken = std::move(*it);
    parent->entries.erase(it);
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

void CTokenBagTree::Load(const CAssetMap& prototypes, std::string_view layout, bool player)
{
    Clear();
    m_bagPlaces.clear();
    m_tokenPlaces.clear();
    std::set<std::string> sourcePaths;
    ForEachTokenPrototype(prototypes, [&](CTokenPrototype& p) { sourcePaths.insert(p.SourceBagPath()); });

    std::set<std::string> wanted;
    size_t start = 0;
    while (start < layout.size())
    {
        size_t end = layout.find('\n', start);
        if (end == std::string_view::npos)
            end = layout.size();
        std::string_view line = layout.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (line.empty())
            continue;
        if (line.size() > kMaxLayoutLine)
        {
            LogConsoleMessage("Token bag layout line too long, skipped", LogRuntime, LogWarning);
            continue;
        }
        size_t nameEnd = line.find(':');
        if (nameEnd == std::string_view::npos)
            continue;
        std::string name(line.substr(0, nameEnd));
        std::string_view rest = line.substr(nameEnd + 1);
        size_t pathEnd = rest.find(':');
        std::string path(rest.substr(0, pathEnd));
        if (name.size() > kMaxLayoutField || path.size() > kMaxLayoutField)
            continue;
        // Without a position the entry is filed but placed as a new one.
        std::pair<int, int> place;
        bool placed = pathEnd != std::string_view::npos && ReadPosition(rest.substr(pathEnd + 1), place);
        if (!name.empty())
        {
            if (CTokenPrototype* prototype = FindTokenPrototype(prototypes, name))
                prototype->SetBagPath(path);
            if (placed)
                m_tokenPlaces[name] = place;
        }
        else if (!path.empty())
        {
            wanted.insert(path);
            if (placed)
                m_bagPlaces[path] = place;
        }
    }
    std::erase_if(wanted, [&](const std::string& path)
                  { return !path.starts_with("*") && !sourcePaths.contains(path); });

    // The prototypes to file, by bag path, each list in name order.
    std::map<std::string, std::vector<CTokenPrototype*>> byPath;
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

    for (const std::string& path : wanted)
    {
        bool created = false;
        BagEntry& bag = HasBagIcon() ? WalkCreating(path, created) : m_root;
        auto filed = byPath.find(path);
        if (filed == byPath.end())
            continue;
        for (CTokenPrototype* prototype : filed->second)
        {
            BagEntry& token = Append(bag, NewToken(prototype));
            auto place = m_tokenPlaces.find(prototype->Name());
            if (place != m_tokenPlaces.end())
                std::tie(token.x, token.y) = place->second;
            else if (prototype->GetBitmap())
                PlaceAtRandom(token);
        }
    }
}

void CTokenBagTree::WriteBag(BagEntry& bag, std::string& out, unsigned& customCounter)
{
    for (const auto& entry : bag.entries)
    {
        if (entry->bag)
        {
            if (entry->custom)
                entry->name = "*custom" + std::to_string(customCounter++);
            const std::string path = PathOf(*entry);
            // A bag whose path would break its line takes everything below it along.
            if (!FitsOnALine(path))
            {
                LogConsoleFormat(LogRuntime, LogWarning, "Token bag '%s' left out of the layout",
                                 path.c_str());
                continue;
            }
            out += ":" + path + ":" + std::to_string(entry->x) + ":" + std::to_string(entry->y) + "\n";
            WriteBag(*entry, out, customCounter);
            continue;
        }
        const std::string& name = entry->prototype->Name();
        if (!FitsOnALine(name) || name.empty())
        {
            LogConsoleMessage("Token left out of the bag layout: its name cannot be kept on a line",
                              LogRuntime, LogWarning);
            continue;
        }
        out +=
            name + ":" + PathOf(bag) + ":" + std::to_string(entry->x) + ":" + std::to_string(entry->y) + "\n";
    }
}

std::string CTokenBagTree::Write()
{
    std::string out;
    unsigned customCounter = 0;
    WriteBag(m_root, out, customCounter);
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
        return;
    BagEntry* bag = &m_root;
    if (HasBagIcon())
    {
        bag = &m_root;
        for (const std::string& part : PathParts(prototype->BagPath()))
        {
            BagEntry* child = ChildBag(*bag, part);
            if (!child)
            {
                child = &Append(*bag, NewBag(part));
                PlaceAtRandom(*child);
            }
            bag = child;
        }
    }
    PlaceAtRandom(Append(*bag, NewToken(prototype)));
}

void CTokenBagTree::RemovePrototype(const CTokenPrototype* prototype)
{
    std::function<void(BagEntry&)> sweep = [&](BagEntry& bag)
    {
        std::erase_if(bag.entries,
                      [&](const auto& entry) { return !entry->bag && entry->prototype.Get() == prototype; });
        for (const auto& entry : bag.entries)
            if (entry->bag)
                sweep(*entry);
    };
    sweep(m_root);
}

void CTokenBagTree::RestoreTokens(BagEntry& bag, const std::function<void(BagEntry*)>& dropped)
{
    std::vector<std::unique_ptr<BagEntry>> held = std::move(bag.entries);
    bag.entries.clear();
    for (auto& entry : held)
    {
        if (entry->bag)
        {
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
            order[{2, slash == std::string::npos ? name : name.substr(slash + 1), 0}] = &entry;
        }
    }
    int x = 0, y = 0, originX = 0, originY = 0;
    for (const auto& [key, entry] : order)
    {
        int width = 0, height = 0;
        ShownSize(*entry, width, height);
        const bool centred = entry->bag || width > 0;
        entry->x = std::max(0, centred ? x + int(float(m_cellWidth - width) * 0.5f) : x);
        entry->y = std::max(0, centred ? y + int(float(m_cellHeight - height) * 0.5f) : y);
        if (m_areaHeight < y + 2 * m_cellHeight)
        {
            x += m_cellWidth;
            y = originY;
        }
        else
            y += m_cellHeight;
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

void CTokenBagTree::Shuffle(BagEntry& bag)
{
    std::vector<std::unique_ptr<BagEntry>>& entries = bag.entries;
    const size_t count = entries.size();
    for (size_t i = 0; i < count; ++i)
        std::swap(entries[i], entries[i + m_random() % (count - i)]);
    for (const auto& entry : entries)
        if (entry->bag ? HasBagIcon() : entry->prototype->Bitmap() != nullptr)
            PlaceAtRandom(*entry);
}
