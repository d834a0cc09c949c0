// The seven timers of the main window and what each does when it fires.
#pragma once

enum MainWindowTimerId : unsigned
{
    TimerPump = 1,          // every 30 ms: network pump, token movement, lighting fade, pastes
    TimerRadialMenu = 2,    // one shot, 1000 ms after a right button press
    TimerShortcutBlink = 3, // one shot, 100 ms after a window shortcut is stored
    TimerChatTyping = 4,    // one shot, 5000 ms after a keystroke in the chat entry
    TimerIdle = 5,          // one shot, 60000 ms after the last input
    TimerAutoSave = 6,      // every 300000 ms on the host
    TimerTooltip = 7,       // the hover delay of the target under the pointer
};

constexpr unsigned kPumpPeriodMs = 30;
constexpr unsigned kRadialMenuDelayMs = 1000;
constexpr unsigned kShortcutBlinkMs = 100;
constexpr unsigned kChatTypingMs = 5000;
constexpr unsigned kIdleDelayMs = 60000;
constexpr unsigned kAutoSavePeriodMs = 300000;


// Runs the work of a timer. One-shot timers are killed through killTimer before their work.
// campaignOpen tells the auto-save whether there is anything to save.
void OnMainWindowTimer(unsigned id, void (*killTimer)(unsigned id), bool campaignOpen);
