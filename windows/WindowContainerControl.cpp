// The sub-window control.
#include "windows/WindowContainerControl.h"

#include "database/DataNode.h"
#include "platform/ConsoleLog.h"
#include "ruleset/AssetManager.h"
#include "script/ScriptBudget.h"
#include "script/ScriptState.h"
#include "windows/ScriptTables.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"

#include <algorithm>
#include <lua.hpp>

CWindowContainerControl::CWindowContainerControl(CControlWindow* window) : CWindowControl(window, "subwindow")
{
    kind = kKind;
}

CWindowContainerControl::~CWindowContainerControl()
{
    // The hosted window is closed before the script table is released, so its close scripts can
    // still reach this control's table.
    OnWindowClosing();
    ReleaseScriptTable();
}

void CWindowContainerControl::OnWindowClosing()
{
    // Forced: a soft-close class would only minimise and outlive the control it points to.
    if (CWindowInstance* hosted = m_hosted)
    {
        // The pointer is cleared before `Close`. A re-entrant call, or `OnChildDestroyed` during
        // the close, then finds nothing to close twice.
        m_hosted = nullptr;
        hosted->Close(false, true, false);
    }
}

int CWindowContainerControl::ReadDefinition(CDataNode* definition, CDataBaseNode* node)
{
    // A missing name is fatal only when the control is bound to a node; an unnamed subwindow
    // without a node is still read.
    if (ReadName(definition) != 0 && node)
        return -1;
    const char* className = definition ? definition->GetChildText("class") : nullptr;
    // A missing `class` child and an unknown class name both leave the pointer null, and the read
    // fails. So past this check `definition` is known to be non-null.
    m_class = className ? TheAssetManager().WindowClasses().FindObject<CWindowClass>(className) : nullptr;
    if (!m_class)
    {
        LogConsoleFormat(LogRuleset, LogError,
                         "Could not initialize subwindow '%s'. No window class defined.", name.c_str());
        return -1;
    }
    // A class that would host itself makes a control that never hosts anything.
    if (Window() && !Window()->MayHost(*m_class, name))
        m_class = nullptr;
    // `ReadParameters` may clear `visible` for `invisible`, but the next line overwrites it. The
    // subwindow is shown only when its definition has `activate`.
    visible = 0;
    ReadParameters(definition);
    visible = definition->FindChild("activate") ? 1 : 0;
    if (Window())
        Window()->AddControl(this);
    return 0;
}

RECT CWindowContainerControl::ClientArea() const
{
    // Control rectangles are relative to their window. With rect {10,20,110,70} in a window at
    // (200,100), the area is {210,120,310,170}.
    POINT origin = Window() ? Window()->Position() : POINT{0, 0};
    return RECT{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
}

void CWindowContainerControl::CreateHostedWindow()
{
    // `m_creating` blocks re-entry from scripts that run during `Init` or the size event and reach
    // layout again.
    if (m_hosted || m_creating || !m_class || IsClosed())
        return;
    m_creating = true;
    auto* window = new CWindowInstance(m_class, false);
    window->rect = ClientArea();
    window->SetHostingControl(this);
    window->parent = this;
    // `m_hosted` is set before `Init` so that, if the window's own scripts close it,
    // `OnChildDestroyed` clears the pointer and the check below sees it.
    m_hosted = window;
    // Bound to the node its window has now: looked up, not kept from the control's making.
    auto* owner = dynamic_cast<CWindowInstance*>(Window());
    window->Init(owner ? owner->Node() : nullptr, true);
    if (m_hosted != window)
    {
        m_creating = false;
        return; // closed by its own onInit
    }
    window->FireOnSizeChanged();
    // `FireOnSizeChanged` runs scripts that may close the window, so the pointer is checked again
    // before layout.
    if (m_hosted == window)
        window->Layout(false, true);
    m_creating = false;
    lua_State* L = ScriptState();
    if (!L || !HasScriptObject() || m_hosted != window)
        return;
    // The hosted window's script object is stored as the control's `subwindow` field. Then
    // `onInstanceCreated`, if present, is called with no arguments, and the stack is restored to
    // `top`.
    const int top = lua_gettop(L);
    PushScriptObject();
    const int object = lua_gettop(L);
    window->PushScriptObject();
    SetScriptTableField(L, object, "subwindow");
    lua_getfield(L, object, "onInstanceCreated");
    if (lua_isfunction(L, -1))
        ScriptProtectedCall(L, 0, 0);
    lua_settop(L, top);
}

void CWindowContainerControl::PlaceHostedWindow()
{
    if (!m_hosted)
        return;
    RECT area = ClientArea();
    // `Move` takes a delta, so the target position minus the current one is passed. With area.left
    // 210, scrollX -40 and the window at 210, it moves by -40.
    m_hosted->Move(area.left + scrollX - m_hosted->rect.left, area.top + scrollY - m_hosted->rect.top);
}

void CWindowContainerControl::OnBoundsChanged(int)
{
    // The hosted window is built here, at layout time, so that drawing never builds windows.
    if (visible && !m_hosted)
        CreateHostedWindow();
    if (!m_hosted || !visible)
        return;
    RECT area = ClientArea();
    // The hosted rectangle is the control's area shifted by the scroll offsets.
    m_hosted->rect =
        RECT{area.left + scrollX, area.top + scrollY, area.right + scrollX, area.bottom + scrollY};
    // The pointer is kept in a local because the size event may close the window and null
    // `m_hosted`.
    CWindowInstance* hosted = m_hosted;
    hosted->FireOnSizeChanged();
    if (m_hosted == hosted)
        hosted->Layout(false, true);
}

IMouseTarget* CWindowContainerControl::HitTest(int x, int y)
{
    if (!m_hosted || !visible || disabled)
        return nullptr;
    // The test uses the control's window-relative rectangle with half-open edges. The point is
    // then shifted by the window origin for the hosted window's own test.
    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
        return nullptr;
    POINT origin = Window() ? Window()->Position() : POINT{0, 0};
    return m_hosted->HitTest(x + origin.x, y + origin.y);
}

MouseResult CWindowContainerControl::OnMouseWheel(int notches, intptr_t point)
{
    MouseResult base = CWindowControl::OnMouseWheel(notches, point);
    if (base != kMouseNoHandler)
        return base;
    // Without a script answer the wheel scrolls by 30 pixels a notch. `ScrollBy` clamps the
    // offset, so positive notches cannot scroll past the top.
    ScrollBy(0, notches * kWheelStep);
    return 1;
}

void CWindowContainerControl::OnChildDestroyed(IMouseTarget* child)
{
    // The pointer is cleared so nothing uses it after the hosted window is destroyed.
    if (child == m_hosted)
        m_hosted = nullptr;
}

void CWindowContainerControl::Draw(CGraphics& graphics, const RECT* clip)
{
    DrawFrames(graphics, clip);
    if (!m_hosted)
        return;
    RECT area = ClientArea();
    if (clip)
        area = RECT{std::max(area.left, clip->left), std::max(area.top, clip->top),
                    std::min(area.right, clip->right), std::min(area.bottom, clip->bottom)};
    // An empty intersection of the area and the clip draws nothing of the hosted window.
    if (area.left >= area.right || area.top >= area.bottom)
        return;
    m_hosted->Draw(graphics, &area);
}

void CWindowContainerControl::OnWindowMoved(int dx, int dy)
{
    // The hosted window moves by the same delta as its owner, so it stays over the control.
    if (m_hosted)
        m_hosted->Move(dx, dy);
}

void CWindowContainerControl::GetScrollInfo(SScrollInfo& info) const
{
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const int hostedWidth = m_hosted ? m_hosted->rect.right - m_hosted->rect.left : 0;
    const int hostedHeight = m_hosted ? m_hosted->rect.bottom - m_hosted->rect.top : 0;
    // The content is the view plus any overflow. A 200-wide control hosting a 350-wide window
    // reports 350; with a 150-wide window it reports 200.
    info.contentWidth = width + std::max(0, hostedWidth - width);
    info.positionX = -scrollX;
    info.viewWidth = width;
    info.contentHeight = height + std::max(0, hostedHeight - height);
    info.positionY = -scrollY;
    info.viewHeight = height;
}

void CWindowContainerControl::ScrollBy(int dx, int dy)
{
    if (!m_hosted)
        return;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const int hostedWidth = m_hosted->rect.right - m_hosted->rect.left;
    const int hostedHeight = m_hosted->rect.bottom - m_hosted->rect.top;
    scrollX += dx;
    scrollY += dy;
    // `scrollX` is clamped to [min(0, width - hostedWidth), 0]. With width 200 and a hosted width
    // of 350 the range is [-150, 0], so scrolling by -200 from 0 stops at -150. A narrower hosted
    // window cannot scroll at all.
    scrollX = std::max(std::min(scrollX, 0), std::min(0, width - hostedWidth));
    scrollY = std::max(std::min(scrollY, 0), std::min(0, height - hostedHeight));
    PlaceHostedWindow();
    Invalidate();
}
