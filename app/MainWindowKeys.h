// The main window's own key bindings: function keys, keypad window shortcuts, Print Screen
// and the modifier keys; every other key goes to the keyboard focus holder and, when it
// does not take it, may fire the key-combination event.
#pragma once

#include <cstdint>

// What the key handling calls; the program wires the real subsystems in, tests record.
class IMainWindowKeyTargets
{
public:
    virtual ~IMainWindowKeyTargets() = default;
    virtual void NoteUserActivity() = 0;
    // Shift, Control or Alt changed: the hot key bar and chat window redraw, scripts hear it.
    virtual void ModifierChanged(uint32_t virtualKey, bool down) = 0;
    virtual void OpenConsole() = 0;
    virtual void RequestRulesetReload() = 0;
    virtual void ActivateHotKey(int slot) = 0;
    virtual void StoreShortcut(int slot) = 0;
    virtual void RecallShortcut(int slot) = 0;
    // True while a drag is in progress; CancelDrag ends it.
    virtual bool DragInProgress() const = 0;
    virtual void CancelDrag() = 0;
    // The key goes to the keyboard focus holder (focusing the chat entry box first when
    // none holds it); true when the holder took it.
    virtual bool SendKeyToFocus(uint32_t message, uint32_t virtualKey, uint32_t scanCode) = 0;
    virtual bool SendCharToFocus(uint32_t message, uint32_t character, uint32_t scanCode) = 0;
    virtual void FireKeyCombination(uint32_t virtualKey, uint32_t scanCode, uint32_t flags) = 0;
    virtual void SaveScreenshot() = 0;
    // Control 8, Alt 32, Shift 4 of the keys held now.
    virtual uint32_t ModifierFlags() const = 0;
};

// The window shortcut slot of a keypad key (scan codes 71 to 82 without the extended bit),
// or -1 for any other key.
int KeypadShortcutSlot(uint32_t scanCode, bool extended);

class CMainWindowKeys
{
public:
    explicit CMainWindowKeys(IMainWindowKeyTargets& targets) : m_targets(targets) {}

    void OnKeyDown(uint32_t message, uint32_t virtualKey, intptr_t lParam, bool localMode);
    void OnKeyUp(uint32_t virtualKey, intptr_t lParam);
    void OnChar(uint32_t message, uint32_t character, intptr_t lParam);
    uint32_t LastKey() const { return m_lastKey; }

private:
    IMainWindowKeyTargets& m_targets;
    uint32_t m_lastKey = 0;
    bool m_shortcutStored = false;
};
