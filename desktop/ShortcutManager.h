// The ten keypad window shortcuts: holding a keypad key stores the top window in its slot, a
// short press brings that window back to the front; a stored window blinks out for 100 ms.
#pragma once

#include "desktop/ShortcutWindows.h"

#include <array>
#include <optional>
#include <string>

class CShortcutManager
{
public:
    static constexpr int kSlots = 10;
    static constexpr unsigned kBlinkMs = 100;

    struct Slot
    {
        std::string className, recordPath;
    };

    void Store(int slot, IShortcutWindows& windows);
    void Recall(int slot, IShortcutWindows& windows);
    // Timer 3: the stored window is drawn again. The window is found by its class and record,
    // so one closed meanwhile is not touched.
    void OnBlinkTimer(IShortcutWindows& windows);
    // Whether the window stack leaves this window out of the drawing now.
    bool IsBlinking(const IShortcutWindow& window) const;

    const Slot& GetSlot(int slot) const { return m_slots[size_t(slot)]; }
    // Empties the slots (between tests; the program keeps them for its whole run).
    void Reset();

private:
    std::array<Slot, kSlots> m_slots;
    std::optional<Slot> m_justStored;
};

// Restores the open window of the class and record and brings it to the front; false when
// no such window is open.
bool BringBackWindow(IShortcutWindows& windows, const std::string& className, const std::string& recordPath);

// The program's one shortcut manager.
CShortcutManager& ShortcutManager();
