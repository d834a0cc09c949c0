// The keypad window shortcuts.
#include "desktop/ShortcutManager.h"

void CShortcutManager::Store(int slot, IShortcutWindows& windows)
{
    if (slot < 0 || slot >= kSlots)
        return;
    IShortcutWindow* top = windows.TopWindow();
    if (!top)
        return;
    // The window is asked to repaint before it becomes the blinking window.
    top->Repaint();
    m_slots[size_t(slot)] = Slot{top->ClassName(), top->RecordPath()};
    // While this holds the stored window, IsBlinking matches it. OnBlinkTimer clears it when the
    // one-shot timer fires.
    m_justStored = m_slots[size_t(slot)];
    windows.StartBlinkTimer(kBlinkMs);
}

void CShortcutManager::Recall(int slot, IShortcutWindows& windows)
{
    // A slot whose class name is empty was never stored, so recalling it does nothing.
    if (slot < 0 || slot >= kSlots || m_slots[size_t(slot)].className.empty())
        return;
    const Slot& s = m_slots[size_t(slot)];
    BringBackWindow(windows, s.className, s.recordPath);
}

bool BringBackWindow(IShortcutWindows& windows, const std::string& className, const std::string& recordPath)
{
    IShortcutWindow* window = windows.FindWindow(className, recordPath);
    if (!window)
        return false;
    // A minimised window is restored first, so bringing it to the front shows it rather than only
    // reordering it.
    if (window->IsMinimised())
        window->ToggleMinimize();
    windows.BringToFront(*window);
    return true;
}

void CShortcutManager::OnBlinkTimer(IShortcutWindows& windows)
{
    if (!m_justStored)
        return;
    // The slot is moved out and cleared before the repaint, so IsBlinking already answers false
    // for that window and the repaint draws it again.
    const Slot stored = std::move(*m_justStored);
    m_justStored.reset();
    if (IShortcutWindow* window = windows.FindWindow(stored.className, stored.recordPath))
        window->Repaint();
}

bool CShortcutManager::IsBlinking(const IShortcutWindow& window) const
{
    return m_justStored && m_justStored->className == window.ClassName() &&
           m_justStored->recordPath == window.RecordPath();
}

void CShortcutManager::Reset()
{
    *this = CShortcutManager();
}

CShortcutManager& ShortcutManager()
{
    static CShortcutManager manager;
    return manager;
}
