// The die control: binding, drawing, the middle-click and menu clear, dragging the dice into
// the hand, dice dropped on it, and its script methods.
#include "chat/DieControl.h"

#include "chat/DieShape.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/DataBaseScriptBinding.h"
#include "database/DiceValue.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "desktop/RadialMenu.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"
#include "windows/ControlFactory.h"
#include "windows/ControlValueBinding.h"
#include "windows/ControlWindow.h"
#include "windows/WindowInstance.h"

#include <cmath>
#include <lua.hpp>

// The control registers under the type name "diecontrol", including when the factory builds it as
// "diefield".
CDieControl::CDieControl(CControlWindow* window) : CWindowControl(window, "diecontrol") {}

CDieControl::~CDieControl()
{
    // Stops watching the node before the script table goes.
    Unbind();
    ReleaseScriptTable();
}

void CDieControl::Unbind()
{
    UnwatchValueNode(m_node, *this, *this);
}

void CDieControl::OnNodeDeleted(CDataBaseNode*)
{
    // The names are copied before Unbind because the bound value belongs to the deleted node. The
    // copy fills a value the control owns, and later edits go to that value.
    const std::vector<std::string> dice = m_value->Dice();
    Unbind();
    auto own = std::make_unique<CDiceValue>(nullptr);
    for (const std::string& die : dice)
        own->AddDie(die);
    m_value = own.get();
    m_owned = std::move(own);
}

int CDieControl::ReadDefinition(CDataNode* definition, CDataBaseNode* record)
{
    // A nameless control fails only when bound to a record; without one it goes on.
    if (ReadName(definition) != 0 && record)
        return -1;
    // BindControlValue may hand ownership of a new value to m_owned. A value of any type other
    // than dice is rejected here.
    m_value = dynamic_cast<CDiceValue*>(BindControlValue(definition, name, record, NodeTypeDice, m_owned));
    if (!m_value)
        return -1;
    m_node = WatchValueNode(*m_value, *this, *this);
    ReadParameters(definition);
    // Builds the shape list and the cursor before the control joins its window, so it is drawn
    // with them.
    OnValueChanged();
    if (Window())
        Window()->AddControl(this);
    return 0;
}

void CDieControl::OnValueChanged()
{
    // Only names the ruleset has a shape for are shown, dragged out or returned by getDice; other
    // names stay in the value.
    m_shapes.clear();
    if (m_value)
        for (const std::string& die : m_value->Dice())
            if (FindDieShape(TheAssetManager().DieShapes(), die))
                m_shapes.push_back(die);
    // The grab cursor follows the value's dice, including names that are not shown.
    hoverCursor = m_value && !m_value->Dice().empty() ? kCursorGrab : kCursorArrow;
    Invalidate();
}

std::vector<std::string> CDieControl::ShownDice() const
{
    return m_shapes;
}

void CDieControl::NotifyChanged()
{
    // With no value, or when the value's own NotifyChanged returns nonzero, the control refreshes
    // itself.
    if (!m_value || m_value->NotifyChanged(false) != 0)
        OnValueChanged();
}

void CDieControl::ClearDice()
{
    if (!m_value)
        return;
    m_value->Clear();
    NotifyChanged();
}

MouseResult CDieControl::OnMouseButton(uint32_t message, uint32_t keys, intptr_t point)
{
    const MouseResult base = CWindowControl::OnMouseButton(message, keys, point);
    if (IsMouseHandled(base))
        return base;
    // The middle-button press is taken so that the release, which clears, reaches this control.
    if (message == qv::kWmMButtonDown)
        return kMouseHandled;
    if (message == qv::kWmMButtonUp)
    {
        ClearDice();
        return kMouseHandled;
    }
    return kMouseNotHandled;
}

std::unique_ptr<CRadialMenu> CDieControl::BuildRadialMenu()
{
    std::unique_ptr<CRadialMenu> menu = CWindowControl::BuildRadialMenu();
    // The clear item is added only when the base control builds a menu at all.
    if (menu)
        menu->AddItem(kClearSlot, "erase", kClearCommand, "Clear dice", this);
    return menu;
}

void CDieControl::OnMenuCommand(int command)
{
    if (command == kClearCommand)
        ClearDice();
    else
        CWindowControl::OnMenuCommand(command);
}

MouseResult CDieControl::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    const MouseResult base = CWindowControl::OnDrag(message, keys, press, current);
    if (IsMouseHandled(base))
        return base;
    // Any message other than a move ends the drag, so the next drag builds a fresh token.
    if (message != qv::kWmMouseMove)
    {
        m_dragStarted = false;
        return kMouseHandled;
    }
    // The token is built once, on the first move of a drag, not on every move.
    if (m_dragStarted)
        return kMouseHandled;
    // The drag data names the dice, which it puts into the 3D hand under the pointer; released
    // over the chat they are thrown.
    auto token = std::make_unique<CDragDropToken>();
    for (const std::string& die : m_shapes)
        token->AddDie(die.c_str());
    token->SetType("dice");
    MouseCursor().SetDragData(std::move(token));
    m_dragStarted = true;
    return kMouseHandled;
}

void CDieControl::OnCaptureReleased()
{
    m_dragStarted = false;
}

MouseResult CDieControl::OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)
{
    const MouseResult base = CWindowControl::OnDrop(message, keys, point, data);
    if (IsMouseHandled(base))
        return base;
    if (!data || !m_value)
        return kMouseNotHandled;
    // The slot is reset before the type lookup so that the dice are read from the token's first
    // slot.
    data->SetSlot(0);
    if (!data->SelectType("dice"))
        return kMouseNotHandled;
    // Every dropped name is added, including names with no shape; OnValueChanged then shows only
    // the known ones.
    for (const std::string& die : data->GetDieList())
        m_value->AddDie(die);
    NotifyChanged();
    return kMouseHandled;
}

void CDieControl::Draw(CGraphics& graphics, const RECT* clip)
{
    DrawFrames(graphics, clip);
    if (!m_value)
        return;
    // rect is relative to the window, so the window's position is added for drawing.
    const POINT origin = Window() ? Window()->Position() : POINT{0, 0};
    const int count = static_cast<int>(m_value->Dice().size());
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const CDieShape* first =
        m_shapes.empty() ? nullptr : FindDieShape(TheAssetManager().DieShapes(), m_shapes[0]);
    const CBitmap* firstIcon = first ? first->GetIcon() : nullptr;
    int iconWidth = firstIcon ? firstIcon->GetWidth() : 0,
        iconHeight = firstIcon ? firstIcon->GetHeight() : 0;
    float scale = 1.0f;
    // Icons taller than the control shrink to fit: a control 24 high with a 32x32 icon gives scale
    // 0.75 and a 24x24 cell.
    if (height < iconHeight)
    {
        scale = static_cast<float>(height) / static_cast<float>(iconHeight);
        iconHeight = static_cast<int>(std::ceil(static_cast<float>(iconHeight) * scale));
        iconWidth = static_cast<int>(std::ceil(static_cast<float>(iconWidth) * scale));
    }
    int step = iconWidth, rowWidth = iconWidth * count;
    // When the icons do not fit they overlap: width 60, 24-wide icons and count 4 give step (60 -
    // 24) / 4 = 9 and a row 51 wide.
    if (count > 0 && width < iconWidth * count)
    {
        step = (width - iconWidth) / count;
        rowWidth = iconWidth + step * (count - 1);
    }
    // A step of 0, as when no first icon is found, draws no icons.
    if (step != 0)
    {
        // The row is centred on the control: x runs from minus half the row's width around
        // centreX.
        int x = -rowWidth / 2;
        const int centreX = rect.left + width / 2 + origin.x;
        const int top = (rect.top + rect.bottom - iconHeight) / 2 + origin.y;
        for (const std::string& die : m_shapes)
        {
            const CDieShape* shape = FindDieShape(TheAssetManager().DieShapes(), die);
            if (const CBitmap* icon = shape ? shape->GetIcon() : nullptr)
                graphics.DrawBitmapScaled(icon, centreX + x, top, scale, 0xFFFFFFFF, clip);
            x += step;
        }
    }
    RECT area{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
    DrawWidgets(graphics, area, clip);
}

// Script --------------------------------------------------------------------------------

void CDieControl::RegisterMethods(lua_State* L)
{
    CWindowControl::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CDieControl::ScriptAddDie>("addDie"),
        ScriptMethod<&CDieControl::ScriptSetDice>("setDice"),
        ScriptMethod<&CDieControl::ScriptGetDice>("getDice"),
        // A reset hands back the dice and changes nothing.
        ScriptMethod<&CDieControl::ScriptGetDice>("reset"),
        ScriptMethod<&CDieControl::ScriptGetDatabaseNode>("getDatabaseNode"),
    };
    RegisterMethodList(L, methods);
}

namespace
{
// Numbers are accepted because lua_tostring turns them into strings.
bool IsDieName(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}
} // namespace

int CDieControl::ScriptAddDie(lua_State* L)
{
    if (!IsDieName(L, 1))
        return luaL_error(L, "Invalid parameter to addDie");
    m_value->AddDie(lua_tostring(L, 1));
    NotifyChanged();
    if (auto* window = dynamic_cast<CWindowInstance*>(Window()))
        window->SetChanged();
    return 0;
}

int CDieControl::ScriptSetDice(lua_State* L)
{
    if (lua_gettop(L) < 1 || !(lua_istable(L, 1) || lua_isnil(L, 1)))
        return luaL_error(L, "Invalid parameter to setDice");
    // The value is cleared first, so an error part-way through the table leaves only the dice
    // added before it.
    m_value->Clear();
    if (lua_istable(L, 1))
    {
        lua_pushnil(L);
        while (lua_next(L, 1) != 0)
        {
            if (!IsDieName(L, -1))
                return luaL_error(L, "Invalid parameter to setDice");
            // lua_tostring turns a number into a string in place: a copy keeps lua_next's key intact.
            lua_pushvalue(L, -1);
            m_value->AddDie(lua_tostring(L, -1));
            // Pops the copy and the value, leaving the key on top for the next lua_next.
            lua_pop(L, 2);
        }
    }
    NotifyChanged();
    if (auto* window = dynamic_cast<CWindowInstance*>(Window()))
        window->SetChanged();
    return 0;
}

int CDieControl::ScriptGetDice(lua_State* L)
{
    // Returns a 1-based array of the shown names, sized ahead.
    lua_createtable(L, static_cast<int>(m_shapes.size()), 0);
    int index = 1;
    for (const std::string& die : m_shapes)
    {
        lua_pushstring(L, die.c_str());
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int CDieControl::ScriptGetDatabaseNode(lua_State* L)
{
    CDataBaseScriptBinding::Instance().PushNode(L, m_node);
    return 1;
}

void RegisterDieControlMakers()
{
    // Both type names build the same control.
    CControlFactory::Instance().SetMaker("diecontrol", CControlFactory::MakerOf<CDieControl>());
    CControlFactory::Instance().SetMaker("diefield", CControlFactory::MakerOf<CDieControl>());
}
