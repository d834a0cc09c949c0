// The desktop's own radial menu, opened where no target offers one, and its commands.
#pragma once

#include <memory>

class CRadialMenu;

enum DesktopMenuCommand
{
    kDesktopExit = 1,
    kDesktopRestore = 2,
    kDesktopMaximize = 3,
    kDesktopArrangeDice = 4,
    kDesktopToggleDiceLock = 5,
};

// maximized: whether the main window is maximised now; diceLocked: the dice-arrange lock.
std::unique_ptr<CRadialMenu> BuildDesktopRadialMenu(bool maximized, bool diceLocked);
// The dice-arrange lock: while set, "Arrange dice" puts the tray dice where they stood when it was set.
bool DiceArrangeLocked();
// Carries out a command of the desktop menu; other values, 0 included, do nothing.
void OnDesktopMenuCommand(int command);
