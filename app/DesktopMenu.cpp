// The desktop's radial menu and its commands.
#include "app/DesktopMenu.h"

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "desktop/RadialMenu.h"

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
    menu->AddItem(5, diceLocked ? "unlockdice" : "lockdice", kDesktopToggleDiceLock, nullptr, nullptr);
    return menu;
}

void OnDesktopMenuCommand(int command)
{
    CMainWindow* window = CMainWindow::Instance();
    switch (command)
    {
    case kDesktopExit:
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
    default:
        // Arranging and locking the dice belong to the 3D dice.
        break;
    }
}
