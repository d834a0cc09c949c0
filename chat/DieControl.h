// The die control ("diecontrol", "diefield"): a list of dice shown as their icons, kept in a
// dice value, dragged out into the 3D hand to be thrown, or filled by dice dropped on it.
#pragma once

#include "database/DataBaseBoundControl.h"
#include "database/DataBaseNodeObserver.h"
#include "desktop/RadialMenu.h"
#include "windows/WindowControl.h"

#include <memory>
#include <string>
#include <vector>

class CDataBaseNode;
class CDataBaseValue;
class CDiceValue;
class CDieShape;

class CDieControl : public CWindowControl, public IDataBaseBoundControl, public IDataBaseNodeObserver
{
public:
    static constexpr int kClearCommand = 1;
    static constexpr int kClearSlot = 3;

    explicit CDieControl(CControlWindow* window);
    ~CDieControl() override;
    // 0 when the control joins its window; -1 for a field without a name or without a value.
    int ReadDefinition(CDataNode* definition, CDataBaseNode* record);

    // CWindowControl
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override;
    void OnMenuCommand(int command) override;
    // Escape ended the drag of its dice.
    void OnCaptureReleased() override;
    void Draw(CGraphics& graphics, const RECT* clip) override;

    // IDataBaseBoundControl: the shapes shown follow the value.
    void OnValueChanged() override;
    // IDataBaseNodeObserver: the control goes on with the dice as its own.
    void OnNodeDeleted(CDataBaseNode* node) override;

    CDiceValue* Value() const { return m_value; }
    // The names of the shapes shown, in order.
    std::vector<std::string> ShownDice() const;

protected:
    void RegisterMethods(lua_State* L) override;

private:
    void Unbind();
    void ClearDice();
    // Tells the value's node (which refreshes every bound control) or, for a value of the
    // control's own, the control itself.
    void NotifyChanged();

    int ScriptAddDie(lua_State* L);
    int ScriptSetDice(lua_State* L);
    int ScriptGetDice(lua_State* L);
    int ScriptGetDatabaseNode(lua_State* L);

    bool m_dragStarted = false;
    std::vector<std::string> m_shapes;
    CDiceValue* m_value = nullptr;
    std::unique_ptr<CDataBaseValue> m_owned;
    CDataBaseNode* m_node = nullptr;
};

// Lets the control factory build "diecontrol" and "diefield".
void RegisterDieControlMakers();
