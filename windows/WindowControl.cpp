// The window-control base: common parameters, the script table, mouse events and frames.
#include "windows/WindowControl.h"

#include "database/DataNode.h"
#include "database/ScriptElement.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "desktop/RadialMenu.h"
#include "platform/ConsoleLog.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "script/ScriptBudget.h"
#include "script/ScriptEvents.h"
#include "script/ScriptLoader.h"
#include "script/ScriptMethodTable.h"
#include "script/ScriptObject.h"
#include "script/ScriptState.h"
#include "windows/ControlWindow.h"
#include "windows/ScriptTables.h"
#include "windows/XmlValues.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <lua.hpp>
#include <strings.h>

using namespace qv::xmlvalues;

namespace
{

struct SAlignName
{
    const char* name;
    unsigned value;
};
// `ReadTooltip` matches these names case-insensitively; a name not in the table keeps the default
// alignment.
constexpr SAlignName kAlignments[] = {{"topleft", 1},     {"top", 2},         {"right", 12},
                                      {"left", 9},        {"center", 10},     {"topright", 4},
                                      {"bottomleft", 17}, {"bottomright", 20}};

// Passed as light userdata to `CreateInState`, which runs inside `BuildInState`.
struct SCreateRequest
{
    CWindowControl* control;
    CDataNode* definition;
    std::function<void(lua_State*)> fill; // methods, environment and window for the innermost table
};

// Builds the control's script userdata and a fresh environment table, and loads the definition's
// `script` child, if any. It then fills the innermost table with the definition's node tables, the
// caller's methods and window, and `self`, and finally binds the object to the environment.
int CreateInState(lua_State* L)
{
    auto* request = static_cast<SCreateRequest*>(lua_touserdata(L, 1));
    // Dropping the request pointer puts the new userdata at index 1, which the `fill` callback
    // relies on.
    lua_settop(L, 0);
    CWindowControl* control = request->control;
    CScriptBase* part = control;
    NewScriptUserdata(L, control->GetScriptTypeName().c_str(), part);
    const int object = lua_gettop(L);
    // Room for the object, the definition's tables, window, self and the first methods read.
    lua_createtable(L, 0, 6);
    const int environment = lua_gettop(L);
    CDataNode* script = request->definition ? request->definition->FindChild("script") : nullptr;
    if (script)
    {
        std::unique_ptr<CScriptSource> source = ScriptSourceFromElement(script);
        LoadScript(L, source.get(), control->name.c_str());
    }
    // Whatever `LoadScript` left on the stack is discarded, so the environment is on top again
    // before the innermost table is looked up.
    lua_settop(L, environment);
    PushInnermostScriptTable(L, environment);
    const int innermost = lua_gettop(L);
    // The node tables are pushed before `fill` runs, so the methods and `window` set by `fill`
    // take precedence over same-named definition entries.
    PushNodeTreeAsTables(request->definition, nullptr);
    lua_settop(L, innermost);
    request->fill(L);
    lua_settop(L, innermost);
    lua_pushvalue(L, object);
    // `self` is set last, so no definition table or method can replace it.
    lua_setfield(L, innermost, "self");

    BindScriptObject(L, object, environment, part);
    return 0;
}

// Takes the control's name out of its window's script table. Its methods need nothing: they
// reach the control through its script object, whose pointer the release clears.
int ReleaseInState(lua_State* L)
{
    // The argument is the control passed as light userdata by `lua_cpcall`.
    auto* control = static_cast<CWindowControl*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    if (!control->name.empty() && control->Window())
    {
        control->Window()->PushWindowScript();
        lua_pushnil(L);
        // Index 1 is the window's script table pushed just above; storing nil there drops the
        // control's entry.
        SetScriptTableField(L, 1, control->name.c_str());
    }
    return 0;
}

// The packed point's signed 16-bit halves.
POINT Unpack(intptr_t point)
{
    // Each half is sign-extended. For example, 0xFFFE0005 unpacks to x 5 and y -2.
    auto bits = static_cast<uint32_t>(point);
    return POINT{static_cast<int16_t>(bits & 0xFFFF), static_cast<int16_t>((bits >> 16) & 0xFFFF)};
}
} // namespace

CWindowControl::CWindowControl(CControlWindow* window, std::string scriptTypeName)
    : CScriptBase(std::move(scriptTypeName)), hoverCursor(kCursorArrow), m_window(window)
{
    rect = RECT{0, 0, 0, 0};
    parent = window;
}

CWindowControl::~CWindowControl()
{
    // The hover slot is cleared so the mouse target list keeps no pointer to a destroyed control.
    if (MouseTargets().Hover() == this)
        MouseTargets().SetHover(nullptr);
    if (m_window)
        m_window->OnChildDestroyed(this);
    ReleaseScriptTable();
}

void CWindowControl::DetachFromWindow()
{
    // `m_window` is cleared after detaching, so the destructor does not notify the old window
    // again.
    if (m_window)
        m_window->DetachControl(this);
    m_window = nullptr;
    parent = nullptr;
}

int CWindowControl::ReadName(CDataNode* definition)
{
    // The result is -1 without a definition or a `name` attribute; a longer name is cut to
    // `kMaxName` characters.
    const char* value = definition ? definition->GetAttribute("name") : nullptr;
    if (!value)
        return -1;
    name = Cut(value, kMaxName);
    return 0;
}

int CWindowControl::ReadParameters(CDataNode* definition)
{
    if (!definition)
        return 1;
    placement.Read(definition);
    ReadFrames(definition);
    // Only `type` children with text become drop types. Other children are ignored, and repeated
    // types are all kept.
    if (CDataNode* types = definition->FindChild("droptypes"))
        for (CDataNode* type : types->Children())
            if (std::strcmp(type->GetName(), "type") == 0 && type->GetText())
                dropTypes.emplace_back(type->GetText());
    if (CDataNode* tab = definition->FindChild("tabtarget"))
    {
        tabNext = Cut(tab->GetChildTextOrAttribute("next"), kMaxName);
        tabPrevious = Cut(tab->GetChildTextOrAttribute("prev"), kMaxName);
    }
    ReadTooltip(definition->FindChild("tooltip"));
    // `invisible` and `disabled` only ever clear visibility or set disabled; without them the
    // current values stay.
    if (definition->FindChild("invisible"))
        visible = 0;
    if (definition->FindChild("disabled"))
        disabled = 1;
    // The script table is built last because `CreateScriptTable` registers the control under its
    // `name` in the window's script table.
    CreateScriptTable(definition);
    return 1;
}

void CWindowControl::ReadFrames(CDataNode* definition)
{
    baseFrame.Read(definition->FindChild("frame"), false);
    if (CDataNode* states = definition->FindChild("stateframe"))
    {
        hoverFrame.Read(states->FindChild("hover"), true);
        dropHighlightFrame.Read(states->FindChild("drophilight"), true);
        dropHoverFrame.Read(states->FindChild("drophover"), true);
    }
}

void CWindowControl::ReadTooltip(CDataNode* tooltip)
{
    if (!tooltip)
        return;
    if (const char* text = tooltip->GetChildTextOrAttribute("text"))
        tooltipText = Cut(text, kMaxTooltipText);
    if (CDataNode* position = tooltip->FindChild("position"))
    {
        const char* x = position->GetChildText("x");
        const char* y = position->GetChildText("y");
        // Two forms are accepted: `x` and `y` children, or text such as "12,-4", which gives
        // (12,-4). Because both values start at 0, text "12" gives (12,0).
        if (x || y)
            tooltipOffset = POINT{ClampCoordinate(ReadInt(x)), ClampCoordinate(ReadInt(y))};
        else if (const char* text = position->GetText())
        {
            long long px = 0, py = 0;
            std::sscanf(text, "%lld,%lld", &px, &py);
            tooltipOffset = POINT{ClampCoordinate(px), ClampCoordinate(py)};
        }
    }
    // The anchor is reset on every read. Only "control" and "desktop", in any case, change it from
    // the pointer.
    tooltipAnchor = kTooltipAtPointer;
    if (const char* anchor = tooltip->GetChildTextOrAttribute("anchor"))
    {
        if (strcasecmp(anchor, "control") == 0)
            tooltipAnchor = kTooltipAtTarget;
        else if (strcasecmp(anchor, "desktop") == 0)
            tooltipAnchor = kTooltipOnDesktop;
    }
    tooltipAlignment = kTooltipDefaultAlignment;
    if (const char* align = tooltip->GetChildTextOrAttribute("align"))
        for (const SAlignName& entry : kAlignments)
            if (strcasecmp(align, entry.name) == 0)
                tooltipAlignment = entry.value;
}

void CWindowControl::CreateScriptTable(CDataNode* definition)
{
    lua_State* L = ScriptState();
    if (!L)
        return;
    // `fill` runs with the innermost table on top and attaches the methods, then the window's
    // script table (nil when detached) as `window`.
    SCreateRequest request{this, definition,
                           [this](lua_State* state)
                           {
                               const int table = lua_gettop(state);
                               // The script object is the first value of the creating call. The
                               // environment and the methods take their names from the
                               // definition's tables, as if set after them.
                               AttachMethods(state, table, 1);
                               YieldToMethodLookup(state, table);
                               lua_settop(state, table);
                               if (m_window)
                                   m_window->PushWindowScript();
                               else
                                   lua_pushnil(state);
                               lua_setfield(state, table, "window");
                           }};
    // A failed build or a build that made no script object leaves the control without a table. It
    // is then neither registered in the window nor given type events.
    if (!BuildInState(L, &CreateInState, &request, "creating a control's script failed"))
        return;
    if (!HasScriptObject())
        return;
    const int top = lua_gettop(L);
    PushScriptObject();
    const int object = lua_gettop(L);
    if (!name.empty() && m_window)
    {
        m_window->PushWindowScript();
        lua_pushvalue(L, object);
        // `object + 1` is the window's script table pushed just before; the control's object is
        // stored there under its name.
        SetScriptTableField(L, object + 1, name.c_str());
    }
    lua_settop(L, object);
    // The stack is cut back to the object before declaring events, presumably so that
    // `DeclareTypeEvents` finds the object on top.
    DeclareTypeEvents(L);
    lua_settop(L, top);
}

void CWindowControl::ReleaseScriptTable()
{
    lua_State* L = ScriptState();
    if (!L || !HasScriptObject())
        return;
    {
        // The release runs under a `CScriptBudget::CUncapped` for the whole call. An error message
        // from a failed call is popped, and `ReleaseScriptObject` runs in either case.
        CScriptBudget::CUncapped uncapped;
        if (lua_cpcall(L, &ReleaseInState, this) != 0)
            lua_pop(L, 1);
    }
    // Handlers on the control and those its scripts set elsewhere, the userdata, the registry.
    ReleaseScriptObject();
}

bool CWindowControl::GetTooltip(TooltipContent& out)
{
    // An empty text means the control has no tooltip.
    if (tooltipText.empty())
        return false;
    out.text = tooltipText;
    out.anchor = tooltipAnchor;
    out.offset = tooltipOffset;
    out.alignment = tooltipAlignment;
    return true;
}

IMouseTarget* CWindowControl::HitTest(int x, int y)
{
    // A hidden control is never hit, whatever the base test would say.
    if (!visible)
        return nullptr;
    return IMouseTarget::HitTest(x, y);
}

POINT CWindowControl::GetScreenPosition() const
{
    POINT origin = m_window ? m_window->Position() : POINT{};
    return POINT{rect.left + origin.x, rect.top + origin.y};
}

POINT CWindowControl::ControlPoint(intptr_t point) const
{
    // The packed point minus the control's position. With the point at (250,130), the window at
    // (200,100) and rect.left/top at (10,20), the result is (40,10).
    POINT at = Unpack(point);
    POINT screen = GetScreenPosition();
    return POINT{at.x - screen.x, at.y - screen.y};
}

void CWindowControl::Invalidate()
{
    if (m_window)
        m_window->Invalidate();
}

// The outcome of calling a script function of the control.
enum class ECall
{
    // No script state, no script object, or no function under the name.
    Missing,
    // The protected call raised an error.
    Failed,
    Nil,
    True,
    False,
};

namespace
{
// Calls the function of the control's script object under the name with the arguments the
// pusher pushes (it returns their number).
ECall CallControlFunction(CScriptBase& control, const char* function,
                          const std::function<int(lua_State*)>& push)
{
    lua_State* L = ScriptState();
    if (!L || !control.HasScriptObject())
        return ECall::Missing;
    const int top = lua_gettop(L);
    // The call takes the script object from the control itself; `CallControlFunction` then looks
    // up the named field on it.
    control.PushScriptObject();
    lua_getfield(L, -1, function);
    if (!lua_isfunction(L, -1))
    {
        lua_settop(L, top);
        return ECall::Missing;
    }
    // The object is removed, so the function receives only the pushed arguments and no implicit
    // self.
    lua_remove(L, -2);
    int count = push ? push(L) : 0;
    if (ScriptProtectedCall(L, count, 1) != 0)
    {
        lua_settop(L, top);
        return ECall::Failed;
    }
    // Lua truthiness decides: any non-nil value other than false, such as 0 or a string, counts as
    // `True`.
    ECall result = lua_isnil(L, -1) ? ECall::Nil : lua_toboolean(L, -1) ? ECall::True : ECall::False;
    lua_settop(L, top);
    return result;
}

std::function<int(lua_State*)> Numbers(std::initializer_list<int> values)
{
    // The values are copied because an initializer list's backing array ends with the full
    // expression, before the pusher runs.
    std::vector<int> copy(values);
    return [copy](lua_State* L)
    {
        for (int value : copy)
            lua_pushinteger(L, value);
        return int(copy.size());
    };
}

MouseResult Truth(ECall call)
{
    // Only a true result marks the event handled; callers test `Answered` first.
    return call == ECall::True ? kMouseHandled : kMouseNotHandled;
}

bool Answered(ECall call)
{
    // A nil result counts as no answer, the same as a missing or failed function.
    return call == ECall::True || call == ECall::False;
}
} // namespace

void CWindowControl::FocusTabTarget(bool forward)
{
    const std::string& target = forward ? tabNext : tabPrevious;
    if (target.empty() || !m_window)
        return;
    // The tab target is looked up by name in the control's own window only; an unknown name does
    // nothing.
    if (CWindowControl* control = m_window->FindControl(target))
        control->TakeFocus();
}

int CWindowControl::CallScriptFunction(const char* function, const std::function<int(lua_State*)>& push)
{
    ECall call = CallControlFunction(*this, function, push);
    // The result is -1 for a missing or failed function, 1 for a true result, and 0 for false or
    // nil.
    if (call == ECall::Missing || call == ECall::Failed)
        return -1;
    return call == ECall::True ? 1 : 0;
}

MouseResult CWindowControl::OnMouseButton(uint32_t message, uint32_t, intptr_t point)
{
    // Without a script object, and for every right-button press, the control offers no handler.
    if (!HasScriptObject() || message == qv::kWmRButtonDown)
        return kMouseNoHandler;
    POINT at = ControlPoint(point);
    ECall call;
    if (message == qv::kWmLButtonDown)
    {
        const uint64_t now = qv::InputState().MessageTimeMs();
        // A second left press within `kDoubleClickMs` of the last one tries `onDoubleClick` first.
        // If that function is missing or returns nil, the press falls through to `onClickDown`; if
        // it fails, no handler is reported.
        if (lastClickTime != 0 && now - lastClickTime <= kDoubleClickMs)
        {
            // The stored time is reset so that a third quick press does not count as another
            // double click.
            lastClickTime = 0;
            ECall twice = CallControlFunction(*this, "onDoubleClick", Numbers({at.x, at.y}));
            if (Answered(twice))
            {
                Invalidate();
                return Truth(twice);
            }
            if (twice == ECall::Failed)
                return kMouseNoHandler;
        }
        // 0 means "no previous click", so a message time of 0 is stored as 1.
        lastClickTime = now ? now : 1;
        call = CallControlFunction(*this, "onClickDown", Numbers({1, at.x, at.y}));
    }
    else if (message == qv::kWmMButtonDown)
        call = CallControlFunction(*this, "onClickDown", Numbers({2, at.x, at.y}));
    else
    {
        // Any message other than a left or middle release is reported as button 3.
        int button = message == qv::kWmLButtonUp ? 1 : message == qv::kWmMButtonUp ? 2 : 3;
        call = CallControlFunction(*this, "onClickRelease", Numbers({button, at.x, at.y}));
    }
    if (!Answered(call))
        return kMouseNoHandler;
    Invalidate();
    return Truth(call);
}

MouseResult CWindowControl::OnMouseWheel(int notches, intptr_t)
{
    ECall call = CallControlFunction(*this, "onWheel", Numbers({notches}));
    return Answered(call) ? Truth(call) : kMouseNoHandler;
}

MouseResult CWindowControl::OnDrag(uint32_t message, uint32_t keys, intptr_t, intptr_t current)
{
    // Any message other than a move ends the drag. `onDragEnd` gets the cursor's drag token or
    // nil, and its result is ignored.
    if (message != qv::kWmMouseMove)
    {
        CDragDropToken* data = MouseCursor().GetDragData();
        CallControlFunction(*this, "onDragEnd",
                            [data](lua_State* L)
                            {
                                if (data)
                                    data->PushScriptObject();
                                else
                                    lua_pushnil(L);
                                return 1;
                            });
        return kMouseNoHandler;
    }
    POINT at = ControlPoint(current);
    // A fresh token is offered to `onDrag`. It becomes the cursor's drag data only if the script
    // answered, gave it a type other than "none", and left the control open; otherwise it is
    // destroyed on return.
    auto data = std::make_unique<CDragDropToken>();
    CDragDropToken* raw = data.get();
    // Any drag without the left button held is reported as button 2.
    int button = (keys & qv::kMkLButton) ? 1 : 2;
    ECall call = CallControlFunction(*this, "onDrag",
                                     [&](lua_State* L)
                                     {
                                         lua_pushinteger(L, button);
                                         lua_pushinteger(L, at.x);
                                         lua_pushinteger(L, at.y);
                                         raw->PushScriptObject();
                                         return 4;
                                     });
    if (!Answered(call))
        return kMouseNoHandler;
    // A control its own onDrag closed starts no drag.
    if (raw->GetType() != "none" && !IsClosed())
        MouseCursor().SetDragData(std::move(data));
    Invalidate();
    return Truth(call);
}

MouseResult CWindowControl::OnDrop(uint32_t, uint32_t, intptr_t point, CDragDropToken* data)
{
    // A drop without data, or with type "none", is not offered to the script.
    if (!data || data->GetType() == "none")
        return kMouseNoHandler;
    POINT at = ControlPoint(point);
    ECall call = CallControlFunction(*this, "onDrop",
                                     [&](lua_State* L)
                                     {
                                         lua_pushinteger(L, at.x);
                                         lua_pushinteger(L, at.y);
                                         data->PushScriptObject();
                                         return 3;
                                     });
    return Answered(call) ? Truth(call) : kMouseNoHandler;
}

void CWindowControl::OnMenuCommand(int command)
{
    if (m_window)
        m_window->OnMenuCommand(command);
}

void CWindowControl::OnScriptMenuSelection(const std::vector<int>& path)
{
    CallControlFunction(*this, "onMenuSelection",
                        [&path](lua_State* L)
                        {
                            // Slots are passed 1-based, so path {0,2} calls
                            // `onMenuSelection(1,3)`; the check reserves stack room for deep
                            // paths.
                            luaL_checkstack(L, int(path.size()) + 1, "menu path too deep");
                            for (int slot : path)
                                lua_pushinteger(L, slot + 1);
                            return int(path.size());
                        });
}

std::unique_ptr<CRadialMenu> CWindowControl::BuildRadialMenu()
{
    // The window's menu is extended with the control's items. Without a window, or when the window
    // gives no menu, a new menu with the "menuhub" hub icon is used.
    std::unique_ptr<CRadialMenu> menu = m_window ? m_window->BuildWindowMenu() : nullptr;
    if (menu)
    {
        if (HasMenuItems())
            AddScriptMenuItems(*menu, menuItems);
        return menu;
    }
    menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon("menuhub");
    if (HasMenuItems())
        AddScriptMenuItems(*menu, menuItems);
    return menu;
}

void CWindowControl::OnHover(bool entering)
{
    CallControlFunction(*this, "onHover",
                        [entering](lua_State* L)
                        {
                            lua_pushboolean(L, entering);
                            return 1;
                        });
    // The cursor changes whether or not `onHover` exists or succeeds.
    MouseCursor().SetCursor(entering ? hoverCursor : kCursorArrow);
    Invalidate();
}

void CWindowControl::OnHoverMove(intptr_t point)
{
    POINT at = ControlPoint(point);
    // Unlike `OnHover`, the cursor and redraw follow only when `onHoverUpdate` exists, even if the
    // call fails.
    if (CallControlFunction(*this, "onHoverUpdate", Numbers({at.x, at.y})) == ECall::Missing)
        return;
    MouseCursor().SetCursor(hoverCursor);
    Invalidate();
}

bool CWindowControl::AcceptsDragData() const
{
    CDragDropToken* data = MouseCursor().GetDragData();
    if (!data)
        return false;
    // An empty `dropTypes` list never accepts; any one matching type is enough.
    for (const std::string& type : dropTypes)
        if (data->HasType(type))
            return true;
    return false;
}

void CWindowControl::DrawFrames(CGraphics& graphics, const RECT* clip)
{
    POINT origin = m_window ? m_window->Position() : POINT{};
    RECT onScreen{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
    POINT pointer = MouseCursor().GetPointerPosition();
    bool over = pointer.x >= onScreen.left && pointer.x < onScreen.right && pointer.y >= onScreen.top &&
                pointer.y < onScreen.bottom;
    bool drag = AcceptsDragData();
    SControlFrame* state = nullptr;
    // The priority is drop-hover, then hover, then drop-highlight, and a state frame with an empty
    // name is skipped. For example, hovering with accepted drag data but no drop-hover frame uses
    // the hover frame.
    if (over && drag && !dropHoverFrame.name.empty())
        state = &dropHoverFrame;
    else if (over && !hoverFrame.name.empty())
        state = &hoverFrame;
    else if (drag && !dropHighlightFrame.name.empty())
        state = &dropHighlightFrame;
    // The base frame is drawn unless the chosen state frame says `noBaseFrame`; the state frame is
    // drawn over it.
    if (!(state && state->noBaseFrame))
        baseFrame.Draw(graphics, onScreen, clip);
    if (state)
        state->Draw(graphics, onScreen, clip);
}
