// The mouse cursor: cursor shape, drag data and drag image, the "Input" package.
#include "desktop/MouseCursor.h"

#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "ruleset/TokenPrototype.h"
#include "script/ScriptEvents.h"
#include "script/ScriptPackageRegistry.h"
#include "script/ScriptState.h"

#include <cmath>
#include <cstdio>
#include <lua.hpp>

namespace
{
constexpr size_t kWholeLabel = 10;
constexpr size_t kCutLabel = 8;
constexpr int kDragRepaintMargin = 50;
// A dragged token's picture is drawn see-through.
constexpr uint32_t kTokenDragTint = 0xAFFFFFFFu;

// Truncates toward zero, so a 50-pixel side at scale 0.3 comes out as 15 and at 0.75 a 64-pixel
// side comes out as 48.
int ScaledSize(int size, float scale)
{
    return static_cast<int>(static_cast<float>(size) * scale);
}

CTextState* FindFont(const char* name)
{
    return TheAssetManager().Fonts().FindObject<CTextState>(name);
}

// An empty rectangle causes no invalidation at all, so callers can pass a cleared drag rectangle
// without checking it first.
void Repaint(const RECT& rect)
{
    if (!rect.IsEmpty())
        CDXCore::Instance().Invalidate(&rect);
}

// The half width is rounded down, so an odd width of 5 centred on x 100 runs from 98 to 103, one
// pixel more on the right.
RECT CentredOn(POINT centre, int width, int height)
{
    RECT r;
    r.left = centre.x - width / 2;
    r.top = centre.y - height / 2;
    r.right = r.left + width;
    r.bottom = r.top + height;
    return r;
}
} // namespace

CMouseCursor::CMouseCursor() : CScriptBase(kPackageName) {}

CMouseCursor::~CMouseCursor() = default;

// The id is kept even with no show hook set.
void CMouseCursor::SetCursor(int cursorId)
{
    m_cursor = cursorId;
    if (m_showCursor)
        m_showCursor(cursorId);
}

// Leaves the cursor with no drag data; the caller owns what comes back.
std::unique_ptr<CDragDropToken> CMouseCursor::TakeDragData()
{
    return std::move(m_dragData);
}

// A token is kept alive only while some CHold is outstanding, so code still using it during a
// callback does not see it destroyed; with no hold it dies when this call returns.
void CMouseCursor::Retire(std::unique_ptr<CDragDropToken> token)
{
    if (token && m_holds > 0)
        m_retired.push_back(std::move(token));
}

// Holds nest: only the last one to end frees the retired tokens.
CMouseCursor::CHold::~CHold()
{
    if (--m_cursor.m_holds == 0)
        m_cursor.m_retired.clear();
}

// The old token is retired only when it differs from the new one. Setting null drops the data but
// keeps the cursor shape; ClearDragData sets the arrow back.
void CMouseCursor::SetDragData(std::unique_ptr<CDragDropToken> token)
{
    if (token.get() != m_dragData.get())
        Retire(TakeDragData());
    m_dragData = std::move(token);
    if (m_dragData && m_diceHook && m_dragData->HoldsDice())
        m_diceHook(*m_dragData);
    CDXCore::Instance().Invalidate(nullptr);
    if (m_dragData && m_dragData->GetType() != "none")
        SetCursor(kCursorDragging);
}

// Erases the last drawn drag image before forgetting its rectangle, then shows the arrow.
void CMouseCursor::ClearDragData()
{
    Repaint(m_dragRect);
    m_dragRect = RECT{};
    Retire(TakeDragData());
    SetCursor(kCursorArrow);
    CDXCore::Instance().Invalidate(nullptr);
}

// Unlike ClearDragData, the cursor shape stays as it is, and the script object is released as
// well.
void CMouseCursor::Reset()
{
    Repaint(m_dragRect);
    m_dragRect = RECT{};
    Retire(TakeDragData());
    ReleaseScriptObject();
}

// Drag data that refers to a deleted token instance is dropped, so the drag never reaches a token
// that is gone.
void CMouseCursor::OnTokenInstanceDeleted(const CTokenInstance* instance)
{
    if (m_dragData && m_dragData->RefersTo(instance))
        ClearDragData();
}

// Only Control, Shift and Alt fire an event, and only when a script state and the package object
// exist.
void CMouseCursor::FireModifierEvent(uint32_t virtualKey, bool pressed)
{
    const char* name = virtualKey == qv::kVkControl ? "onControl"
                       : virtualKey == qv::kVkShift ? "onShift"
                       : virtualKey == qv::kVkMenu  ? "onAlt"
                                                    : nullptr;
    lua_State* L = ScriptState();
    if (!name || !L || !HasScriptObject())
        return;
    PushScriptObject();
    lua_pushboolean(L, pressed);
    FireEvent(L, name, 1);
    lua_pop(L, 2);
}

// Coordinates outside the 16-bit range wrap, so 65535 reads as -1.
void CMouseCursor::SetPointerPosition(int x, int y)
{
    // Kept as the 16-bit values of a packed point.
    m_pointer = POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

// Data of type "none" counts as no drag for drawing, the cursor shape and scripts.
bool CMouseCursor::HasVisibleDragData() const
{
    return m_dragData && m_dragData->GetType() != "none";
}

// Needs drag data. Text of up to 10 characters shows whole; a 12-character text shows its first 8
// and "...". With no text, the number is printed with %g, so 2.5 shows as "2.5" and 3 as "3".
std::string CMouseCursor::DragLabel() const
{
    const std::string* text = m_dragData->GetStringData();
    if (text && !text->empty())
        return text->size() <= kWholeLabel ? *text : text->substr(0, kCutLabel) + "...";
    char number[64];
    std::snprintf(number, sizeof number, "%g", static_cast<double>(m_dragData->GetNumberData(false)));
    return number;
}

// Without a prototype bitmap it returns null and leaves scale untouched; otherwise a turned
// picture is preferred over the prototype's own.
const CBitmap* CMouseCursor::TokenPicture(float& scale) const
{
    CTokenPrototype* prototype = m_dragData->GetTokenPrototype();
    const CBitmap* own = prototype ? prototype->GetBitmap() : nullptr;
    if (!own)
        return nullptr;
    scale = m_dragData->GetShownScale();
    const CBitmap* turned = m_dragData->GetTurnedPicture();
    return turned ? turned : own;
}

// Tries the same order as DrawDragImage (icon, token picture, label) so the repainted area covers
// what is drawn. With no font it gives an empty rectangle.
RECT CMouseCursor::DragImageAtPointer() const
{
    if (const CBitmap* icon = m_dragData->GetIcon())
        return CentredOn(m_pointer, icon->GetWidth(), icon->GetHeight());
    float scale = 1.0f;
    if (const CBitmap* picture = TokenPicture(scale))
        return CentredOn(m_pointer, ScaledSize(picture->GetWidth(), scale),
                         ScaledSize(picture->GetHeight(), scale));
    // The text label is measured in "diemod", or in "draglabel" when the ruleset has no
    // "diemod".
    CTextState* font = FindFont("diemod");
    if (!font)
        font = FindFont("draglabel");
    if (!font)
        return RECT{};
    std::string label = DragLabel();
    SIZE size;
    font->MeasureText(label.c_str(), static_cast<int>(label.size()), &size);
    return CentredOn(m_pointer, size.cx, size.cy);
}

// Repaints the old image's area to erase it and the new area to draw it. Held dice give no image,
// so their drag rectangle ends up empty.
void CMouseCursor::OnMouseMove()
{
    if (!m_dragData)
        return;
    RECT next;
    if (HasVisibleDragData())
    {
        m_dragData->ResetType();
        m_dragData->SetSlot(0);
        if (!m_dragData->HoldsDice())
            next = DragImageAtPointer();
    }
    Repaint(m_dragRect);
    if (!next.IsEmpty())
    {
        // Grows the new area by 50 on every side, so an image spanning 100 to 140 repaints 50 to
        // 190.
        RECT grown{next.left - kDragRepaintMargin, next.top - kDragRepaintMargin,
                   next.right + kDragRepaintMargin, next.bottom + kDragRepaintMargin};
        Repaint(grown);
    }
    m_dragRect = next;
}

// Held dice and data of type "none" draw nothing here.
void CMouseCursor::DrawDragImage(CGraphics& graphics)
{
    if (!HasVisibleDragData())
        return;
    m_dragData->ResetType();
    m_dragData->SetSlot(0);
    if (m_dragData->HoldsDice())
        return;
    if (const CBitmap* icon = m_dragData->GetIcon())
    {
        RECT r = CentredOn(m_pointer, icon->GetWidth(), icon->GetHeight());
        graphics.DrawBitmap(icon, r.left, r.top, 0xFFFFFFFFu, nullptr);
        return;
    }
    float scale = 1.0f;
    if (const CBitmap* picture = TokenPicture(scale))
    {
        const RECT r = CentredOn(m_pointer, ScaledSize(picture->GetWidth(), scale),
                                 ScaledSize(picture->GetHeight(), scale));
        // The unscaled call is used when no scaling is needed.
        if (scale == 1.0f)
            graphics.DrawBitmap(picture, r.left, r.top, kTokenDragTint, nullptr);
        else
            graphics.DrawBitmapScaled(picture, r.left, r.top, scale, kTokenDragTint, nullptr);
        return;
    }
    CTextState* font = FindFont("draglabel");
    if (!font)
        return;
    std::string label = DragLabel();
    SIZE size;
    font->MeasureText(label.c_str(), static_cast<int>(label.size()), &size);
    RECT r = CentredOn(m_pointer, size.cx, size.cy);
    // The graphics font is pushed and popped so the label's font does not stay set for later
    // drawing.
    graphics.PushFont();
    graphics.SetFont(font);
    graphics.DrawText(r.left, r.top, label.c_str(), static_cast<int>(label.size()));
    graphics.PopFont();
}

void CMouseCursor::RegisterPackage()
{
    CScriptPackageRegistry::Instance().RegisterPackageObject(*this);
}

// These names are what scripts call on the "Input" package.
void CMouseCursor::RegisterMethods(lua_State* L)
{
    static const CScriptMethod methods[] = {
        ScriptMethod<&CMouseCursor::ScriptGetDragData>("getDragData"),
        ScriptMethod<&CMouseCursor::ScriptGetMousePosition>("getMousePosition"),
        ScriptMethod<&CMouseCursor::ScriptGetMouseButtonState>("getMouseButtonState"),
        ScriptMethod<&CMouseCursor::ScriptIsShiftPressed>("isShiftPressed"),
        ScriptMethod<&CMouseCursor::ScriptIsControlPressed>("isControlPressed"),
        ScriptMethod<&CMouseCursor::ScriptIsAltPressed>("isAltPressed"),
    };
    RegisterMethodList(L, methods);
}

// These are the names FireModifierEvent fires.
void CMouseCursor::DeclareEvents(lua_State* L)
{
    DeclareEvent(L, "onControl");
    DeclareEvent(L, "onShift");
    DeclareEvent(L, "onAlt");
}

// Gives nil both with no drag and with drag data of type "none".
int CMouseCursor::ScriptGetDragData(lua_State* L)
{
    if (HasVisibleDragData())
        m_dragData->PushScriptObject();
    else
        lua_pushnil(L);
    return 1;
}

// Returns the position last stored by SetPointerPosition, not a fresh reading.
int CMouseCursor::ScriptGetMousePosition(lua_State* L)
{
    lua_pushinteger(L, m_pointer.x);
    lua_pushinteger(L, m_pointer.y);
    return 2;
}

// A non-number argument raises a Lua error. The number is truncated first, so 1.9 asks for the
// right button; any value other than 1, 2 or 3 gives false.
int CMouseCursor::ScriptGetMouseButtonState(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TNUMBER)
        return luaL_error(L, "Invalid argument to getMouseButtonState");
    double number = std::trunc(lua_tonumber(L, 1));
    // The numbers run right, middle, left (the logical buttons).
    uint32_t key = number == 1   ? qv::kVkRButton
                   : number == 2 ? qv::kVkMButton
                   : number == 3 ? qv::kVkLButton
                                 : 0;
    lua_pushboolean(L, key && qv::InputState().IsDown(key));
    return 1;
}

int CMouseCursor::ScriptIsShiftPressed(lua_State* L)
{
    lua_pushboolean(L, qv::InputState().IsDown(qv::kVkShift));
    return 1;
}

int CMouseCursor::ScriptIsControlPressed(lua_State* L)
{
    lua_pushboolean(L, qv::InputState().IsDown(qv::kVkControl));
    return 1;
}

int CMouseCursor::ScriptIsAltPressed(lua_State* L)
{
    lua_pushboolean(L, qv::InputState().IsDown(qv::kVkMenu));
    return 1;
}

CMouseCursor& MouseCursor()
{
    // Built on first use.
    static CMouseCursor cursor;
    return cursor;
}
