// An open window: binding, script object, controls, drawing, minimizing, sharing and closing.
#include "windows/WindowInstance.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNetRole.h"
#include "database/DataBaseNode.h"
#include "database/DataNode.h"
#include "database/NodeDeletionScope.h"
#include "database/NodeFeed.h"
#include "database/PlayerNodeAccess.h"
#include "database/ScriptElement.h"
#include "database/StringValue.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/KeyboardFocusTarget.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/XmlText.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"
#include "ruleset/Template.h"
#include "script/ScriptBudget.h"
#include "script/ScriptEvents.h"
#include "script/ScriptLoader.h"
#include "script/ScriptMethodTable.h"
#include "script/ScriptObject.h"
#include "script/ScriptState.h"
#include "windows/ControlFactory.h"
#include "windows/ControlPicture.h"
#include "windows/DesktopArea.h"
#include "windows/ScriptTables.h"
#include "windows/WindowClass.h"
#include "windows/WindowControl.h"
#include "windows/WindowSharing.h"
#include "windows/WindowStack.h"

#include <algorithm>
#include <cctype>
#include <lua.hpp>

namespace
{
// Bit of the drag's key flags that, at the start of a drag, makes OnDrag resize the window instead
// of moving it.
constexpr uint32_t kControlKeyFlag = 8;

// out always receives the overlap, even when it is empty; touching rectangles (a.right == b.left)
// give false.
bool Intersect(const RECT& a, const RECT& b, RECT& out)
{
    out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    return out.left < out.right && out.top < out.bottom;
}

const CBitmap* FindIcon(const std::string& name)
{
    // The result may be null; every caller checks it before drawing or invalidating.
    return TheAssetManager().Icons().FindObject<CBitmap>(name);
}

} // namespace

CWindowInstance::CWindowInstance(const CWindowClass* windowClass, bool panel)
    : CControlWindow(windowClass), CScriptBase(kTypeName), m_panel(panel)
{
    // A null class leaves the frame name empty and the rectangle as the base class set it.
    if (windowClass)
        m_frameName = windowClass->frameName;
    if (windowClass && windowClass->hasPlacementSize)
    {
        // Centred in the client area: a client 800 wide with a width of 300 gives left (800 - 300)
        // / 2 = 250 and right (800 + 300) / 2 = 550. The long long sums keep large extents from
        // overflowing before the division.
        RECT client = ClientRect();
        const long long w = windowClass->placementWidth, h = windowClass->placementHeight;
        rect = RECT{int((client.left + client.right - w) / 2), int((client.top + client.bottom - h) / 2),
                    int((client.left + client.right + w) / 2), int((client.top + client.bottom + h) / 2)};
    }
    if (windowClass && windowClass->hasPlacementPosition)
    {
        // The size kept here is whatever the previous step left, so a position without a placement
        // size keeps the default size.
        const int w = rect.right - rect.left, h = rect.bottom - rect.top;
        rect = RECT{windowClass->positionX, windowClass->positionY, windowClass->positionX + w,
                    windowClass->positionY + h};
    }
}

CWindowInstance::~CWindowInstance()
{
    // The observer is dropped and the scripts released before any control goes.
    Unbind();
    ReleaseScripts();
    // Controls before the mouse-target part: their release reaches into the window.
    while (!Controls().empty())
        delete Controls().back();
    // Controls a script destroyed earlier and still waiting are deleted here as well.
    DeleteDestroyedControls();
    // Last, so no mouse target list keeps a pointer to this window.
    MouseTargets().OnMouseTargetDestroyed(this);
}

void CWindowInstance::Unbind()
{
    // Stops the record's notifications; safe to call twice because m_node is cleared.
    if (m_node)
        m_node->RemoveObserver(this);
    m_node = nullptr;
}

std::string CWindowInstance::Key() const
{
    // Class name and record path joined by ':'; a window with no record gives "name:". FindWindow
    // in the sharing code looks windows up by the same pair.
    return (GetClass() ? GetClass()->name : std::string()) + ":" + m_nodePath;
}

std::string CWindowInstance::ShareName() const
{
    const CWindowClass* windowClass = GetClass();
    if (!windowClass)
        return std::string();
    // An empty shareName falls back to the class name.
    return windowClass->shareName.empty() ? windowClass->name : windowClass->shareName;
}

int CWindowInstance::Init(CDataBaseNode* node, bool hosted)
{
    // The scripts run while the window is made may delete its record (which closes the
    // window): the record's memory stays until the window is made.
    CNodeDeletionScope keep;
    if (node && node->IsDeleting())
    {
        // Its record is gone already: the window is not made.
        m_hosted = hosted;
        // m_hosted is set first so Close takes the hosted branch. No script object exists yet, so
        // the close is silent in any case.
        Close(false, true, true);
        return 0;
    }
    // The root record is never bound: the window then has no record and an empty path, as if it
    // had been given none.
    if (node && !node->IsRoot())
    {
        m_node = node;
        node->AddObserver(this);
        m_nodePath = node->GetPathString(true);
    }
    m_hosted = hosted;
    // The window's script object exists before any control is made, and the controls are only made
    // if its creation did not close the window.
    CreateScript();
    const CWindowClass* windowClass = GetClass();
    if (windowClass && windowClass->Sheetdata() && !m_closing)
        CreateControls(windowClass->Sheetdata(), m_node, windowClass->fileVersion);
    // A window closed while it was being made gets no layout and no onInit.
    if (m_closing)
        return 0;
    // Hosted windows and windows inside a hosting control are laid out by whatever holds them.
    if (!HostingControl() && !hosted)
        Layout(true, false);
    // onInit runs on each control in list order and on the window last (see RunScriptFunction).
    RunScriptFunction("onInit");
    return 0;
}

int CWindowInstance::InitWithPath(const std::string& path, CDataBaseNode* base, bool hosted)
{
    // A null base means the campaign root.
    CDataBaseNode* from = base ? base : &CampaignRoot();
    CDataBaseNode* node = from;
    if (!path.empty())
    {
        const CWindowClass* windowClass = GetClass();
        const std::string source = windowClass ? windowClass->dataSource : std::string();
        // With a non-empty dataSource, the path is looked up below that child; if either lookup
        // yields null, the window is made with no record.
        CDataBaseNode* sourceNode = source.empty() ? from : from->FindOrCreateNode(source, false, 0);
        node = sourceNode ? sourceNode->FindOrCreateNode(path, false, 0) : nullptr;
    }
    return Init(node, hosted);
}

// --- The script object ---------------------------------------------------------------------

int CreateWindowScriptInState(lua_State* L)
{
    // Runs inside the script state through BuildInState: argument 1 is the window as light
    // userdata, and the stack is cleared before anything is built.
    auto* window = static_cast<CWindowInstance*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    // The CScriptBase part of the window, not the window's own address, is what the object and
    // BindScriptObject receive, because the class has several bases.
    CScriptBase* part = window;
    NewScriptUserdata(L, CWindowInstance::kTypeName, part);
    const int object = lua_gettop(L);
    // Room for the object, the definition's tables, self, the named controls and the first
    // methods read, sparing rehashes while they arrive.
    lua_createtable(L, 0, 8);
    // Index of the environment table, used again below after the script load has pushed and popped
    // its own values.
    const int environment = lua_gettop(L);
    const CWindowClass* windowClass = window->GetClass();
    CDataNode* definition = windowClass ? windowClass->Definition() : nullptr;
    // The class script's top-level code already sees the methods, the standard names and the
    // packages (`local format = string.format`).
    const auto attach = [window, object](lua_State* state) {
        window->AttachMethods(state, lua_gettop(state), object);
    };
    if (CDataNode* script = definition ? definition->FindChild("script") : nullptr)
    {
        std::unique_ptr<CScriptSource> source = ScriptSourceFromElement(script);
        LoadScript(L, source.get(), windowClass->name.c_str(), attach);
    }
    else
        attach(L);
    // Drops whatever the load left above the environment.
    lua_settop(L, environment);
    PushInnermostScriptTable(L, environment);
    const int innermost = lua_gettop(L);
    // The definition's nodes become tables under "sheetdata" in the innermost table, set after the
    // script has run.
    if (definition)
        PushNodeTreeAsTables(definition, "sheetdata");
    lua_settop(L, innermost);
    // The environment and the methods take their names from the definition's tables, as if
    // set after them.
    YieldToMethodLookup(L, innermost);
    lua_settop(L, innermost);
    lua_pushvalue(L, object);
    // self, then each named control, is set last, so these names win over same-named fields from
    // the definition's tables.
    lua_setfield(L, innermost, "self");
    for (auto& [name, control] : window->m_namedObjects)
    {
        control->PushScriptObject();
        lua_setfield(L, innermost, name.c_str());
    }

    // The object is bound to its environment only once everything above is in place.
    BindScriptObject(L, object, environment, part);
    return 0;
}

void CWindowInstance::CreateScript()
{
    // With no script state no object is made: HasScriptObject stays false and RunScriptFunction,
    // PushWindowScript and OnScriptMenuSelection do nothing.
    lua_State* L = ScriptState();
    if (!L)
        return;
    // On failure the message is reported and the window goes on without a script object.
    if (!BuildInState(L, &CreateWindowScriptInState, this, "creating a window's script failed"))
        return;
    if (!HasScriptObject())
        return;
    // The stack is restored after the object is pushed and its events declared.
    const int top = lua_gettop(L);
    PushScriptObject();
    DeclareTypeEvents(L);
    lua_settop(L, top);
}

void CWindowInstance::DeclareEvents(lua_State* L)
{
    for (const char* name : {"onShare", "onSizeChanged", "onMove", "onViewersChanged"})
        DeclareEvent(L, name);
}

void CWindowInstance::ReleaseScripts()
{
    // The controls' tables are released before the window's own object.
    for (CWindowControl* control : Controls())
        control->ReleaseScriptTable();
    if (ScriptState() && HasScriptObject())
    {
        // The release runs outside the script budget, so a capped budget cannot cut it short.
        CScriptBudget::CUncapped uncapped;
        ReleaseScriptObject();
    }
}

void CWindowInstance::PushWindowScript()
{
    // Pushes exactly one value when there is a state (the object or nil), and nothing when there
    // is none.
    if (lua_State* L = ScriptState())
    {
        if (HasScriptObject())
            PushScriptObject();
        else
            lua_pushnil(L);
    }
}

void CWindowInstance::AddScriptReference(const std::string& name, CWindowControl* control)
{
    // An empty name or null control is ignored; a later control with the same name replaces the
    // earlier one.
    if (name.empty() || !control)
        return;
    m_namedObjects[name] = control;
}

void CWindowInstance::RunScriptFunction(const char* name)
{
    lua_State* L = ScriptState();
    if (!L)
        return;
    // A copy of the list, so controls added or destroyed by a script do not disturb the loop; the
    // window's own object comes last.
    std::vector<CScriptBase*> objects;
    objects.reserve(Controls().size() + 1);
    for (CWindowControl* control : Controls())
        objects.push_back(control);
    objects.push_back(this);
    for (CScriptBase* object : objects)
    {
        // A script may close the window or destroy controls on the way.
        if (!object->HasScriptObject())
            continue;
        const int top = lua_gettop(L);
        object->PushScriptObject();
        // Only a function field is called, with no arguments and no results kept; a failing call
        // does not stop the others.
        lua_getfield(L, -1, name);
        if (lua_isfunction(L, -1))
            ScriptProtectedCall(L, 0, 0);
        lua_settop(L, top);
    }
}

// --- Controls ------------------------------------------------------------------------------

void CWindowInstance::CreateControls(CDataNode* sheetdata, CDataBaseNode* node, int fileVersion)
{
    if (!sheetdata)
        return;
    // Only element children make controls; text and other nodes are skipped.
    for (CDataNode* child : sheetdata->Children())
    {
        // A control's script may close the window (or delete its record) while it is made.
        if (m_closing)
            return;
        if (child->IsElement())
            CreateControl(child, node, fileVersion);
    }
}

CWindowControl* CWindowInstance::CreateControl(CDataNode* definition, CDataBaseNode* node, int fileVersion)
{
    if (!definition)
        return nullptr;
    CControlFactory& factory = CControlFactory::Instance();
    // A factory tag makes the control directly; otherwise a template of that name is expanded and
    // the result made with the template's own version. A name that is neither gives null.
    if (factory.HasTag(definition->GetName()))
        return factory.Make(*this, definition, node, fileVersion);
    auto* found = TheAssetManager().Templates().FindObject<CTemplate>(definition->GetName());
    if (!found)
        return nullptr;
    // The expanded definition lives only for this call.
    std::unique_ptr<CDataNode> instantiated(found->Instantiate(definition));
    if (!instantiated)
        return nullptr;
    // Recursive, so a template may expand to another template; the chain ends at a factory tag or
    // at null.
    return CreateControl(instantiated.get(), node, found->Version());
}

CWindowControl* CWindowInstance::CreateControlFromScript(const std::string& tag, const std::string& name)
{
    // The tag is a plain element name; the name goes in escaped, so the text stays one element.
    if (tag.empty() || !std::all_of(tag.begin(), tag.end(),
                                    [](char c) { return std::isalnum((unsigned char)c) || c == '_'; }))
        return nullptr;
    // A tag "label" with the name x gives <label name="x"/>.
    std::string xml = "<" + tag + " name=\"" + qv::EscapeXmlText(name) + "\"/>";
    std::unique_ptr<CDataNode> element(ParseXmlText(xml.c_str(), "createControl", nullptr));
    if (!element)
        return nullptr;
    CWindowControl* control = CreateControl(element.get(), m_node, 2002);
    // Only this control's onInit runs, not the window's or the other controls'.
    if (control && control->HasScriptObject())
    {
        lua_State* L = ScriptState();
        const int top = lua_gettop(L);
        control->PushScriptObject();
        lua_getfield(L, -1, "onInit");
        if (lua_isfunction(L, -1))
            ScriptProtectedCall(L, 0, 0);
        lua_settop(L, top);
    }
    // The window is laid out again even when no control was made.
    Layout(false, false);
    return control;
}

void CWindowInstance::OnChildDestroyed(IMouseTarget* child)
{
    // Every name that referred to the destroyed child is dropped, so the window holds no stale
    // name.
    CControlWindow::OnChildDestroyed(child);
    for (auto it = m_namedObjects.begin(); it != m_namedObjects.end();)
        it = it->second == child ? m_namedObjects.erase(it) : std::next(it);
}

// --- Geometry and drawing ------------------------------------------------------------------

void CWindowInstance::Invalidate()
{
    // While minimized and marked changed, the glow reaches past the icon by its own size on each
    // side: an icon at 100..132 with a glow 16 wide repaints 84..148 across.
    CControlWindow::Invalidate();
    if (minimized && changed)
        if (const CBitmap* glow = FindIcon("minimized_glow"))
        {
            RECT area{rect.left - glow->GetWidth(), rect.top - glow->GetHeight(),
                      rect.right + glow->GetWidth(), rect.bottom + glow->GetHeight()};
            CDXCore::Instance().Invalidate(&area);
        }
    CDXCore::Instance().Invalidate(&rect);
}

void CWindowInstance::SetChanged()
{
    // changed is what makes Draw add the glow to the minimized icon; minimizing clears it.
    changed = true;
    Invalidate();
}

void CWindowInstance::FireOnSizeChanged()
{
    FireScriptEvent("onSizeChanged", {this});
}

void CWindowInstance::Move(int dx, int dy)
{
    // The rectangle moves even while minimized (the icon moves), but controls and onMove are only
    // told about moves of the open window.
    rect = RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
    if (minimized)
        return;
    // A copy of the list, since a control's move handling may change the controls.
    for (CWindowControl* control : std::vector<CWindowControl*>(Controls()))
        control->OnWindowMoved(dx, dy);
    // The guard keeps an onMove handler that moves the window from firing onMove again; hosted
    // windows get no onMove.
    if (!HostingControl() && !m_moveGuard)
    {
        m_moveGuard = true;
        FireScriptEvent("onMove", {this});
        m_moveGuard = false;
    }
}

void CWindowInstance::SetSize(int width, int height)
{
    // Sizes come from peers and scripts too: held so that the edges stay in range.
    width = std::clamp(width, 0, CWindowClass::kMaxExtent);
    height = std::clamp(height, 0, CWindowClass::kMaxExtent);
    // While minimized the size goes to the saved window rectangle, and shows on restore.
    RECT& target = minimized ? savedRect : rect;
    target.right = target.left + width;
    target.bottom = target.top + height;
    // onSizeChanged fires before the layout; its handler may close the window, hence the check.
    FireOnSizeChanged();
    if (m_closing)
        return;
    Layout(false, false);
    SetChanged();
}

void CWindowInstance::FitInto(const RECT& area)
{
    if (minimized || m_closing)
        return;
    const CWindowClass* windowClass = GetClass();
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // Each side shrinks to the area but not below the class's least size: width 900 in an area 800
    // wide with a minimum of 400 gives 800, while width 300 in an area 200 wide with a minimum of
    // 250 gives 250.
    const int fitWidth =
        std::max(std::min(width, int(area.right - area.left)), windowClass ? windowClass->minimumWidth : 0);
    const int fitHeight =
        std::max(std::min(height, int(area.bottom - area.top)), windowClass ? windowClass->minimumHeight : 0);
    if (fitWidth != width || fitHeight != height)
        SetSize(fitWidth, fitHeight);
    if (m_closing)
        return;
    // The right and bottom edges come in first; where the window is larger still (the class's
    // least size), its top left corner stays in sight.
    int dx = std::min(0, int(area.right - rect.right)), dy = std::min(0, int(area.bottom - rect.bottom));
    dx = std::max(dx, int(area.left - rect.left));
    dy = std::max(dy, int(area.top - rect.top));
    if (dx != 0 || dy != 0)
        Move(dx, dy);
}

POINT CWindowInstance::GetScreenPosition() const
{
    // While minimized, rect is the icon and savedRect holds the window, so the reported position
    // is the window's.
    return minimized ? POINT{savedRect.left, savedRect.top} : POINT{rect.left, rect.top};
}

void CWindowInstance::ToggleMinimize(const POINT* point)
{
    // Invalidated before and after the swap so both the old and the new area repaint.
    Invalidate();
    if (minimized)
    {
        // Restoring swaps the rectangles: the icon's place is kept in savedRect and reused at the
        // next minimize.
        RECT icon = rect;
        rect = savedRect;
        savedRect = icon;
        minimized = false;
        if (!m_panel && !HostingControl())
            WindowStack().BringToFront(this);
    }
    else
    {
        RECT previousIcon = savedRect;
        savedRect = rect;
        changed = false;
        minimized = true;
        const CBitmap* icon = GetClass() ? GetClass()->minimizeIcon : nullptr;
        // A non-zero savedRect means an earlier icon place exists, and the icon goes back there.
        const bool hadIcon =
            previousIcon.left || previousIcon.top || previousIcon.right || previousIcon.bottom;
        if (icon && hadIcon)
            rect = previousIcon;
        else if (icon)
        {
            const int w = icon->GetWidth(), h = icon->GetHeight();
            if (point)
                rect = RECT{point->x - w / 2, point->y - h / 2, point->x + w / 2, point->y + h / 2};
            else
                rect = RECT{previousIcon.left, previousIcon.top, previousIcon.left + w, previousIcon.top + h};
        }
        else
            rect = RECT{savedRect.left, savedRect.top, savedRect.left, savedRect.top};
    }
    Invalidate();
}

void CWindowInstance::Draw(CGraphics& graphics, const RECT* clip)
{
    if (m_closing)
        return;
    if (minimized)
    {
        const CBitmap* icon = GetClass() ? GetClass()->minimizeIcon : nullptr;
        if (!icon)
            return;
        // The icon takes the desktop tint; the open window's frame is drawn untinted.
        const uint32_t tint = CFrameLayers::Instance().DesktopTint();
        graphics.DrawBitmap(icon, rect.left, rect.top, tint, clip);
        if (changed)
            if (const CBitmap* glow = FindIcon("minimized_glow"))
                graphics.DrawBitmap(glow, rect.left + (icon->GetWidth() - glow->GetWidth()) / 2,
                                    rect.top + (icon->GetHeight() - glow->GetHeight()) / 2, tint, clip);
        return;
    }
    // A pending layout is done before anything is drawn.
    LayoutIfPending();
    // The frame is looked up on the first draw and kept; it is tried again on later draws while
    // the lookup still fails.
    if (!m_frame && !m_frameName.empty())
        m_frame = TheAssetManager().Frames().FindObject<CBitmapFrame>(m_frameName);
    if (m_frame)
        m_frame->Draw(graphics, rect, kUntinted, clip);
    RECT area = rect;
    // The frame is drawn before this check; controls are skipped when the window lies outside the
    // clip.
    if (clip && !Intersect(rect, *clip, area))
        return;
    // The device holds the clip too: whatever a control draws, past the clip it was given
    // or not (a list's rows, a sub-window's page, text laid out for a taller place), stays
    // inside this window and inside what holds the window.
    graphics.PushClip(area);
    // A copy of the list; hidden and closed controls are skipped, and each control gets the
    // window's clipped area as its clip.
    for (CWindowControl* control : std::vector<CWindowControl*>(Controls()))
        if (control->visible && !control->IsClosed())
            control->Draw(graphics, &area);
    graphics.PopClip();
}

// --- Sharing and closing -------------------------------------------------------------------

namespace
{
// Host: tells the players to open the window (WINCR), each once what the sequence shared with her
// is there.
void OpenOnPlayersAfterRecord(const CWindowInstance& window, CNodeFeed::CSequence& sequence, CNetUser* user)
{
    // A null user means every logged-in user.
    const std::vector<CNetUser*> users = user ? std::vector<CNetUser*>{user} : NetSender()->LoggedInUsers();
    // When nobody waits for the record, one send covers them all, with the same user argument as
    // was given.
    if (std::none_of(users.begin(), users.end(), [&sequence](CNetUser* to) { return sequence.Waits(*to); }))
    {
        SendWindowShare(window, user);
        return;
    }
    for (CNetUser* to : users)
    {
        if (!sequence.Waits(*to))
        {
            SendWindowShare(window, to);
            continue;
        }
        // The record goes at the pace she reads it: the window opens once it is there, if it is
        // still open and shared then (one handed over opens as it was handed).
        if (window.handedOver)
        {
            // The opening message is built now and sent later unchanged, if the player is still
            // connected.
            sequence.Then(*to,
                          [opening = WindowShareMessage(window), to]
                          {
                              if (INetSender* sender = NetSender(); sender && to->GetConnection())
                                  sender->Send(opening, to);
                          });
            continue;
        }
        // The class name and path are captured, not the window: by the time the record arrives the
        // window may be closed, so it is looked up again and must still be shared.
        sequence.Then(*to,
                      [className = window.GetClass() ? window.GetClass()->name : std::string(),
                       path = window.NodePath(), to]
                      {
                          CWindowInstance* now = WindowStack().FindWindow(className, path);
                          if (now && now->shared && to->GetConnection())
                              SendWindowShare(*now, to);
                      });
    }
}
} // namespace

void CWindowInstance::Share(CNetUser* user)
{
    // A player asks to share only a record it may write: the host refuses any other. Its
    // console says why nothing happens.
    if (NetIsClientRole() && m_node && !CPlayerNodeAccess::HostTakesChangeFromHere(*m_node))
    {
        CPlayerNodeAccess::NoteChangeKeptByHost(*m_node, GetClass() ? GetClass()->name.c_str() : "");
        return;
    }
    {
        // The sequence lives only within this block; shared is set and onShare fired after it
        // ends.
        CNodeFeed::CSequence sequence;
        if (m_node)
        {
            // The host shares the record with one player or with all; a client shares it with no
            // user named.
            if (NetIsHostRole())
            {
                if (user)
                    m_node->ShareWithUser(user, false);
                else
                    m_node->ShareWithAllUsers();
            }
            else if (NetIsClientRole())
                m_node->ShareWithUser(nullptr, false);
        }
        // Controls hear of the sharing before any opening message is sent.
        for (CWindowControl* control : std::vector<CWindowControl*>(Controls()))
            control->OnShared();
        if (NetIsHostRole())
            OpenOnPlayersAfterRecord(*this, sequence, user);
        else
            SendWindowShare(*this, user);
    }
    shared = true;
    FireScriptEvent("onShare");
}

void CWindowInstance::Close(bool broadcast, bool force, bool silent)
{
    // A second close while one is under way returns at once.
    if (m_closing)
        return;
    Invalidate();
    const CWindowClass* windowClass = GetClass();
    const bool playerControl = windowClass && windowClass->playerControl;
    // The host tells the players when the window is shared (and not player-controlled) or when the
    // close is for everyone; this happens before the soft-close check, so it is sent even when the
    // window only minimizes.
    if (((shared && !playerControl) || broadcast) && NetIsHostRole())
        SendWindowClosed(*this);
    // A soft-closing class minimizes instead unless the close is forced.
    if (windowClass && windowClass->softClose && !force)
    {
        if (!minimized)
            ToggleMinimize(nullptr);
        return;
    }
    // Closing from here on: a close() from onClose, or from anything it sets off, finds the
    // window closing and returns at once.
    m_closing = true;
    // An edit under way in one of the controls is committed (and shared) before anything goes.
    KeyboardFocus().ReleaseFrom(*this);
    if (!silent)
        RunScriptFunction("onClose");
    // onClose may have given the focus back to one of the controls.
    KeyboardFocus().ReleaseFrom(*this);
    for (CWindowControl* control : std::vector<CWindowControl*>(Controls()))
        control->OnWindowClosing();
    CWindowStack& stack = WindowStack();
    // The window leaves whichever holder it has: the stack for a top-level window, the desktop
    // area for a panel, or its hosting control.
    if (!m_panel && !HostingControl() && !m_hosted)
        stack.RemoveWindow(this);
    else if (m_panel)
        DesktopArea().DetachWindow(this);
    else if (CWindowControl* host = HostingControl())
    {
        // The host is told first, then the link is cut from both sides.
        host->OnChildDestroyed(this);
        SetHostingControl(nullptr);
        parent = nullptr;
    }
    Unbind();
    ReleaseScripts();
    MarkClosed();
    // Each control is marked closed and dropped from the mouse targets, so no hover or drag keeps
    // pointing at it.
    for (CWindowControl* control : Controls())
    {
        control->MarkClosed();
        MouseTargets().OnMouseTargetDestroyed(control);
    }
    MouseTargets().OnMouseTargetDestroyed(this);
    // The window is not deleted here; the stack deletes it later.
    stack.DeferDeletion(this);
}

void CWindowInstance::OnNodeDeleted(CDataBaseNode*)
{
    // The record is gone: the close is forced (no soft close) and silent (no onClose).
    Unbind();
    Close(false, true, true);
}

// --- Mouse ---------------------------------------------------------------------------------

bool CWindowInstance::GetTooltip(TooltipContent& out)
{
    const CWindowClass* windowClass = GetClass();
    // Only the minimized icon has a tooltip, and none while it is being dragged.
    if (!minimized || !windowClass || !windowClass->minimizeIcon || m_dragging)
        return false;
    if (windowClass->tooltipField.empty() && windowClass->tooltipText.empty())
        return false;
    std::string text;
    // When a field is named, a missing or non-string value gives no tooltip at all, without
    // falling back to tooltipText.
    if (!windowClass->tooltipField.empty() && m_node)
    {
        CDataBaseNode* field = m_node->FindNode(windowClass->tooltipField, true);
        auto* value = field ? field->GetValueAs<CStringValue>() : nullptr;
        if (!value || !value->GetText())
            return false;
        text = value->GetText();
    }
    else
        text = windowClass->tooltipText;
    if (text.empty())
        return false;
    out.text = text;
    out.anchor = kTooltipAtPointer;
    out.offset = POINT{0, 0};
    // The same value as CWindowControl::kTooltipDefaultAlignment.
    out.alignment = 18;
    return true;
}

IMouseTarget* CWindowInstance::HitTest(int x, int y)
{
    if (m_closing || !visible)
        return nullptr;
    // Half-open bounds: a point on the right or bottom edge is outside.
    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
        return nullptr;
    // Children are tried last to first, so the topmost one wins; they receive window-relative
    // points, and a minimized icon tests none.
    if (!minimized)
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (IMouseTarget* hit = (*it)->HitTest(x - rect.left, y - rect.top))
                return hit;
    // A panel returns null, so clicks on its empty background fall through to what lies below.
    return m_panel ? nullptr : this;
}

MouseResult CWindowInstance::OnMouseButton(uint32_t message, uint32_t, intptr_t)
{
    if (HostingControl() || m_panel)
        return 0;
    // A hosted window takes the click without coming to the front.
    if (m_hosted)
        return 1;
    WindowStack().BringToFront(this);
    // Releasing the button on the icon restores the window; a press otherwise moves the keyboard
    // focus to its fallback.
    if (message == qv::kWmLButtonUp && minimized)
        ToggleMinimize(nullptr);
    else if (message == qv::kWmLButtonDown || message == qv::kWmRButtonDown || message == qv::kWmMButtonDown)
        KeyboardFocus().FocusFallback();
    return 1;
}

void CWindowInstance::ResizeStep(int dx, int dy)
{
    const CWindowClass* windowClass = GetClass();
    const int mode = windowClass ? windowClass->resizeMode : 0;
    POINT pointer{m_dragStart.x + dx, m_dragStart.y + dy};
    if (mode == CWindowClass::kResizeBoth || mode == CWindowClass::kResizeHorizontal)
    {
        int width = rect.right - rect.left + dx;
        // The drag start moves on only while the size is within the limits. Width 300, minimum
        // 200, start x 500: the pointer at 350 gives 150, held at 200, and the start stays at 500,
        // so the pointer must come back past the point where the limit held.
        const bool within =
            !windowClass || (width >= windowClass->minimumWidth && width <= windowClass->maximumWidth);
        if (windowClass)
            width = std::clamp(width, windowClass->minimumWidth,
                               std::max(windowClass->minimumWidth, windowClass->maximumWidth));
        rect.right = rect.left + width;
        if (within)
            m_dragStart.x = pointer.x;
    }
    if (mode == CWindowClass::kResizeBoth || mode == CWindowClass::kResizeVertical)
    {
        int height = rect.bottom - rect.top + dy;
        const bool within =
            !windowClass || (height >= windowClass->minimumHeight && height <= windowClass->maximumHeight);
        if (windowClass)
            height = std::clamp(height, windowClass->minimumHeight,
                                std::max(windowClass->minimumHeight, windowClass->maximumHeight));
        rect.bottom = rect.top + height;
        if (within)
            m_dragStart.y = pointer.y;
    }
    FireOnSizeChanged();
    if (!m_closing)
        Layout(false, false);
}

MouseResult CWindowInstance::OnDrag(uint32_t message, uint32_t keys, intptr_t, intptr_t current)
{
    if (HostingControl() || m_panel)
        return 0;
    CWindowStack& stack = WindowStack();
    // While a modal window is pinned, the drag is taken and nothing moves.
    if (stack.ModalPinned())
        return 1;
    Invalidate();
    stack.BringToFront(this);
    const CWindowClass* windowClass = GetClass();
    const POINT at = UnpackPoint(current);
    if (message == qv::kWmMouseMove)
    {
        if (!m_dragging)
        {
            m_dragging = true;
            m_dragStart = at;
            // Move or resize is decided once per drag: the key flag, a dynamic class, and for
            // host-control classes not on a client.
            m_resizing = (keys & kControlKeyFlag) && windowClass && windowClass->dynamic &&
                         (!windowClass->hostControl || !NetIsClientRole());
            // The whole screen repaints when a drag begins.
            CDXCore::Instance().Invalidate(nullptr);
        }
        const int dx = at.x - m_dragStart.x, dy = at.y - m_dragStart.y;
        if (m_resizing)
            ResizeStep(dx, dy);
        else
        {
            // Moves are incremental: each step moves by the distance since the last one, then the
            // start point follows.
            Move(dx, dy);
            m_dragStart = at;
        }
        Invalidate();
        return 1;
    }
    // Any other message ends the drag. A resize gets its final layout, and the host sends the new
    // size of a shared host-control window.
    if (m_resizing)
    {
        Layout(false, false);
        if (windowClass && windowClass->hostControl && shared && NetIsHostRole())
            SendWindowSize(*this);
    }
    m_dragging = false;
    m_resizing = false;
    return 1;
}

MouseResult CWindowInstance::OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)
{
    if (CWindowControl* host = HostingControl())
        return host->OnDrop(message, keys, point, data);
    return 0;
}

void CWindowInstance::Activate()
{
    if (CWindowControl* host = HostingControl())
        host->Activate();
    else if (!m_panel)
        WindowStack().BringToFront(this);
}

bool CWindowInstance::NodeWritableHere() const
{
    return m_node && m_node->IsWritable();
}

std::unique_ptr<CRadialMenu> CWindowInstance::BuildWindowMenu()
{
    if (m_panel || m_closing)
        return nullptr;
    std::unique_ptr<CRadialMenu> menu;
    // A window inside a hosting control uses the host's menu, or an empty one with just the hub.
    if (CWindowControl* host = HostingControl())
    {
        menu = host->BuildRadialMenu();
        if (!menu)
        {
            menu = std::make_unique<CRadialMenu>();
            menu->SetHubIcon("menuhub");
        }
        return menu;
    }
    WindowStack().BringToFront(this);
    menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon("menuhub");
    const CWindowClass* windowClass = GetClass();
    const bool playerControl = windowClass && windowClass->playerControl;
    const bool host = !NetIsClientRole();
    const bool sharedForAll = shared && !playerControl;
    // On the host a window shared for all offers Close For All, and any other window Close Window;
    // a client gets Close Window only for windows not shared for all.
    if (host)
    {
        if (sharedForAll)
            menu->AddItem(0, "closeremote", kCommandCloseForAll, "Close For All", this);
        else
            menu->AddItem(0, "close", kCommandClose, "Close Window", this);
    }
    else if (!sharedForAll)
        menu->AddItem(0, "close", kCommandClose, "Close Window", this);
    if (windowClass && windowClass->minimizable && windowClass->minimizeIcon)
        menu->AddItem(1, minimized ? "restore" : "minimize", kCommandMinimize,
                      minimized ? "Restore" : "Minimize", this);
    // Sharing is offered to the host, or to a player on a player-controlled window whose record is
    // writable here; the host sees Update Shared Sheet once it is shared.
    if (windowClass && windowClass->sharable && (host || (playerControl && NodeWritableHere())))
        menu->AddItem(6, "broadcast", kCommandShare, host && shared ? "Update Shared Sheet" : "Share Sheet",
                      this);
    // Deleting needs a record that is neither static nor protected by the class, plus the host
    // with a record path or a player with write access; it goes through a confirming submenu.
    if (((host && !m_nodePath.empty()) || (playerControl && NodeWritableHere())) && m_node &&
        !m_node->IsStatic() && !(windowClass && windowClass->noDelete))
    {
        auto confirm = std::make_unique<CRadialMenu>();
        confirm->SetHubIcon("menuhub");
        confirm->SetBackSlot(6);
        confirm->AddItem(0, "delete", kCommandDelete, "Confirm Delete", this);
        menu->AddSubMenu(2, "delete", std::move(confirm), "Delete Record");
    }
    if (minimized && windowClass && windowClass->minimizeIcon)
        menu->SetFixedPosition((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    if (HasMenuItems())
        AddScriptMenuItems(*menu, menuItems);
    return menu;
}

void CWindowInstance::OnMenuCommand(int command)
{
    const CWindowClass* windowClass = GetClass();
    const bool playerControl = windowClass && windowClass->playerControl;
    switch (command)
    {
    case kCommandClose:
        // A window shared for all closes only through Close For All, unless it is
        // player-controlled.
        if (!shared || playerControl)
            Close(false, false, false);
        break;
    case kCommandShare:
        Share(nullptr);
        break;
    case kCommandDelete:
        // With no record there is nothing to delete. The host releases the record's images and
        // deletes it here; a player sends the host a request naming the record path.
        if (!m_node)
            break;
        if (!NetIsClientRole())
        {
            m_node->ReleaseImages();
            m_node->Delete();
        }
        else if (playerControl && NodeWritableHere())
        {
            CNetMessage message("DATDQ");
            message.WriteStdString(m_nodePath);
            if (INetSender* sender = NetSender())
                sender->SendToHost(message);
        }
        break;
    case kCommandCloseForAll:
        if (!NetIsClientRole())
            Close(true, false, false);
        break;
    case kCommandMinimize:
    {
        // Minimizing from the menu places the icon where the pointer is.
        POINT pointer = MouseCursor().GetPointerPosition();
        ToggleMinimize(&pointer);
        break;
    }
    default:
        break;
    }
}

void CWindowInstance::OnScriptMenuSelection(const std::vector<int>& path)
{
    lua_State* L = ScriptState();
    if (!L || !HasScriptObject())
        return;
    const int top = lua_gettop(L);
    PushScriptObject();
    lua_getfield(L, -1, "onMenuSelection");
    if (lua_isfunction(L, -1))
    {
        // Room for the function and one integer per step; slots go to the script one-based, so a
        // path {2, 0} passes 3 and 1.
        luaL_checkstack(L, int(path.size()) + 1, "menu path too deep");
        for (int slot : path)
            lua_pushinteger(L, slot + 1);
        ScriptProtectedCall(L, int(path.size()), 0);
    }
    lua_settop(L, top);
}
