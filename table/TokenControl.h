// The token control ("tokencontrol", "tokenfield"): one token picture held in a token value,
// filled by a token dropped on it and dragged out again; scripts read and set the prototype.
#pragma once

#include "database/DataBaseBoundControl.h"
#include "database/DataBaseNodeObserver.h"
#include "windows/WindowControl.h"

#include <memory>
#include <string>

class CBitmap;
class CDataBaseNode;
class CDataBaseValue;
class CTokenValue;

class CTokenControl : public CWindowControl, public IDataBaseBoundControl, public IDataBaseNodeObserver
{
public:
    explicit CTokenControl(CControlWindow* window);
    // Stops using the value before the base goes.
    ~CTokenControl() override;
    // 0 when the control joins its window; -1 for a field without a name or without a value.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* record);

    // CWindowControl
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnHover(bool entering) override;
    void Draw(CGraphics& graphics, const RECT* clip) override;

    // IDataBaseBoundControl
    void OnValueChanged() override { Invalidate(); }
    // IDataBaseNodeObserver: the control goes on with the name as its own value.
    void OnNodeDeleted(CDataBaseNode* node) override;

    CTokenValue* Value() const { return m_value; }

protected:
    void RegisterMethods(lua_State* L) override;

private:
    void Unbind();
    // Tells the value's node (which refreshes every bound control) or the control itself.
    void NotifyChanged();
    void SetChanged();

    int ScriptGetPrototype(lua_State* L);
    int ScriptSetPrototype(lua_State* L);
    int ScriptPopulateFromImageNode(lua_State* L);
    int ScriptGetDatabaseNode(lua_State* L);

    std::string m_emptyIconName;
    const CBitmap* m_emptyIcon = nullptr;
    bool m_emptyIconLooked = false;
    bool m_dragStarted = false;
    CTokenValue* m_value = nullptr;
    std::unique_ptr<CDataBaseValue> m_owned;
    CDataBaseNode* m_node = nullptr;
};

// Lets the control factory build "tokencontrol" and "tokenfield".
void RegisterTokenControlMakers();
