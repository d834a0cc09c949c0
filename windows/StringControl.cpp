// The string control: binding, placeholder, read-only, drag and drop, focus and Tab.
#include "windows/StringControl.h"

#include "database/DataBaseNode.h"
#include "database/DataBaseScriptBinding.h"
#include "database/DataNode.h"
#include "database/StringValue.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/MouseCursor.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "windows/ControlPicture.h"
#include "windows/ControlValueBinding.h"
#include "windows/ControlWindow.h"
#include "windows/WindowClass.h"
#include "windows/XmlValues.h"

#include <algorithm>
#include <cstring>
#include <lua.hpp>

namespace
{
// Character codes that a read-only field still acts on; the names give their roles.
constexpr uint32_t kSelectAll = 1, kCopy = 3, kEnter = 13;
} // namespace

CStringControl::CStringControl(CControlWindow* window) : CWindowControl(window, "stringcontrol")
{
    kind = kKind;
}

CStringControl::~CStringControl()
{
    // Watching stops first, so the node no longer calls back into a control that is being torn
    // down.
    Unbind();
    ReleaseScriptTable();
}

void CStringControl::Unbind()
{
    UnwatchValueNode(m_node, *this, *this);
}

// The text is copied before Unbind. The control then switches to a value it owns in m_owned and
// refills it, so it keeps showing the last text.
void CStringControl::OnNodeDeleted(CDataBaseNode*)
{
    const std::string last = m_value ? m_value->Text() : std::string();
    Unbind();
    m_owned = std::make_unique<CStringValue>(nullptr);
    m_value = static_cast<CStringValue*>(m_owned.get());
    m_value->SetText(std::string_view(last));
}

int CStringControl::ReadDefinition(CDataNode* definition, CDataBaseNode* record)
{
    // A field under a record must have a name; without a record, a nameless field is allowed.
    if (ReadName(definition) != 0 && record)
        return -1;
    // A value that is not a string fails the cast, and then nothing joins the window.
    m_value = dynamic_cast<CStringValue*>(BindControlValue(definition, name, record, 2, m_owned));
    if (!m_value)
        return -1;
    // Writable treats a null node as the control's own value, which is always writable.
    m_node = WatchValueNode(*m_value, *this, *this);
    CWindowControl::ReadParameters(definition);
    ITextField::ReadParameters(definition);
    if (definition)
    {
        // A <static> element makes the field read-only and may give it its starting text.
        if (CDataNode* element = definition->FindChild("static"))
        {
            readOnly = true;
            if (const char* text = element->GetTextOrAttribute("value"))
                m_value->SetTextUnescaped(text, false);
        }
        if (CDataNode* element = definition->FindChild("empty"))
            emptyText = qv::xmlvalues::Cut(element->GetTextOrAttribute("value"), kMaxEmptyText);
        // These features are on unless their element is present.
        dragEnabled = !definition->FindChild("nodrag");
        dropEnabled = !definition->FindChild("nodop");
        dragSelectDisabled = definition->FindChild("nodragselect") != nullptr;
        // Text that is not a number gives 0 under atoi.
        if (const char* offset = definition->GetChildText("underlineoffset"))
            underlineOffset = std::atoi(offset);
    }
    if (Window())
        Window()->AddControl(this);
    return 0;
}

bool CStringControl::Writable() const
{
    return !m_node || m_node->IsWritable();
}

void CStringControl::Commit()
{
    // The flag is cleared even when the node may not be written. A refused text is therefore
    // dropped, not sent again on the next commit.
    if (!m_value || !m_edited)
        return;
    m_edited = false;
    if (Writable())
        m_value->NotifyChanged(false);
}

void CStringControl::RequestWindowLayout()
{
    if (Window())
        Window()->RequestLayout();
}

void CStringControl::FireEvent(const char* function)
{
    CallScriptFunction(function);
}

// Text ----------------------------------------------------------------------------------

const char* CStringControl::GetText(bool raw)
{
    // While the field has focus, a missing text stays null so the placeholder vanishes during
    // typing. A raw read, or an empty placeholder, also gives null.
    const char* text = m_value ? m_value->GetText() : nullptr;
    if (text || HasFocus())
        return text;
    return raw || emptyText.empty() ? nullptr : emptyText.c_str();
}

void CStringControl::SetText(const char* text, bool notify)
{
    if (!m_value)
        return;
    // A null text compares as "". Setting the same text leaves m_edited as it was.
    if (m_value->Text() != (text ? text : ""))
        m_edited = true;
    m_value->SetText(text);
    RequestWindowLayout();
    const int length = int(m_value->Text().size());
    // The cursor and anchor are kept within the new text: a cursor at 10 falls to 4 when the new
    // text is 4 long.
    cursor = std::min(cursor, length);
    anchor = std::min(anchor, length);
    if (notify)
        FireEvent("onValueChanged");
}

void CStringControl::SetFocus(bool take)
{
    if (take)
        KeyboardFocus().SetKeyboardFocus(this);
    else
        KeyboardFocus().FocusFallback();
}

bool CStringControl::HasFocus()
{
    return KeyboardFocus().Holder() == this;
}

void CStringControl::NotifyValueChanged()
{
    // The text-field core's change report reaches the node only through Commit's checks.
    Commit();
}

void CStringControl::PushHostObject(lua_State* L)
{
    if (HasScriptObject())
        PushScriptObject();
    else
        lua_pushnil(L);
}

void CStringControl::OnValueChanged()
{
    // The node holds and has told what it now shows.
    m_edited = false;
    // The script hears of the change before the layout is requested.
    FireEvent("onValueChanged");
    RequestWindowLayout();
}

// Focus and keys ------------------------------------------------------------------------

void CStringControl::TakeFocus()
{
    // Focus comes first, so the selection is made in the focused field.
    SetFocus(true);
    SelectAll();
    Invalidate();
}

void CStringControl::OnGainFocus()
{
    FireEvent("onGainFocus");
}

void CStringControl::OnLoseFocus()
{
    // The onLoseFocus script runs before the node is told of the edit. A field with static bounds
    // and non-negative width and height keeps its size, so no layout is asked for.
    FireEvent("onLoseFocus");
    Commit();
    if (!(placement.hasStaticBounds && placement.w >= 0 && placement.h >= 0))
        RequestWindowLayout();
    ClearSelection();
    anchor = cursor;
    ClearUndo();
}

int CStringControl::OnKeyMessage(uint32_t message, uint32_t key, uint32_t scanCode)
{
    Invalidate();
    // Shift reverses the direction. If the script's onTab does not give back 1, the field moves
    // the focus itself. Tab is always swallowed.
    if (message == qv::kWmChar && key == qv::kVkTab)
    {
        const bool forward = !qv::InputState().IsDown(qv::kVkShift);
        int handled = CallScriptFunction("onTab",
                                         [forward](lua_State* L)
                                         {
                                             lua_pushboolean(L, forward);
                                             return 1;
                                         });
        if (handled != 1)
            FocusTabTarget(forward);
        return 1;
    }
    if (message == qv::kWmChar && key == qv::kVkEscape)
    {
        KeyboardFocus().FocusFallback();
        return 1;
    }
    // Tab reaches a field one may not change as any other: its text can be looked through and
    // copied, never changed.
    if (readOnly || !Writable())
    {
        // Key-down messages other than Delete still reach the core, so the text can be moved
        // through. Of the character messages, only select-all, copy and Enter act; every other key
        // is swallowed.
        if (message == qv::kWmKeyDown && key != qv::kVkDelete)
            ITextField::OnKeyMessage(message, key, scanCode);
        else if (message == qv::kWmChar && key == kSelectAll)
            SelectAll();
        else if (message == qv::kWmChar && key == kCopy)
            CopySelection();
        else if (message == qv::kWmChar && key == kEnter)
            KeyboardFocus().FocusFallback();
        return 1;
    }
    ITextField::OnKeyMessage(message, key, scanCode);
    return 1;
}

void CStringControl::OnWindowClosing()
{
    // A player's own sheet hands in what was typed before its controls go away.
    const CWindowClass* windowClass = Window() ? Window()->GetClass() : nullptr;
    // Only the windows of a player-controlled class hand in unsaved text on closing.
    if (windowClass && windowClass->playerControl)
        Commit();
}

// Mouse ---------------------------------------------------------------------------------

MouseResult CStringControl::OnMouseButton(uint32_t message, uint32_t keys, intptr_t point)
{
    MouseResult base = CWindowControl::OnMouseButton(message, keys, point);
    if (base != kMouseNoHandler)
        return base;
    // A read-only field does not take clicks, so they do not place the cursor.
    if (readOnly)
        return kMouseNotHandled;
    // The release is claimed so it does not pass on to other handlers.
    if (message == qv::kWmLButtonUp)
        return kMouseHandled;
    if (message != qv::kWmLButtonDown)
        return kMouseNotHandled;
    POINT at = UnpackPoint(point), origin = GetScreenPosition();
    // Focus is taken only when the value may be written. The click still places the cursor and
    // collapses the selection there.
    int index = GetIndexAt(at.x - origin.x, at.y - origin.y, nullptr);
    if (Writable() && !HasFocus())
        SetFocus(true);
    cursor = index;
    rememberedX = -1;
    anchor = cursor;
    Invalidate();
    return kMouseHandled;
}

MouseResult CStringControl::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    MouseResult base = CWindowControl::OnDrag(message, keys, press, current);
    // The base result is used only for moves; other messages continue below.
    if (base != kMouseNoHandler && message == qv::kWmMouseMove)
        return base;
    const bool move = message == qv::kWmMouseMove;
    // A single-line field with dragging enabled drags out its whole text as a "string" token.
    // Otherwise, a left-button move extends the selection.
    if (dragEnabled && !MultiLine())
    {
        if (move && (keys & qv::kMkLButton) && !readOnly)
        {
            const char* text = m_value ? m_value->GetText() : nullptr;
            if (!text)
                return kMouseNotHandled;
            auto token = std::make_unique<CDragDropToken>();
            token->SetType("string");
            token->SetStringData(text);
            if (m_node)
                token->SetDatabaseNodePath(m_node->GetPathString(true).c_str());
            MouseCursor().SetDragData(std::move(token));
            return kMouseHandled;
        }
    }
    else if (!dragSelectDisabled && move)
    {
        if (!(keys & qv::kMkLButton))
            return kMouseNotHandled;
        POINT at = UnpackPoint(current), origin = GetScreenPosition();
        bool pastEnd = false;
        int index = GetIndexAt(at.x - origin.x, at.y - origin.y, &pastEnd);
        // A point past the end of the text, or no text at all, leaves the selection unchanged.
        if (pastEnd || !m_value || !m_value->GetText())
            return kMouseNotHandled;
        if (cursor == anchor)
        {
            anchorLine = -1;
            anchorX = -1;
        }
        cursor = index;
        rememberedX = -1;
        Invalidate();
        return kMouseHandled;
    }
    // Only the left-button release is handled beyond this point.
    if (message != qv::kWmLButtonUp)
        return kMouseNotHandled;
    if (!(Writable() && !readOnly))
    {
        // Text one may not change can still be copied.
        CopySelection();
        anchor = cursor;
    }
    return kMouseHandled;
}

MouseResult CStringControl::OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)
{
    MouseResult base = CWindowControl::OnDrop(message, keys, point, data);
    if (base != kMouseNoHandler)
        return base;
    // A drop is taken only by a writable, editable single-line field, and only when the token
    // offers a "string" type.
    if (!dropEnabled || message != qv::kWmLButtonUp || !Writable() || MultiLine() || readOnly || !data ||
        !data->SelectType("string"))
        return kMouseNotHandled;
    const std::string* text = data->GetStringData();
    // The text is set without the event and then committed. A dropped text equal to the current
    // one is never sent, because SetText marks an edit only on a change.
    SetText(text ? text->c_str() : nullptr, false);
    Commit();
    Invalidate();
    return kMouseHandled;
}

void CStringControl::OnHover(bool entering)
{
    CWindowControl::OnHover(entering);
    if (!entering)
        MouseCursor().SetCursor(kCursorArrow);
    else if (!MultiLine() && dragEnabled && !readOnly && m_value && m_value->GetText())
        MouseCursor().SetCursor(kCursorGrab);
    Invalidate();
}

// Layout and drawing --------------------------------------------------------------------

SIZE CStringControl::GetPreferredSize(int availableWidth) const
{
    // Font, GetText and LayoutLines are non-const, hence the cast.
    auto* self = const_cast<CStringControl*>(this);
    CGraphics measuring;
    measuring.SetFont(self->Font());
    const int lineHeight = measuring.GetLineHeight();
    // A single line measures its shown text, including the placeholder. With no text, it takes
    // width 0 and one line's height.
    if (!MultiLine())
    {
        const char* text = self->GetText(false);
        if (!text)
            return SIZE{0, lineHeight};
        SIZE size{0, 0};
        measuring.MeasureText(text, int(std::strlen(text)), &size);
        return size;
    }
    if (placement.hasStaticBounds)
        return SIZE{rect.right - rect.left, rect.bottom - rect.top};
    self->LayoutLines(measuring, availableWidth);
    // For example, 3 lines with a line height of 14 and a spacing of 16 give 14 + 2 × 16 = 46. No
    // lines counts as one.
    return SIZE{availableWidth, lineHeight + (std::max(1, self->LineCount()) - 1) * lineSpacing};
}

void CStringControl::OnBoundsChanged(int)
{
    // The editing area follows the control's bounds.
    textArea = rect;
}

void CStringControl::Draw(CGraphics& graphics, const RECT* clip)
{
    DrawFrames(graphics, clip);
    // Bounds are relative to the window, so drawing is offset by the window position. The
    // underline offset applies only while underlining.
    POINT origin = Window() ? Window()->Position() : POINT{0, 0};
    ITextField::Draw(graphics, clip, origin.x, origin.y, underline, underline ? underlineOffset : 0, nullptr);
    RECT area{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
    DrawWidgets(graphics, area, clip);
}

// Script --------------------------------------------------------------------------------

void CStringControl::RegisterMethods(lua_State* L)
{
    CWindowControl::RegisterMethods(L);
    RegisterMethodList(L, ITextField::ScriptMethods());
    static const CScriptMethod methods[] = {
        ScriptMethod<&CStringControl::ScriptHasFocus>("hasFocus"),
        ScriptMethod<&CStringControl::ScriptSetFocus>("setFocus"),
        ScriptMethod<&CStringControl::ScriptIsReadOnly>("isReadOnly"),
        ScriptMethod<&CStringControl::ScriptSetReadOnly>("setReadOnly"),
        ScriptMethod<&CStringControl::ScriptSetUnderline>("setUnderline"),
        ScriptMethod<&CStringControl::ScriptGetDatabaseNode>("getDatabaseNode"),
    };
    RegisterMethodList(L, methods);
}

int CStringControl::ScriptHasFocus(lua_State* L)
{
    lua_pushboolean(L, HasFocus());
    return 1;
}

int CStringControl::ScriptSetFocus(lua_State* L)
{
    // With no argument the field takes focus; nil or false releases it.
    const bool take = lua_gettop(L) < 1 || lua_toboolean(L, 1);
    // A field bound to a node that may not be written neither takes nor releases focus here.
    if (m_node && !m_node->IsWritable())
        return 0;
    // A request for what already holds does nothing.
    IKeyboardFocusTarget* wanted = take ? this : KeyboardFocus().Fallback();
    if (KeyboardFocus().Holder() == wanted)
        return 0;
    SetFocus(take);
    return 0;
}

int CStringControl::ScriptIsReadOnly(lua_State* L)
{
    lua_pushboolean(L, readOnly);
    return 1;
}

int CStringControl::ScriptSetReadOnly(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Missing argument to setReadOnly");
    // Focus is cleared outright, not passed to the fallback, before the flag changes.
    if (HasFocus())
        KeyboardFocus().SetKeyboardFocus(nullptr);
    readOnly = lua_toboolean(L, 1);
    return 0;
}

int CStringControl::ScriptSetUnderline(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Missing argument to setUnderline");
    underline = lua_toboolean(L, 1);
    Invalidate();
    return 0;
}

int CStringControl::ScriptGetDatabaseNode(lua_State* L)
{
    // m_node is null for a field with its own value.
    CDataBaseScriptBinding::Instance().PushNode(L, m_node);
    return 1;
}
