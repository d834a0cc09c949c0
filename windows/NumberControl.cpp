// The number control: binding, focus and typing, wheel, middle drag, drag and drop, reset.
#include "windows/NumberControl.h"

#include "database/DataBaseNode.h"
#include "database/DataBaseScriptBinding.h"
#include "database/DataNode.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/MouseCursor.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/BitmapFrame.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "windows/ControlPicture.h"
#include "windows/ControlValueBinding.h"
#include "windows/ControlWindow.h"
#include "windows/WindowInstance.h"
#include "windows/XmlValues.h"

#include <cstdio>
#include <lua.hpp>


CNumberControl::CNumberControl(CControlWindow* window) : CWindowControl(window, "numbercontrol")
{
    kind = kKind;
}

CNumberControl::~CNumberControl()
{
    // Unbind runs before the script table is released, so node notifications stop reaching this
    // control while it is being destroyed.
    Unbind();
    ReleaseScriptTable();
}

void CNumberControl::Unbind()
{
    UnwatchValueNode(m_node, *this, *this);
}

int CNumberControl::ReadDefinition(CDataNode* definition, CDataBaseNode* record)
{
    // A bad name fails the definition only when there is a record to bind to. Without a record,
    // the control carries on.
    if (ReadName(definition) != 0 && record)
        return -1;
    // The bound value has to be a number value; any other kind makes the cast give null and the
    // definition fails with -1.
    m_value = dynamic_cast<CNumberValue*>(BindControlValue(definition, name, record, 1, m_owned));
    if (!m_value)
        return -1;
    // m_node is the watched database node. Writable, the drag path, Description and
    // getDatabaseNode all read it.
    m_node = WatchValueNode(*m_value, *this, *this);
    CWindowControl::ReadParameters(definition);
    ReadNumberParameters(definition);
    if (definition)
    {
        if (CDataNode* frame = definition->FindChild("keyeditframe"))
        {
            keyEditFrameName = qv::xmlvalues::Cut(frame->GetChildTextOrAttribute("name"), kMaxName);
            // The offset is read as "left,top,right,bottom". Any fields that sscanf does not reach
            // keep their previous values, so "2,3" sets only left and top.
            if (const char* offset = frame->GetChildTextOrAttribute("offset"))
                std::sscanf(offset, "%d,%d,%d,%d", &keyEditMargins.left, &keyEditMargins.top,
                            &keyEditMargins.right, &keyEditMargins.bottom);
        }
        if (CDataNode* description = definition->FindChild("description"))
        {
            if (const char* text = description->GetChildTextOrAttribute("text"))
                descriptionText = text;
            descriptionField = qv::xmlvalues::Cut(description->GetChildTextOrAttribute("field"), kMaxField);
        }
        // These flags depend only on whether the child element exists; its content is ignored.
        dragEnabled = !definition->FindChild("nodrag");
        dropEnabled = !definition->FindChild("nodrop");
        resetEnabled = !definition->FindChild("noreset");
        noKeyEdit = definition->FindChild("nokeyedit") != nullptr;
        readOnly = definition->FindChild("readonly") != nullptr;
    }
    if (Window())
        Window()->AddControl(this);
    return 0;
}

bool CNumberControl::Writable() const
{
    // A control with no node, which holds its own value, is always writable.
    return !m_node || m_node->IsWritable();
}

void CNumberControl::SetWindowChanged()
{
    if (auto* window = dynamic_cast<CWindowInstance*>(Window()))
        window->SetChanged();
}

// INumberField --------------------------------------------------------------------------

void CNumberControl::SetValue(float value)
{
    // The value is stored and notified, and editedValue follows it so that losing focus does not
    // write it a second time. With no watched node, OnValueChanged is called right here so the
    // script and the window still hear of the change.
    m_value->Set(value);
    m_value->NotifyChanged(false);
    editedValue = value;
    if (!m_node)
        OnValueChanged();
}

float CNumberControl::GetValue()
{
    return m_value ? m_value->Get() : 0.0f;
}

void CNumberControl::SetFocus(int take)
{
    // Releasing focus hands it to the keyboard fallback rather than leaving no holder.
    if (take)
        KeyboardFocus().SetKeyboardFocus(this);
    else
        KeyboardFocus().FocusFallback();
}

bool CNumberControl::HasFocus()
{
    return KeyboardFocus().Holder() == this;
}

void CNumberControl::OnValueChanged()
{
    // editedValue is synced to the stored value, so that losing focus later does not push an older
    // typed number over an outside change.
    editedValue = GetValue();
    CallScriptFunction("onValueChanged");
    SetWindowChanged();
}

void CNumberControl::OnNodeDeleted(CDataBaseNode*)
{
    // The control goes on showing the last number as its own.
    const float last = GetValue();
    // The watch is dropped and the control switches to a value it owns, seeded with the last
    // number, so what it shows stays the same.
    Unbind();
    m_owned = std::make_unique<CNumberValue>(nullptr);
    m_value = static_cast<CNumberValue*>(m_owned.get());
    m_value->Set(last);
}

// Focus and keys ------------------------------------------------------------------------

void CNumberControl::TakeFocus()
{
    // Controls marked nokeyedit, or that are not writable, never take focus for typing.
    // lastKeyTick is reset before focus is taken.
    if (noKeyEdit || !Writable())
        return;
    lastKeyTick = 0;
    SetFocus(1);
    Invalidate();
}

void CNumberControl::OnGainFocus()
{
    CallScriptFunction("onGainFocus");
    // Only the first focus gain starts an edit from the stored value. Regaining focus while still
    // editing keeps the number already typed.
    if (!editing)
    {
        editing = true;
        editedValue = GetValue();
    }
}

void CNumberControl::OnLoseFocus()
{
    CallScriptFunction("onLoseFocus");
    selected = false;
    // Only a number typed and not yet handed in goes to the node (and the host).
    if (editedValue != GetValue())
        SetValue(editedValue);
    // Once a typed number has been committed, both flags are cleared so the next focus starts
    // fresh from the stored value.
    negativePending = false;
    editing = false;
}

int CNumberControl::OnKeyMessage(uint32_t message, uint32_t key, uint32_t)
{
    // Tab moves focus to the next target and Shift+Tab to the previous one. Escape gives focus up.
    // Every key message is reported as handled.
    if (message == qv::kWmChar && key == qv::kVkTab)
    {
        FocusTabTarget(!qv::InputState().IsDown(qv::kVkShift));
        return 1;
    }
    if (message == qv::kWmChar && key == qv::kVkEscape)
    {
        SetFocus(0);
        return 1;
    }
    if (message == qv::kWmChar)
        OnCharacter(key);
    Invalidate();
    return 1;
}

// Mouse ---------------------------------------------------------------------------------

MouseResult CNumberControl::OnMouseButton(uint32_t message, uint32_t keys, intptr_t point)
{
    // The base control handles the event first; this control acts only when the base reports that
    // it has no handler.
    MouseResult base = CWindowControl::OnMouseButton(message, keys, point);
    if (base != kMouseNoHandler)
        return base;
    // A left-button release focuses the control for typing, and a middle-button release resets it
    // to 0 when reset is enabled. Either way, the button event counts as handled.
    if (message == qv::kWmLButtonUp && !readOnly && !noKeyEdit && Writable())
    {
        TakeFocus();
        Invalidate();
    }
    else if (message == qv::kWmMButtonUp && resetEnabled && !readOnly && Writable())
    {
        SetValue(0);
        Invalidate();
    }
    return kMouseHandled;
}

MouseResult CNumberControl::OnMouseWheel(int notches, intptr_t point)
{
    MouseResult base = CWindowControl::OnMouseWheel(notches, point);
    if (base != kMouseNoHandler)
        return base;
    if (readOnly || !Writable())
        return kMouseHandled;
    Invalidate();
    // While editing, the wheel changes only the typed number, which is committed when focus is
    // lost; otherwise it changes the stored value at once. For example, a value of 5 and a notches
    // value of 2 give 7.
    if (editing)
        editedValue += float(notches);
    else
        SetValue(GetValue() + float(notches));
    return kMouseHandled;
}

MouseResult CNumberControl::OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current)
{
    MouseResult base = CWindowControl::OnDrag(message, keys, press, current);
    // The base handler can claim mouse moves only, so button releases always reach the middle-drag
    // handling below.
    if (base != kMouseNoHandler && message == qv::kWmMouseMove)
        return base;
    const bool changeable = !readOnly && Writable();
    if (message == qv::kWmMouseMove && (keys & qv::kMkMButton) && changeable)
    {
        if (!m_middleDragging)
        {
            // The drag's starting value is captured once per drag and truncated to an int, so 4.7
            // starts from 4.
            m_dragStart = int(GetValue());
            m_middleDragging = true;
        }
        // The value moves up as the mouse moves up, one step per kDragPixelsPerStep pixels, and
        // integer division drops any partial step. Intermediate values are stored without a
        // notification; listeners are notified once, on the middle-button release.
        const int rise = UnpackPoint(press).y - UnpackPoint(current).y;
        m_value->Set(float(m_dragStart + rise / kDragPixelsPerStep));
        editedValue = m_value->Get();
        Invalidate();
        return kMouseHandled;
    }
    if (message == qv::kWmMButtonUp && changeable)
    {
        // Only a drag that actually happened sends the notification.
        if (m_middleDragging)
            m_value->NotifyChanged(false);
        m_middleDragging = false;
        return kMouseHandled;
    }
    // Every left-button move while dragging is allowed builds a new token. It carries the number,
    // the node path when the control is bound, and the description when that is not empty.
    if (message == qv::kWmMouseMove && (keys & qv::kMkLButton) && dragEnabled)
    {
        auto token = std::make_unique<CDragDropToken>();
        token->SetType("number");
        token->SetNumberData(GetValue());
        if (m_node)
            token->SetDatabaseNodePath(m_node->GetPathString(true).c_str());
        const std::string description = Description();
        if (!description.empty())
            token->SetDescription(description.c_str());
        MouseCursor().SetDragData(std::move(token));
    }
    return kMouseHandled;
}

std::string CNumberControl::Description() const
{
    // The description field is read from a sibling of the bound node, that is, a child of its
    // parent, and it must hold a string. When it does not, the fixed text is used instead, or an
    // empty string when there is none.
    if (!descriptionField.empty() && m_node && m_node->GetParent())
        if (CDataBaseNode* field = m_node->GetParent()->GetChild(descriptionField))
            if (auto* text = field->GetValueAs<CStringValue>())
                return text->Text();
    return descriptionText.value_or(std::string());
}

MouseResult CNumberControl::OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)
{
    MouseResult base = CWindowControl::OnDrop(message, keys, point, data);
    if (base != kMouseNoHandler)
        return base;
    // A link, a text or dice carry no number: they are not read as 0.
    if (message == qv::kWmLButtonUp && dropEnabled && !readOnly && Writable() && data && data->HoldsNumber())
    {
        // A drop is accepted only on a left-button release, for a writable control that is not
        // read-only, and only when the token holds a number. It goes through SetValue, so
        // listeners are notified.
        SetValue(data->GetNumberData(false));
        Invalidate();
    }
    return kMouseNotHandled;
}

void CNumberControl::OnHover(bool entering)
{
    CWindowControl::OnHover(entering);
    // Leaving the control restores the arrow cursor; entering shows the grab cursor only when
    // dragging is enabled.
    if (!entering)
        MouseCursor().SetCursor(kCursorArrow);
    else if (dragEnabled)
        MouseCursor().SetCursor(kCursorGrab);
}

// Drawing -------------------------------------------------------------------------------

void CNumberControl::Draw(CGraphics& graphics, const RECT* clip)
{
    DrawFrames(graphics, clip);
    // rect is relative to the window, so the window's position is added to reach window-place
    // coordinates. A control with no window uses 0,0.
    POINT origin = Window() ? Window()->Position() : POINT{0, 0};
    if (HasFocus() && !keyEditFrameName.empty())
    {
        // The key-edit frame is drawn only while the control has focus. It is looked up once and
        // cached, and the margins push it outward beyond the control's rectangle.
        if (!m_keyEditFrame)
            m_keyEditFrame = TheAssetManager().Frames().FindObject<CBitmapFrame>(keyEditFrameName);
        if (m_keyEditFrame)
        {
            RECT around{rect.left + origin.x - keyEditMargins.left, rect.top + origin.y - keyEditMargins.top,
                        rect.right + origin.x + keyEditMargins.right,
                        rect.bottom + origin.y + keyEditMargins.bottom};
            m_keyEditFrame->Draw(graphics, around, 0xFFFFFFFF, clip);
        }
    }
    // The font is pushed before DrawNumber and popped after it, so any font change there stays
    // local. The number is drawn centred on the control's midpoint.
    graphics.PushFont();
    DrawNumber(graphics, clip, origin.x + rect.left + (rect.right - rect.left) / 2,
               origin.y + rect.top + (rect.bottom - rect.top) / 2);
    graphics.PopFont();
    RECT area{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
    DrawWidgets(graphics, area, clip);
}

SIZE CNumberControl::GetPreferredSize(int availableWidth) const
{
    // Font() is not const, which is why the cast is needed here. Without a font, the base size is
    // used; with one, the control asks for the full available width and one line of height.
    CTextState* font = const_cast<CNumberControl*>(this)->Font();
    if (!font)
        return CWindowControl::GetPreferredSize(availableWidth);
    CGraphics measuring;
    measuring.SetFont(font);
    return SIZE{availableWidth, measuring.GetLineHeight()};
}

// Script --------------------------------------------------------------------------------

void CNumberControl::RegisterMethods(lua_State* L)
{
    CWindowControl::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CNumberControl::ScriptSetValue>("setValue"),
        ScriptMethod<&CNumberControl::ScriptGetValue>("getValue"),
        ScriptMethod<&CNumberControl::ScriptHasFocus>("hasFocus"),
        ScriptMethod<&CNumberControl::ScriptSetFocus>("setFocus"),
        ScriptMethod<&CNumberControl::ScriptSetDescriptionText>("setDescriptionText"),
        ScriptMethod<&CNumberControl::ScriptSetDescriptionField>("setDescriptionField"),
        ScriptMethod<&CNumberControl::ScriptSetFont>("setFont"),
        ScriptMethod<&CNumberControl::ScriptGetFont>("getFont"),
        ScriptMethod<&CNumberControl::ScriptSetColor>("setColor"),
        ScriptMethod<&CNumberControl::ScriptIsReadOnly>("isReadOnly"),
        ScriptMethod<&CNumberControl::ScriptSetReadOnly>("setReadOnly"),
        ScriptMethod<&CNumberControl::ScriptGetDatabaseNode>("getDatabaseNode"),
    };
    RegisterMethodList(L, methods);
}

int CNumberControl::ScriptSetValue(lua_State* L)
{
    // An argument must be present; a value that is not a number becomes 0 through lua_tonumber.
    luaL_checkany(L, 1);
    m_value->Set(float(lua_tonumber(L, 1)));
    // With no node, only the window is marked as changed; unlike SetValue, onValueChanged is not
    // called.
    if (m_node)
        m_value->NotifyChanged(false);
    else
        SetWindowChanged();
    editedValue = m_value->Get();
    Invalidate();
    return 0;
}

int CNumberControl::ScriptGetValue(lua_State* L)
{
    lua_pushnumber(L, GetValue());
    return 1;
}

int CNumberControl::ScriptHasFocus(lua_State* L)
{
    lua_pushboolean(L, HasFocus());
    return 1;
}

int CNumberControl::ScriptSetFocus(lua_State* L)
{
    // No argument means take focus; a false or nil argument means release it.
    const bool take = lua_gettop(L) < 1 || lua_toboolean(L, 1);
    if (!Writable())
        return 0;
    // Focus is switched only when the holder differs from the wanted target, so a call that would
    // not change the holder does nothing.
    IKeyboardFocusTarget* wanted = take ? this : KeyboardFocus().Fallback();
    if (KeyboardFocus().Holder() != wanted)
        SetFocus(take ? 1 : 0);
    return 0;
}

int CNumberControl::ScriptSetDescriptionText(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return luaL_error(L, "Invalid argument to setDescriptionText");
    // Description text and description field exclude each other: setting one clears the other.
    descriptionField.clear();
    descriptionText = lua_tostring(L, 1);
    return 0;
}

int CNumberControl::ScriptSetDescriptionField(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING)
        return luaL_error(L, "Invalid argument to setDescriptionField");
    descriptionText.reset();
    descriptionField = qv::xmlvalues::Cut(lua_tostring(L, 1), kMaxField);
    return 0;
}

int CNumberControl::ScriptSetFont(lua_State* L)
{
    // lua_tostring also accepts numbers, converting them to text. Any other type leaves the font
    // unchanged but still redraws.
    if (const char* font = lua_tostring(L, 1))
        SetFontName(font);
    Invalidate();
    return 0;
}

int CNumberControl::ScriptGetFont(lua_State* L)
{
    lua_pushstring(L, FontName().c_str());
    return 1;
}

int CNumberControl::ScriptSetColor(lua_State* L)
{
    // A non-string argument only clears colourSet; the stored colour is left as it was.
    colourSet = lua_type(L, 1) == LUA_TSTRING;
    if (colourSet)
        colour = ParseTintColour(lua_tostring(L, 1));
    Invalidate();
    return 0;
}

int CNumberControl::ScriptIsReadOnly(lua_State* L)
{
    lua_pushboolean(L, readOnly);
    return 1;
}

int CNumberControl::ScriptSetReadOnly(lua_State* L)
{
    // Any truthy value makes the control read-only; a missing argument counts as false.
    readOnly = lua_toboolean(L, 1);
    return 0;
}

int CNumberControl::ScriptGetDatabaseNode(lua_State* L)
{
    // m_node may be null, for example once the node has been deleted and the control holds its own
    // value.
    CDataBaseScriptBinding::Instance().PushNode(L, m_node);
    return 1;
}
