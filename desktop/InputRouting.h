// The input half of the main window's procedure: mouse messages to the mouse targets (hover,
// tooltips, presses and the capture, drags and drops, the radial menu and its choice, the
// wheel) and keys and characters to the keyboard focus holder.
#pragma once

#include "desktop/RadialMenu.h"
#include "render/RenderTypes.h"

#include <cstdint>
#include <functional>
#include <memory>

class CDragDropToken;

// What the routing needs of the main window and the other subsystems.
struct InputRoutingHooks
{
    std::function<void(unsigned id, unsigned milliseconds)> setTimer;
    std::function<void(unsigned id)> killTimer;
    // The desktop's own menu, opened where no target offers one.
    std::function<std::unique_ptr<CRadialMenu>()> buildDesktopMenu;
    std::function<void(int command)> desktopMenuCommand;
    // Moves the system pointer by a distance (a menu moved into the client area).
    std::function<void(int dx, int dy)> movePointer;
    // A drop offered to the dice tray before any target; true when the tray took it.
    std::function<bool(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)> dropOnDiceTray;
    // A drop that neither the tray nor a target took ends on the empty desktop; true when the
    // desktop took it.
    std::function<bool(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data)> dropOnDesktop;
    // The 3D dice in the hand: a left or middle press offered to them (true when it took a tray
    // die), the held dice following the pointer, thrown where the button is let go, or put back
    // (Escape, the right button).
    std::function<bool(int x, int y)> pickUpDice;
    std::function<void(int x, int y)> moveHeldDice;
    std::function<void(int x, int y)> throwHeldDice;
    std::function<void()> putBackHeldDice;
    // The right button while dice are held: one more die like the held one.
    std::function<void(int x, int y)> addHeldDie;
    // The dice tray's menu for the tray die at a point (null when none is there) and its
    // commands, carried out at the pointer.
    std::function<std::unique_ptr<CRadialMenu>(int x, int y)> buildDiceTrayMenu;
    std::function<void(int command, int x, int y)> diceTrayMenuCommand;
    // Whether the 3D hand holds dice (a menu command or a die control put them there).
    std::function<bool()> handHoldsDice;
    // Whether a tray die lies within reach of the point (the pointer shows it can be grabbed).
    std::function<bool(int x, int y)> trayDieAt;
};

class CInputRouting
{
public:
    // The main window's timers the routing starts.
    static constexpr unsigned kRadialMenuTimer = 2;
    static constexpr unsigned kTooltipTimer = 7;
    static constexpr unsigned kRadialMenuDelayMs = 1000;
    static constexpr int kDragDistance = 3;
    static constexpr int kMenuMargin = 15;

    // Hears when the capture target goes away; a routing made while another one hears it
    // (a tool's own, say) takes over until it goes, and the one before it hears again.
    CInputRouting();
    ~CInputRouting();
    CInputRouting(const CInputRouting&) = delete;
    CInputRouting& operator=(const CInputRouting&) = delete;

    void SetHooks(InputRoutingHooks hooks) { m_hooks = std::move(hooks); }

    // A mouse message of the main window (moves, presses, releases, the wheel).
    void OnMouseMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Timer 2: the right button held still opens the menu under the pointer.
    void OnRadialMenuTimer();
    // Timer 7: the tooltip of the hovered target shows.
    void OnTooltipTimer();
    // A key or character for the focus holder (the fallback target first when none holds
    // it); the holder's answer, 0 when dropped.
    int SendToFocus(uint32_t message, uint32_t key, uint32_t scanCode);
    // A drag or dice in the hand: Escape ends either.
    bool DragInProgress() const { return m_dragging || m_diceHeld; }
    bool DiceHeld() const { return m_diceHeld; }
    void CancelDrag();
    void OpenRadialMenuAt(int x, int y);
    // Forgets the routing's own state (reload, shutdown, tests).
    void Reset();

private:
    void OnMouseMove(uint32_t keys, intptr_t point);
    void OnButtonDown(uint32_t message, uint32_t keys, intptr_t point);
    void OnRightButtonUp(uint32_t keys, intptr_t point);
    void OnButtonUp(uint32_t message, uint32_t keys, intptr_t point);
    void OnWheel(uintptr_t wParam, intptr_t point);
    void LeaveHover();
    void Hover(intptr_t point);
    void Drop(uint32_t message, uint32_t keys, intptr_t point);
    // The end of a drag told to the capture target (when it is still there), then the drag
    // data, the capture and the dispatch target cleared, whatever the target does.
    void EndDrag(uint32_t message, uint32_t keys, intptr_t point);
    // The release that chooses from the open menu.
    void ChooseFromMenu(intptr_t point);
    // The menu of the target under the point (which then holds the capture), else the desktop's.
    std::unique_ptr<CRadialMenu> BuildTargetMenu(int x, int y);
    bool PickUpDice(intptr_t point);
    // Dice put into the hand by a menu command or a drag start are held from now on.
    bool HoldDiceInHand();
    // The release of held dice: dropped on a target that takes them, or thrown.
    void LetGoOfDice(uint32_t message, uint32_t keys, intptr_t point);
    void BeginHoldingDice();
    void PutBackDice();
    // The target that held the drag went away (its window closed): the drag ends, nothing
    // stays on the pointer.
    void OnCaptureLost();
    // Ends a drag without a drop: the drag data goes and the dragging flag is cleared.
    void DropNothing();
    // Repaints what changed of the shown tooltip (its text, its place).
    void RepaintTooltip();
    void SetTimer(unsigned id, unsigned milliseconds);
    void KillTimer(unsigned id);

    // Makes the routing the one that hears of a lost capture (none: nobody hears).
    static void Listen(CInputRouting* routing);

    InputRoutingHooks m_hooks;
    // The routing that heard of a lost capture before this one took over.
    CInputRouting* m_previous = nullptr;
    bool m_dragging = false;
    bool m_chord = false;
    bool m_diceHeld = false;
    // The target of the drag went before the release: the press drags nothing more.
    bool m_pressSpent = false;
    intptr_t m_pressPoint = 0;
};

// The program's one routing.
CInputRouting& InputRouting();
