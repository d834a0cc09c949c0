// The empty desktop as the last place a drop can end.
#include "windows/DesktopDrop.h"

#include "desktop/DragDropToken.h"
#include "desktop/MouseTargetList.h"
#include "platform/input/WindowMessages.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

namespace
{
DesktopDropTokens& Tokens()
{
    static DesktopDropTokens tokens;
    return tokens;
}

// Whether a window (or a desktop panel's) lies under the point.
bool OverAWindow(POINT point)
{
    for (IMouseTarget* at = MouseTargets().HitTestMouseTargets(point); at; at = at->parent)
        if (dynamic_cast<CWindowInstance*>(at))
            return true;
    return false;
}

void CentreOn(CWindowInstance& window, int x, int y)
{
    const RECT& r = window.rect;
    window.Move(x - (r.left + (r.right - r.left) / 2), y - (r.top + (r.bottom - r.top) / 2));
    window.Invalidate();
}

void DropShortcut(const std::pair<std::string, std::string>& shortcut, int x, int y)
{
    CWindowStack& stack = WindowStack();
    if (CWindowInstance* window = stack.FindWindow(shortcut.first, shortcut.second))
    {
        stack.BringToFront(window);
        if (window->GetClass() && window->GetClass()->minimizable)
        {
            window->ToggleMinimize(nullptr);
            CentreOn(*window, x, y);
        }
        return;
    }
    if (CWindowInstance* window = stack.OpenWindow(shortcut.first, shortcut.second, nullptr, false))
        CentreOn(*window, x, y);
}
} // namespace

void SetDesktopDropTokens(DesktopDropTokens tokens)
{
    Tokens() = std::move(tokens);
}

bool DropOnDesktop(intptr_t point, CDragDropToken* data)
{
    if (!data)
        return false;
    const int x = qv::PointX(point), y = qv::PointY(point);
    if (data->SelectType("token"))
    {
        // Over a window the token would lie hidden under it, out of reach.
        if (OverAWindow(POINT{x, y}))
            return false;
        if (CTokenPrototype* picture = data->GetTokenPrototype())
        {
            if (Tokens().floatToken)
                Tokens().floatToken(*picture, x, y);
        }
        // A token dragged off its map leaves it.
        if (CTokenInstance* instance = data->GetTokenInstance())
        {
            // The drag data must not hold a token that no longer exists.
            data->RemoveTokenInstance(instance);
            if (Tokens().deleteToken)
                Tokens().deleteToken(instance);
        }
        return true;
    }
    if (data->SelectType("shortcut"))
        if (const auto* shortcut = data->GetShortcutData())
        {
            DropShortcut(*shortcut, x, y);
            return true;
        }
    return false;
}
