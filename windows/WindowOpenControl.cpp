// The window open control: the link's target, opening it, dragging and dropping shortcuts.
#include "windows/WindowOpenControl.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseScriptBinding.h"
#include "database/DataNode.h"
#include "database/StringValue.h"
#include "database/WindowReferenceValue.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"
#include "windows/ControlPicture.h"
#include "windows/ControlValueBinding.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"
#include "windows/XmlValues.h"

#include <algorithm>
#include <cctype>
#include <lua.hpp>
#include <strings.h>

namespace
{
// An empty name yields null without asking the asset manager.
CWindowClass* FindWindowClass(const std::string& name)
{
    return name.empty() ? nullptr : TheAssetManager().WindowClasses().FindObject<CWindowClass>(name);
}
} // namespace

CWindowOpenControl::CWindowOpenControl(CControlWindow* window) : CWindowControl(window)
{
    kind = kKind;
}

CWindowOpenControl::~CWindowOpenControl()
{
    // The observer is removed only while a node is still held; OnNodeDeleted has already detached
    // and cleared it.
    if (m_node)
        m_node->RemoveObserver(this);
    ReleaseScriptTable();
}

void CWindowOpenControl::OnNodeDeleted(CDataBaseNode*)
{
    // The class and record name are copied into a value the control owns before detaching, since
    // the current value belongs to the node going away; m_value is set from get() before the move,
    // which keeps the same object.
    auto own = std::make_unique<CWindowReferenceValue>(nullptr);
    own->Set(m_value->GetClass(), m_value->GetRecordName());
    m_node->RemoveObserver(this);
    m_node = nullptr;
    m_value = own.get();
    m_owned = std::move(own);
    // From now on the stored record name is the target, so GetTarget no longer falls back to the
    // window's record and the middle-click clear no longer applies.
    fixedRecord = true;
    Invalidate();
}

int CWindowOpenControl::ReadDefinition(CDataNode* definition, CDataBaseNode* record)
{
    // A name is required only when the control sits under a record.
    if (ReadName(definition) != 0 && record)
        return -1;
    // The bound value must be a window reference; any other kind fails the definition.
    m_value = dynamic_cast<CWindowReferenceValue*>(BindControlValue(definition, name, record, 8, m_owned));
    if (!m_value)
        return -1;
    // The node is observed so that its deletion switches the control to an owned copy of the link.
    if ((m_node = m_value->GetNode()))
        m_node->AddObserver(this);
    CWindowControl::ReadParameters(definition);
    if (definition)
    {
        if (CDataNode* icon = definition->FindChild("icon"))
        {
            normalIcon = qv::xmlvalues::Cut(icon->GetChildTextOrAttribute("normal"), kMaxName);
            emptyIcon = qv::xmlvalues::Cut(icon->GetChildTextOrAttribute("empty"), kMaxName);
            pressedIcon = qv::xmlvalues::Cut(icon->GetChildTextOrAttribute("pressed"), kMaxName);
        }
        if (CDataNode* description = definition->FindChild("description"))
        {
            if (const char* text = description->GetChildTextOrAttribute("text"))
                descriptionText = text;
            descriptionField = qv::xmlvalues::Cut(description->GetChildTextOrAttribute("field"), kMaxField);
        }
        if (CDataNode* windowClass = definition->FindChild("class"))
        {
            // The class element sets class and record name together; without a recordname element
            // the name is empty and fixedRecord stays false, so the target follows the window's
            // own record.
            const char* className = windowClass->GetTextOrAttribute("name");
            std::string recordName;
            if (CDataNode* fixed = definition->FindChild("recordname"))
            {
                fixedRecord = true;
                const char* text = fixed->GetTextOrAttribute("name");
                recordName = text ? text : "";
            }
            m_value->Set(className ? className : "", recordName);
        }
        noDrag = definition->FindChild("nodrag") != nullptr;
        allowDrop = definition->FindChild("allowdrop") != nullptr;
        closeToggle = definition->FindChild("closetoggle") != nullptr;
        if (CDataNode* shortcut = definition->FindChild("shortcut"))
        {
            // Only the first character is kept, uppercased: "k" becomes 'K'.
            if (const char* key = shortcut->GetChildTextOrAttribute("key"); key && *key)
                shortcutKey = std::toupper(static_cast<unsigned char>(*key));
            // Matching is case-insensitive; any other word gives 0.
            if (const char* modifier = shortcut->GetChildTextOrAttribute("modifier"))
                shortcutModifier = strcasecmp(modifier, "control") == 0 ? 2
                                   : strcasecmp(modifier, "alt") == 0   ? 1
                                   : strcasecmp(modifier, "shift") == 0 ? 4
                                                                        : 0;
        }
    }
    // The control joins its window only after the whole definition has been read.
    if (Window())
        Window()->AddControl(this);
    return 0;
}

bool CWindowOpenControl::Writable() const
{
    // A value with no node is held by the control itself and counts as writable.
    CDataBaseNode* node = m_value ? m_value->GetNode() : nullptr;
    return !node || node->IsWritable();
}

bool CWindowOpenControl::IsEmptyBoundLink() const
{
    return m_value && m_value->GetNode() && !fixedRecord && m_value->IsEmpty();
}

// Target --------------------------------------------------------------------------------

CWindowOpenControl::STarget CWindowOpenControl::GetTarget() const
{
    STarget target;
    CDataBaseNode* node = m_value->GetNode();
    // An unbound, unfixed link targets the record of the window that holds the control, by node
    // and by full path.
    if (!node && !fixedRecord)
    {
        auto* window = dynamic_cast<CWindowInstance*>(Window());
        if (window && window->Node())
        {
            target.record = window->Node();
            target.path = target.record->GetPathString(true);
        }
        return target;
    }
    target.path = m_value->GetRecordName();
    // A name not starting with '.' is returned as an absolute path with no record.
    if (target.path.empty() || target.path[0] != '.' || !node)
        return target;
    // A relative name is resolved from the node that holds the link; a missing record gives
    // no target.
    target.record = node->FindNode(target.path, true);
    target.path = target.record ? target.record->GetPathString(true) : std::string();
    return target;
}

void CWindowOpenControl::OpenTarget()
{
    const STarget target = GetTarget();
    const std::string& windowClass = m_value->GetClass();
    CWindowStack& stack = WindowStack();
    // An unregistered class is never opened, though a window of it that is already open can still
    // be raised.
    const bool registered = FindWindowClass(windowClass) != nullptr;
    // A target with a record but no path is looked up by node rather than by path.
    if (target.path.empty() && target.record)
    {
        if (CWindowInstance* open = stack.FindWindowByNode(windowClass, target.record))
        {
            if (open->minimized)
                open->ToggleMinimize(nullptr);
            stack.BringToFront(open);
        }
        else if (registered)
        {
            stack.OpenWindow(windowClass, "", target.record, false);
            CDXCore::Instance().Invalidate(nullptr);
        }
        return;
    }
    if (CWindowInstance* open = stack.FindWindow(windowClass, target.path))
    {
        if (closeToggle)
        {
            CWindowInstance* top = nullptr;
            // The topmost shown window is the last one in the stack's list that is not minimized.
            for (auto it = stack.Windows().rbegin(); it != stack.Windows().rend() && !top; ++it)
                if (!(*it)->minimized)
                    top = *it;
            // With close toggle, clicking the topmost shown window minimizes it and clicking a
            // minimized one restores it; a shown window behind others is only brought to the
            // front.
            if (open->minimized || open == top)
                open->ToggleMinimize(nullptr);
        }
        else if (open->minimized)
            open->ToggleMinimize(nullptr);
        stack.BringToFront(open);
    }
    else if (registered)
    {
        stack.OpenWindow(windowClass, target.path, nullptr, false);
        CDXCore::Instance().Invalidate(nullptr);
    }
}

CDataBaseNode* CWindowOpenControl::GetTargetDatabaseNode() const
{
    const STarget target = GetTarget();
    if (target.path.empty())
        return nullptr;
    // The path is searched under the class's data source when it has one, else under the campaign
    // root; a data source that does not resolve gives no node.
    CDataBaseNode* base = &CampaignRoot();
    if (CWindowClass* windowClass = FindWindowClass(m_value->GetClass()))
        if (!windowClass->dataSource.empty())
            base = CampaignRoot().FindNode(windowClass->dataSource, false);
    if (!base)
        return nullptr;
    CDataBaseNode* record = base->FindNode(target.path, false);
    // A path that resolves to the campaign root itself does not count as a record.
    return record == &CampaignRoot() ? nullptr : record;
}

// Mouse ---------------------------------------------------------------------------------

MouseResult CWindowOpenControl::OnMouseButton(uint32_t message, uint32_t keys, intptr_t point)
{
    // The base control's handler has the first say; the link acts only when it has none.
    MouseResult base = CWindowControl::OnMouseButton(message, keys, point);
    if (base != kMouseNoHandler)
        return base;
    // Left and middle presses only mark the button pressed; the action comes on release.
    if (message == qv::kWmLButtonDown || message == qv::kWmMButtonDown)
    {
        pressed = true;
        Invalidate();
        return kMouseHandled;
    }
    pressed = false;
    if (message == qv::kWmLButtonUp)
        OpenTarget();
    else if (message == qv::kWmMButtonUp && m_value->GetNode() && !fixedRecord && Writable())
        m_value->Set("", "");
    if (message == qv::kWmLButtonUp || message == qv::kWmMButtonUp)
        Invalidate();
    return kMouseHandled;
}

void CWindowOpenControl::StartDrag()
{
    const STarget target = GetTarget();
    auto token = std::make_unique<CDragDropToken>();
    // The token carries class and path; a node is attached only when the path resolves from the
    // campaign root.
    token->SetType("shortcut");
    token->SetIcon(normalIcon.c_str());
    token->SetShortcutData(m_value->GetClass(), target.path);
    if (!target.path.empty())
        if (CDataBaseNode* record = CampaignRoot().FindNode(target.path, false))
            token->SetDatabaseNode(record);
    auto* window = dynamic_cast<CWindowInstance*>(Window());
    CDataBaseNode* windowRecord = window ? window->Node() : nullptr;
    CDataBaseNode* field =
        windowRecord && !descriptionField.empty() ? windowRecord->GetChild(descriptionField) : nullptr;
    // The description prefers the named string field of the window's record over the definition's
    // fixed text.
    if (auto* text = field ? field->GetValueAs<CStringValue>() : nullptr)
        token->SetDescription(text->Text().c_str());
    else if (descriptionText)
        token->SetDescription(descriptionText->c_str());
    MouseCursor().SetDragData(std::move(token));
}

MouseResult CWindowOpenControl::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    MouseResult base = CWindowControl::OnDrag(message, keys, press, current);
    // The base result wins only for mouse moves; on a release the control still runs its own
    // handling.
    if (base != kMouseNoHandler && message == qv::kWmMouseMove)
        return base;
    // An empty bound link swallows the drag: it neither opens nor starts a drag.
    if (IsEmptyBoundLink())
        return kMouseHandled;
    const bool inside = PointInControl(*this, current);
    if (!inside && pressed)
    {
        pressed = false;
        Invalidate();
    }
    if (message != qv::kWmMouseMove)
    {
        // A release inside the control opens the target unless its window is minimized.
        if (inside && Window() && !Window()->minimized)
            OpenTarget();
        pressed = false;
        Invalidate();
    }
    else if ((keys & qv::kMkLButton) && !noDrag)
        StartDrag();
    return kMouseHandled;
}

MouseResult CWindowOpenControl::OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)
{
    MouseResult base = CWindowControl::OnDrop(message, keys, point, data);
    if (base != kMouseNoHandler)
        return base;
    // Declining with kMouseNotHandled leaves the drop to other handlers.
    if (!allowDrop || !data || !data->SelectType("shortcut") || !Writable())
        return kMouseNotHandled;
    const auto* shortcut = data->GetShortcutData();
    if (!shortcut)
        return kMouseNotHandled;
    m_value->Set(shortcut->first, shortcut->second);
    Invalidate();
    return kMouseHandled;
}

void CWindowOpenControl::OnCaptureReleased()
{
    // Losing the capture mid-press would otherwise leave the pressed picture showing.
    pressed = false;
    Invalidate();
}

void CWindowOpenControl::OnHover(bool entering)
{
    CWindowControl::OnHover(entering);
    // The grab cursor is shown only where a drag could start.
    if (noDrag || IsEmptyBoundLink())
        return;
    MouseCursor().SetCursor(entering ? kCursorGrab : kCursorArrow);
}

// Drawing -------------------------------------------------------------------------------

void CWindowOpenControl::Draw(CGraphics& graphics, const RECT* clip)
{
    DrawFrames(graphics, clip);
    // Each bitmap is looked up lazily and retried on every draw while still null; setIcons clears
    // the cache to force a reload.
    if (!m_normal)
        m_normal = FindRulesetIcon(normalIcon);
    if (!m_empty)
        m_empty = FindRulesetIcon(emptyIcon);
    if (!m_pressed)
        m_pressed = FindRulesetIcon(pressedIcon);
    // Nothing is drawn without a normal icon, or for an empty value when there is no empty icon.
    if ((!m_empty && m_value->IsEmpty()) || !m_normal)
        return;
    CBitmap* picture = m_normal;
    if (pressed && m_pressed)
        picture = m_pressed;
    // The empty icon takes priority over the pressed one, which takes priority over the normal
    // one.
    if (IsEmptyBoundLink() && m_empty)
        picture = m_empty;
    const int W = rect.right - rect.left, H = rect.bottom - rect.top;
    const int w = picture->GetWidth(), h = picture->GetHeight();
    POINT origin = Window() ? Window()->Position() : POINT{0, 0};
    const int left = origin.x + rect.left, top = origin.y + rect.top;
    // A 20 by 20 picture in a 32 by 24 control is drawn unscaled at offsets 6 and 2.
    if (w <= W && h <= H)
    {
        graphics.DrawBitmap(picture, left + (W - w) / 2, top + (H - h) / 2, 0xFFFFFFFF, clip);
        return;
    }
    // Too large: shrunk uniformly to fit, centred.
    const float scale = std::min(float(W) / float(w), float(H) / float(h));
    // A 64 by 32 picture in 32 by 24 gets scale 0.5, drawing 32 by 16 at offsets 0 and 4.
    const int x = left + int(float(W) - float(w) * scale) / 2, y = top + int(float(H) - float(h) * scale) / 2;
    graphics.DrawBitmapScaled(picture, x, y, scale, 0xFFFFFFFF, clip);
}

// Script --------------------------------------------------------------------------------

void CWindowOpenControl::RegisterMethods(lua_State* L)
{
    CWindowControl::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CWindowOpenControl::ScriptGetValue>("getValue"),
        ScriptMethod<&CWindowOpenControl::ScriptSetValue>("setValue"),
        ScriptMethod<&CWindowOpenControl::ScriptGetTargetDatabaseNode>("getTargetDatabaseNode"),
        ScriptMethod<&CWindowOpenControl::ScriptSetIcons>("setIcons"),
        ScriptMethod<&CWindowOpenControl::ScriptActivate>("activate"),
        ScriptMethod<&CWindowOpenControl::ScriptGetDatabaseNode>("getDatabaseNode"),
    };
    RegisterMethodList(L, methods);
}

int CWindowOpenControl::ScriptGetValue(lua_State* L)
{
    lua_pushstring(L, m_value->GetClass().c_str());
    // The path comes from GetTarget, so a relative name is returned resolved, and an unbound link
    // returns its window's record path.
    lua_pushstring(L, GetTarget().path.c_str());
    return 2;
}

int CWindowOpenControl::ScriptSetValue(lua_State* L)
{
    // A nil class becomes empty; a record argument that is not a string or number becomes empty
    // without an error.
    const char* windowClass = lua_isnoneornil(L, 1) ? "" : luaL_checkstring(L, 1);
    const char* record = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
    m_value->Set(windowClass, record);
    Invalidate();
    return 0;
}

int CWindowOpenControl::ScriptGetTargetDatabaseNode(lua_State* L)
{
    CDataBaseScriptBinding::Instance().PushNode(L, GetTargetDatabaseNode());
    return 1;
}

int CWindowOpenControl::ScriptSetIcons(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING)
        return luaL_error(L, "Invalid parameter(s) to setIcons");
    // Only the normal and pressed icons change; the empty icon and its cached bitmap stay as they
    // were.
    normalIcon = qv::xmlvalues::Cut(lua_tostring(L, 1), kMaxName);
    pressedIcon = qv::xmlvalues::Cut(lua_tostring(L, 2), kMaxName);
    m_normal = m_pressed = nullptr;
    Invalidate();
    return 0;
}

int CWindowOpenControl::ScriptActivate(lua_State*)
{
    OpenTarget();
    return 0;
}

int CWindowOpenControl::ScriptGetDatabaseNode(lua_State* L)
{
    // This is the node the link is stored in, not the record it points to.
    CDataBaseScriptBinding::Instance().PushNode(L, m_value->GetNode());
    return 1;
}
