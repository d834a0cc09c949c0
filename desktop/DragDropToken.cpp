// The drag payload: layers, slots and the data operations.
#include "desktop/DragDropToken.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/WindowClassSources.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "ruleset/AssetManager.h"
#include "ruleset/TokenPrototype.h"
#include "script/ScriptState.h"

#include <algorithm>
#include <lua.hpp>

namespace
{
// The pointer points into the map, so it holds only until that map changes; null for an empty
// slot.
template <class Map> const typename Map::mapped_type* Find(const Map& map, int slot)
{
    auto it = map.find(slot);
    return it == map.end() ? nullptr : &it->second;
}

template <class Map> void Highest(const Map& map, int& highest)
{
    // The maps keep their slots in key order, so the last entry is the highest slot.
    if (!map.empty())
        highest = std::max(highest, map.rbegin()->first);
}
} // namespace

CDragDropToken::CDragDropToken() : CScriptBase("dragdata") {}

CDragDropToken::~CDragDropToken()
{
    // Cutting first also moves the root's current layer back to the root if it was one of the
    // layers that go.
    CutChainAfter();
    ClearData();
}

bool CDragDropToken::HasType(const std::string& type) const
{
    // Only the current layer and those after it are looked at, not the layers before it.
    for (const CDragDropToken* layer = Current(); layer; layer = layer->m_next.get())
        if (layer->m_type == type)
            return true;
    return false;
}

bool CDragDropToken::SelectType(const std::string& type)
{
    CDragDropToken* from = this;
    if (this == m_root && m_current != this)
    {
        // The root while a base layer is current: a current layer of that type stays
        // current (a drop target may ask twice); otherwise the whole chain is asked.
        if (m_current->m_type == type)
            return true;
        from = m_root;
    }
    // Asked on a non-root layer, the search starts there; when nothing matches, the current layer
    // stays as it was. Example: root "shortcut", base "number" current; the root asked for
    // "number" keeps the base current, asked for "shortcut" makes the root current.
    for (CDragDropToken* layer = from; layer; layer = layer->m_next.get())
        if (layer->m_type == type)
        {
            m_root->m_current = layer;
            return true;
        }
    return false;
}

bool CDragDropToken::SetSlot(int index)
{
    // An index outside 0 to kMaxSlots-1 leaves the slot unchanged.
    if (index < 0 || index >= kMaxSlots)
        return false;
    m_slot = index;
    return true;
}

float CDragDropToken::GetNumberData(bool raw) const
{
    const CDragDropToken& layer = Layer();
    const float* number = Find(layer.m_numbers, layer.m_slot);
    float value = number ? *number : 0.0f;
    // Control held turns a dragged 3 into -3, except for raw reads and a payload with m_fromHotKey
    // set; an empty slot reads 0.
    if (!raw && !m_fromHotKey && qv::InputState().IsDown(qv::kVkControl))
        value = -value;
    return value;
}

bool CDragDropToken::HoldsNumber() const
{
    const CDragDropToken& layer = Layer();
    // A "number" layer counts even with no number stored, and then reads as 0.
    return layer.m_type == "number" || Find(layer.m_numbers, layer.m_slot) != nullptr;
}

void CDragDropToken::SetNumberData(float number)
{
    Layer().m_numbers[Layer().m_slot] = number;
}

const std::string* CDragDropToken::GetStringData() const
{
    return Find(Layer().m_strings, Layer().m_slot);
}

void CDragDropToken::SetStringData(const char* text)
{
    Layer().m_strings[Layer().m_slot] = text ? text : "";
}

const std::pair<std::string, std::string>* CDragDropToken::GetShortcutData() const
{
    return Find(Layer().m_shortcuts, Layer().m_slot);
}

void CDragDropToken::SetShortcutData(const std::string& windowClass, const std::string& recordPath)
{
    Layer().m_shortcuts[Layer().m_slot] = {windowClass, recordPath};
    // The record's node, found through the window class's data source, becomes the payload's
    // node (a link dragged out of a text, a script's shortcut): drop targets read it.
    std::string source;
    // Without a path or a known data source, the pair is stored but the payload's node stays
    // whatever it was.
    if (recordPath.empty() || !FindWindowClassDataSource(windowClass, source))
        return;
    // An empty source means the records sit directly under the campaign root.
    CDataBaseNode* base = source.empty() ? &CampaignRoot() : CampaignRoot().FindNode(source, false);
    CDataBaseNode* node = base ? base->FindNode(recordPath, false) : nullptr;
    // A path that leads to the root itself is not taken as the payload's node.
    if (node && !node->IsRoot())
        SetDatabaseNode(node);
}

CTokenPrototype* CDragDropToken::GetTokenPrototype() const
{
    const PrototypeSlot* slot = Find(Layer().m_prototypes, Layer().m_slot);
    return slot ? slot->prototype.Get() : nullptr;
}

const std::string* CDragDropToken::GetTokenPrototypeName() const
{
    const PrototypeSlot* slot = Find(Layer().m_prototypes, Layer().m_slot);
    return slot ? &slot->name : nullptr;
}

void CDragDropToken::SetTokenPrototype(const std::string& name)
{
    // The name is stored beside the acquired prototype, so GetTokenPrototypeName reads it without
    // going through the prototype.
    Layer().m_prototypes[Layer().m_slot] = PrototypeSlot{name, AcquireTokenPrototype(name)};
}

void CDragDropToken::SetTokenPrototype(const CTokenPrototypeRef& prototype)
{
    // A null reference leaves the slot as it was.
    if (prototype)
        Layer().m_prototypes[Layer().m_slot] = PrototypeSlot{prototype->Name(), prototype};
}

CTokenInstance* CDragDropToken::GetTokenInstance() const
{
    CTokenInstance* const* instance = Find(Layer().m_instances, Layer().m_slot);
    return instance ? *instance : nullptr;
}

void CDragDropToken::SetTokenInstance(CTokenInstance* instance)
{
    Layer().m_instances[Layer().m_slot] = instance;
}

bool CDragDropToken::RemoveTokenInstance(const CTokenInstance* instance)
{
    bool found = false;
    // Every layer and every slot is searched, whichever layer is current.
    for (CDragDropToken* layer = m_root; layer; layer = layer->m_next.get())
        found = std::erase_if(layer->m_instances, [&](const auto& entry) { return entry.second == instance; }) ||
                found;
    return found;
}

bool CDragDropToken::RefersTo(const CTokenInstance* instance) const
{
    for (const CDragDropToken* layer = m_root; layer; layer = layer->m_next.get())
        for (const auto& entry : layer->m_instances)
            if (entry.second == instance)
                return true;
    return false;
}

void CDragDropToken::PushCustomData(lua_State* L) const
{
    // Exactly one value is pushed: the slot's value, or nil.
    const std::unique_ptr<CScriptValueRef>* value = Find(Layer().m_custom, Layer().m_slot);
    if (value)
        (*value)->Push(L);
    else
        lua_pushnil(L);
}

bool CDragDropToken::HoldsCustomData() const
{
    // Unlike the getters, any slot of any layer counts.
    for (const CDragDropToken* layer = m_root; layer; layer = layer->m_next.get())
        if (!layer->m_custom.empty())
            return true;
    return false;
}

void CDragDropToken::SetCustomData(lua_State* L)
{
    // The slot's reference object is made once, then reused for each new value.
    std::unique_ptr<CScriptValueRef>& value = Layer().m_custom[Layer().m_slot];
    if (!value)
        value = std::make_unique<CScriptValueRef>();
    value->Set(L);
}

CDataBaseNode* CDragDropToken::GetDatabaseNode() const
{
    // The node lives on the root as a path and is looked up at each call, so every layer shares
    // it.
    const std::string& path = m_root->m_nodePath;
    return path.empty() ? nullptr : CampaignRoot().FindNode(path, false);
}

void CDragDropToken::SetDatabaseNode(CDataBaseNode* node)
{
    // Null clears the path.
    m_root->m_nodePath = node ? node->GetPathString(true) : std::string();
}

void CDragDropToken::SetIcon(const char* name)
{
    const CBitmap* icon = name ? TheAssetManager().Icons().FindObject<CBitmap>(name) : nullptr;
    m_root->m_icon = icon;
    // An unknown name clears the icon but leaves the name recorded before it.
    if (icon)
        m_root->m_iconName = name;
}

void CDragDropToken::SetTokenLook(std::shared_ptr<const CBitmap> turned, float scale)
{
    m_root->m_turned = std::move(turned);
    // A scale of zero or below is taken as 1.
    m_root->m_shownScale = scale > 0 ? scale : 1.0f;
}

int CDragDropToken::GetSlotCount() const
{
    // Counts this object's own maps, not the current layer's, and leaves out instances and dice.
    // Example: numbers in slots 0 and 3 give 4; no data at all gives 1.
    int highest = -1;
    Highest(m_numbers, highest);
    Highest(m_strings, highest);
    Highest(m_shortcuts, highest);
    Highest(m_prototypes, highest);
    Highest(m_custom, highest);
    return std::max(1, highest + 1);
}

const std::vector<std::string>& CDragDropToken::GetDieList() const
{
    // A static empty list lets an empty slot still return a reference.
    static const std::vector<std::string> empty;
    const auto* list = Find(Layer().m_dice, Layer().m_slot);
    return list ? *list : empty;
}

const std::vector<int>& CDragDropToken::GetDiceResults() const
{
    static const std::vector<int> empty;
    const auto* list = Find(Layer().m_results, Layer().m_slot);
    return list ? *list : empty;
}

void CDragDropToken::AddDie(const char* name)
{
    // operator[] creates the slot's list; a rejected die erases it again when it is empty, so no
    // empty list is left behind.
    std::vector<std::string>& list = Layer().m_dice[Layer().m_slot];
    // Without a name the die the pointer holds is repeated; the 3D dice own that.
    if (list.size() >= kMaxDicePerSlot || !name || !TheAssetManager().DieShapes().Contains(name))
    {
        if (list.empty())
            Layer().m_dice.erase(Layer().m_slot);
        return;
    }
    list.push_back(name);
}

bool CDragDropToken::HoldsDice() const
{
    // Any slot of the current layer counts, not only the selected one.
    for (const auto& entry : Layer().m_dice)
        if (!entry.second.empty())
            return true;
    return false;
}

std::vector<std::string> CDragDropToken::GetLayerDice() const
{
    std::vector<std::string> dice;
    // The dice of all the current layer's slots, in slot order.
    for (const auto& entry : Layer().m_dice)
        dice.insert(dice.end(), entry.second.begin(), entry.second.end());
    return dice;
}

void CDragDropToken::ApplyDiceResults(std::vector<DieResult> results,
                                      const std::function<int(const std::string&, int)>& valueHandler)
{
    // Works on this object's own dice, not the current layer's.
    for (const auto& [slot, names] : m_dice)
    {
        std::vector<int>& slotResults = m_results[slot];
        slotResults.clear();
        for (const std::string& name : names)
        {
            // Each die takes the first unused result of its shape, and that result is removed, so
            // two "d6" need two results; results is a copy, so the caller's list stays whole.
            auto it = std::find_if(results.begin(), results.end(),
                                   [&name](const DieResult& result) { return result.shape == name; });
            if (it == results.end())
            {
                // A die with no result left gets -1 and never goes through the handler.
                slotResults.push_back(-1);
                continue;
            }
            slotResults.push_back(valueHandler ? valueHandler(name, it->value) : it->value);
            results.erase(it);
        }
    }
}

CDragDropToken* CDragDropToken::CreateBaseData()
{
    // Any layers after this one are replaced by the single new one, which shares this chain's
    // root.
    CutChainAfter();
    m_next = std::make_unique<CDragDropToken>();
    m_next->m_root = m_root;
    return m_next.get();
}

void CDragDropToken::CutChainAfter()
{
    if (!m_next)
        return;
    // The root's current layer must not point into the part that goes.
    for (const CDragDropToken* layer = m_next.get(); layer; layer = layer->m_next.get())
        if (m_root->m_current == layer)
            m_root->m_current = m_root;
    // Freeing the next layer frees each layer after it in turn.
    m_next.reset();
}

void CDragDropToken::ClearData()
{
    m_dice.clear();
    m_numbers.clear();
    m_strings.clear();
    m_shortcuts.clear();
    m_prototypes.clear();
    m_instances.clear();
    m_custom.clear();
}

void CDragDropToken::Reset()
{
    CutChainAfter();
    // On a non-root layer this sets that layer's own current, not the root's.
    m_current = this;
    if (this == m_root)
        m_root->m_current = this;
    m_type = "none";
    m_icon = nullptr;
    m_turned.reset();
    m_shownScale = 1.0f;
    m_description.clear();
    ClearData();
}

void CDragDropToken::CopyFrom(const CDragDropToken& source)
{
    if (source.m_root == m_root)
        return; // the same chain
    lua_State* L = ScriptState();
    CDragDropToken* to = this;
    // The source's whole chain, from its root, is copied onto this layer and onto as many new
    // layers after it; instances, dice results, the slot and the current layer are not copied.
    for (const CDragDropToken* from = source.m_root; from; from = from->m_next.get())
    {
        to->m_type = from->m_type;
        to->m_icon = from->m_icon;
        to->m_iconName = from->m_iconName;
        to->m_description = from->m_description;
        to->m_nodePath = from->m_nodePath;
        to->m_revealDice = from->m_revealDice;
        to->m_numbers = from->m_numbers;
        to->m_strings = from->m_strings;
        to->m_shortcuts = from->m_shortcuts;
        to->m_prototypes = from->m_prototypes;
        to->m_dice = from->m_dice;
        to->m_custom.clear();
        // Custom values are pushed and taken anew in the script state; without a script state the
        // copies hold none.
        if (L)
            for (const auto& entry : from->m_custom)
            {
                entry.second->Push(L);
                auto value = std::make_unique<CScriptValueRef>();
                value->Set(L);
                to->m_custom[entry.first] = std::move(value);
            }
        if (!from->m_next)
        {
            // The last copied layer drops whatever still follows it, so both chains end alike.
            to->CutChainAfter();
            break;
        }
        // Each next layer is made fresh, replacing whatever followed.
        to = to->CreateBaseData();
    }
}
