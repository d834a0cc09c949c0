// The payload of a drag and drop and of a hot key slot (script type "dragdata"): a type, a
// description, an icon, a database node, and per-slot numbers, texts, shortcuts, token
// pictures and instances, script values and die lists, in a chain of base-data layers.
#pragma once

#include "ruleset/TokenPrototype.h"
#include "script/ScriptBase.h"
#include "script/ScriptValueRef.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CBitmap;
class CDataBaseNode;
class CTokenInstance;

class CDragDropToken : public CScriptBase
{
public:
    static constexpr size_t kMaxDicePerSlot = 30;
    // Slots scripts may address (indexes 0 to kMaxSlots - 1).
    static constexpr int kMaxSlots = 1024;

    // A new root: type "none", slot 0, no icon, itself as root and current layer.
    CDragDropToken();
    ~CDragDropToken() override;

    const std::string& GetType() const { return m_type; }
    void SetType(const std::string& type) { m_type = type; }
    bool HasType(const std::string& type) const;
    bool SelectType(const std::string& type);
    void ResetType() { m_root->m_current = m_root; }
    // Makes a layer of this chain the one the data operations work on.
    void SelectLayer(CDragDropToken& layer) { m_root->m_current = layer.m_root == m_root ? &layer : m_root; }

    CDragDropToken* Root() const { return m_root; }
    CDragDropToken* Current() const { return m_root->m_current; }
    CDragDropToken* Next() const { return m_next.get(); }
    int GetSlot() const { return m_slot; }
    // False (nothing changes) outside 0 to kMaxSlots - 1.
    bool SetSlot(int index);

    float GetNumberData(bool raw) const;
    void SetNumberData(float number);
    // The current layer is of type "number" or its slot holds a number.
    bool HoldsNumber() const;
    const std::string* GetStringData() const;
    void SetStringData(const char* text);
    const std::pair<std::string, std::string>* GetShortcutData() const;
    void SetShortcutData(const std::string& windowClass, const std::string& recordPath);
    // A slot holds a token prototype by name and one reference to it, so that what a drag or
    // a hot key shows outlives a reload of the ruleset. A name nothing is registered under
    // (a module not loaded) is kept without a prototype.
    CTokenPrototype* GetTokenPrototype() const;
    const std::string* GetTokenPrototypeName() const;
    void SetTokenPrototype(const std::string& name);
    void SetTokenPrototype(const CTokenPrototypeRef& prototype);
    CTokenInstance* GetTokenInstance() const;
    void SetTokenInstance(CTokenInstance* instance);
    // Removes every slot of the chain that holds the instance; true when there was one.
    bool RemoveTokenInstance(const CTokenInstance* instance);
    // Any layer of the chain that holds the instance.
    bool RefersTo(const CTokenInstance* instance) const;
    void PushCustomData(lua_State* L) const;
    // Whether any layer holds a script value.
    bool HoldsCustomData() const;
    // Stores the value on top of the stack (popped).
    void SetCustomData(lua_State* L);

    const std::string& GetDescription() const { return m_root->m_description; }
    void SetDescription(const char* text) { m_root->m_description = text ? text : ""; }
    CDataBaseNode* GetDatabaseNode() const;
    void SetDatabaseNode(CDataBaseNode* node);
    void SetDatabaseNodePath(const char* path) { m_root->m_nodePath = path ? path : ""; }
    const std::string& GetDatabaseNodePath() const { return m_root->m_nodePath; }
    void SetIcon(const char* name);
    const CBitmap* GetIcon() const { return m_root->m_icon; }
    const std::string& GetIconName() const { return m_root->m_iconName; }
    // How a token dragged off a map is drawn at the pointer: its picture as the map shows it
    // (turned, when it is) at the scale the map draws it at. Without it, the prototype's own
    // picture at its own size. Only drawing reads it: copies and scripts do not see it.
    void SetTokenLook(std::shared_ptr<const CBitmap> turned, float scale);
    const CBitmap* GetTurnedPicture() const { return m_root->m_turned.get(); }
    float GetShownScale() const { return m_root->m_shownScale; }

    int GetSlotCount() const;
    const std::vector<std::string>& GetDieList() const;
    const std::vector<int>& GetDiceResults() const;
    // Appends a die shape of the ruleset to the current slot (at most 30 per slot).
    void AddDie(const char* name);
    bool HoldsDice() const;
    // Every die name of the current layer, in slot and list order.
    std::vector<std::string> GetLayerDice() const;
    // One settled die of a throw: its die shape and the value it landed on.
    struct DieResult
    {
        std::string shape;
        int value = 0;
    };
    // Rebuilds the results of every slot of this layer from a throw: each die name takes the
    // first remaining result of its shape, through the shape's value handler, or -1. The
    // caller hands the payload on to the chat.
    void ApplyDiceResults(std::vector<DieResult> results,
                          const std::function<int(const std::string& shape, int value)>& valueHandler);

    void CopyFrom(const CDragDropToken& source);
    void Reset();

    bool RefusesHotKeys() const { return m_refuseHotKeys; }
    // A payload that must not become a hot key (a token bag's bag).
    void SetRefuseHotKeys(bool on) { m_refuseHotKeys = on; }
    bool FromHotKey() const { return m_fromHotKey; }
    void SetFromHotKey(bool on) { m_fromHotKey = on; }
    bool RevealsDice() const { return m_revealDice; }
    void SetRevealDice(bool on) { m_revealDice = on; }
    // The drop found nothing that took it (neither a target nor the empty desktop): what was
    // dragged goes back where it came from.
    bool DroppedNowhere() const { return m_root->m_droppedNowhere; }
    void SetDroppedNowhere(bool on) { m_root->m_droppedNowhere = on; }

    // Makes a base-data layer after this one (replacing the chain after it).
    CDragDropToken* CreateBaseData();

protected:
    void RegisterMethods(lua_State* L) override;

private:
    // The layer data operations work on.
    CDragDropToken& Layer() const { return *m_root->m_current; }
    void CutChainAfter();
    void ClearData();

    int ScriptGetType(lua_State* L);
    int ScriptSetType(lua_State* L);
    int ScriptIsType(lua_State* L);
    int ScriptResetType(lua_State* L);
    int ScriptCreateBaseData(lua_State* L);
    int ScriptReset(lua_State* L);
    int ScriptSetNumberData(lua_State* L);
    int ScriptGetNumberData(lua_State* L);
    int ScriptSetStringData(lua_State* L);
    int ScriptGetStringData(lua_State* L);
    int ScriptSetShortcutData(lua_State* L);
    int ScriptGetShortcutData(lua_State* L);
    int ScriptSetCustomData(lua_State* L);
    int ScriptGetCustomData(lua_State* L);
    int ScriptSetDescription(lua_State* L);
    int ScriptGetDescription(lua_State* L);
    int ScriptGetDatabaseNode(lua_State* L);
    int ScriptSetDatabaseNode(lua_State* L);
    int ScriptAddDie(lua_State* L);
    int ScriptGetDieList(lua_State* L);
    int ScriptSetDieList(lua_State* L);
    int ScriptSetIcon(lua_State* L);
    int ScriptGetSlot(lua_State* L);
    int ScriptSetSlot(lua_State* L);
    int ScriptNextSlot(lua_State* L);
    int ScriptGetSlotCount(lua_State* L);
    int ScriptGetTokenData(lua_State* L);
    int ScriptSetTokenData(lua_State* L);
    int ScriptDisableHotkeying(lua_State* L);
    int ScriptRevealDice(lua_State* L);

    int m_slot = 0;
    std::map<int, std::vector<std::string>> m_dice;
    std::map<int, std::vector<int>> m_results;
    bool m_refuseHotKeys = false;
    bool m_fromHotKey = false;
    bool m_revealDice = false;
    bool m_droppedNowhere = false;
    std::unique_ptr<CDragDropToken> m_next;
    CDragDropToken* m_root = this;
    CDragDropToken* m_current = this;
    std::string m_type = "none";
    const CBitmap* m_icon = nullptr;
    std::string m_iconName;
    std::shared_ptr<const CBitmap> m_turned;
    float m_shownScale = 1.0f;
    std::string m_description;
    std::string m_nodePath;
    std::map<int, float> m_numbers;
    std::map<int, std::string> m_strings;
    std::map<int, std::pair<std::string, std::string>> m_shortcuts;
    struct PrototypeSlot
    {
        std::string name;
        CTokenPrototypeRef prototype;
    };
    std::map<int, PrototypeSlot> m_prototypes;
    std::map<int, CTokenInstance*> m_instances;
    std::map<int, std::unique_ptr<CScriptValueRef>> m_custom;
};
