// The main window's own key bindings.
#include "app/MainWindowKeys.h"

#include "platform/input/WindowMessages.h"

using namespace qv;

namespace
{
bool IsModifier(uint32_t vk) { return vk == kVkShift || vk == kVkControl || vk == kVkMenu; }
} // namespace

// Subtracting 71 gives 0 to 11, and each of the two later steps takes one more off, so twelve scan
// codes fall into slots 0 to 9. For example, 74 and 75 both give 3, 78 and 79 both give 6, and 82
// gives 9. Extended keys that share these scan codes get -1.
int KeypadShortcutSlot(uint32_t scanCode, bool extended)
{
    if (extended || scanCode < 71 || scanCode > 82)
        return -1;
    int slot = static_cast<int>(scanCode) - 71;
    // Keypad minus shares slot 3 with Num 4, keypad plus slot 6 with Num 1.
    if (scanCode >= 75)
        --slot;
    if (scanCode >= 79)
        --slot;
    return slot;
}

// NoteUserActivity runs first, so every key-down counts as activity, even one that is swallowed
// later.
void CMainWindowKeys::OnKeyDown(uint32_t message, uint32_t virtualKey, intptr_t lParam, bool localMode)
{
    m_targets.NoteUserActivity();
    uint32_t scan = KeyScanCode(lParam);
    bool repeat = KeyIsRepeat(lParam);
    if (IsModifier(virtualKey))
        m_targets.ModifierChanged(virtualKey, true);

    // A repeat of an F key skips this block and goes on to the keypad test and the focus holder.
    // F1 to F12 give hot key slots 0 to 11.
    if (virtualKey >= kVkF1 && virtualKey <= kVkF12 && !repeat)
    {
        if (localMode)
        {
            m_targets.OpenConsole();
            m_targets.RequestRulesetReload();
        }
        else
            m_targets.ActivateHotKey(static_cast<int>(virtualKey - kVkF1));
        return;
    }
    int slot = KeypadShortcutSlot(scan, KeyIsExtended(lParam));
    if (slot >= 0)
    {
        // Holding the key stores the shortcut once; a short press recalls it on release.
        if (repeat && !m_shortcutStored)
        {
            m_targets.StoreShortcut(slot);
            m_shortcutStored = true;
        }
        return;
    }
    // Escape ends the drag but still goes on to the focus holder.
    if (m_targets.DragInProgress() && virtualKey == kVkEscape)
        m_targets.CancelDrag();
    // Any message other than the system key-down is passed on as a plain key-down.
    bool taken = m_targets.SendKeyToFocus(message == kWmSysKeyDown ? kWmSysKeyDown : kWmKeyDown, virtualKey, scan);
    // Comparing with m_lastKey stops the repeats of a held key from firing the combination again
    // and again. A combination fires only while some modifier flag is set.
    if (!taken && virtualKey != m_lastKey && !IsModifier(virtualKey))
    {
        uint32_t flags = m_targets.ModifierFlags();
        if (flags)
            m_targets.FireKeyCombination(virtualKey, scan, flags);
    }
    m_lastKey = virtualKey;
}

void CMainWindowKeys::OnKeyUp(uint32_t virtualKey, intptr_t lParam)
{
    m_targets.NoteUserActivity();
    // Clearing the last key lets the next press of the same key fire a combination again.
    if (m_lastKey == virtualKey)
        m_lastKey = 0;
    if (IsModifier(virtualKey))
    {
        m_shortcutStored = false;
        m_targets.ModifierChanged(virtualKey, false);
        return;
    }
    if (virtualKey == kVkSnapshot)
    {
        m_targets.SaveScreenshot();
        return;
    }
    // A release with no stored shortcut recalls the slot. The flag is then cleared, so the next
    // press starts fresh.
    int slot = KeypadShortcutSlot(KeyScanCode(lParam), KeyIsExtended(lParam));
    if (slot >= 0 && !m_shortcutStored)
        m_targets.RecallShortcut(slot);
    m_shortcutStored = false;
}

void CMainWindowKeys::OnChar(uint32_t message, uint32_t character, intptr_t lParam)
{
    m_targets.NoteUserActivity();
    // Characters from keypad shortcut keys are swallowed, so these keys never type into the focus
    // holder.
    if (KeypadShortcutSlot(KeyScanCode(lParam), KeyIsExtended(lParam)) >= 0)
        return;
    m_targets.SendCharToFocus(message == kWmSysChar ? kWmSysChar : kWmChar, character, KeyScanCode(lParam));
}
