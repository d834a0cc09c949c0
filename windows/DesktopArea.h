// The desktop: the main window's client area as the mouse target that holds the panels of the
// program mode, lays them out, draws their windows and hit-tests them.
#pragma once

#include "desktop/MouseTarget.h"
#include "desktop/RadialMenu.h"

class CGraphics;
class CWindowInstance;

class CDesktopArea : public IMouseTarget
{
public:
    // Gives every panel of the mode (ModeHost, ModeClient, ModeLocal) a window of its class,
    // joins the mouse targets and lays out.
    void BuildForMode(int programMode);
    void LayoutPanels();
    void DrawPanels(CGraphics& graphics);
    // A panel's window that closes leaves its panel.
    void DetachWindow(CWindowInstance* window);
    IMouseTarget* HitTest(int x, int y) override;
};

// The program's one desktop.
CDesktopArea& DesktopArea();
// Closes every panel's window; the panels stay for the next desktop (all windows close).
void CloseDesktopPanelWindows();
// Closes every panel's window and forgets every panel (the ruleset's assets are cleared).
void DestroyDesktopPanels();
