// The desktop's radial menu and its commands.
#include "app/DesktopMenu.h"

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "chat/Scene.h"
#include "desktop/RadialMenu.h"

namespace
{
// The dice-arrange lock of the desktop menu.
bool g_diceLocked = false;
} // namespace

// Builds a new menu on every call, so the caller must rebuild it for slot 2 to match the window's
// current state and for slot 5 to match the current lock. Exit sits behind a sub-menu whose only
// item, "Confirm exit", is in slot 0, with its back slot at 4.
std::unique_ptr<CRadialMenu> BuildDesktopRadialMenu(bool maximized, bool diceLocked)
{
    auto menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon("menuhub");
    auto confirm = std::make_unique<CRadialMenu>();
    confirm->SetHubIcon("menuhub");
    confirm->AddItem(0, "closeprogram", kDesktopExit, "Confirm exit", nullptr);
    confirm->SetBackSlot(4);
    menu->AddSubMenu(0, "closeprogram", std::move(confirm), "Exit program");
    if (maximized)
        menu->AddItem(2, "restorewindow", kDesktopRestore, "Restore window", nullptr);
    else
        menu->AddItem(2, "maximizewindow", kDesktopMaximize, "Maximize window", nullptr);
    menu->AddItem(6, "arrangedice", kDesktopArrangeDice, "Arrange dice", nullptr);
    // The icon and label tell what choosing the item will do: while locked, choosing it goes back
    // to the default arrange position.
    menu->AddItem(5, diceLocked ? "unlockdice" : "lockdice", kDesktopToggleDiceLock,
                  diceLocked ? "Default arrange position" : "Set arrange position", nullptr);
    return menu;
}

bool DiceArrangeLocked()
{
    return g_diceLocked;
}

void OnDesktopMenuCommand(int command)
{
    CMainWindow* window = CMainWindow::Instance();
    switch (command)
    {
    case kDesktopExit:
        // The closing flag is set even when there is no main window to post the quit code -1 to.
        ApplicationClosing = true;
        if (window)
            window->PostQuit(-1);
        break;
    case kDesktopRestore:
        if (window)
            window->SdlWindow().Restore();
        break;
    case kDesktopMaximize:
        if (window)
            window->SdlWindow().Maximize();
        break;
    case kDesktopArrangeDice:
        // Tray dice that were thrown and came to rest go back to the tray.
        if (CScene* scene = TheScene())
            scene->PlaceTrayDice(true);
        break;
    case kDesktopToggleDiceLock:
        // The lock flips even with no scene, and a scene made later is not told of it here.
        g_diceLocked = !g_diceLocked;
        if (CScene* scene = TheScene())
            scene->FollowTrayDice(g_diceLocked);
        break;
    default:
        break;
    }
}
