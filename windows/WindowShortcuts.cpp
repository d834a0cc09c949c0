// The keypad shortcuts over the window stack.
#include "windows/WindowShortcuts.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "desktop/ShortcutManager.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

std::string CShortcutWindow::ClassName() const
{
    // A window with no class gives an empty class name, so a shortcut stored for it matches no
    // window found by class.
    return m_window->GetClass() ? m_window->GetClass()->name : std::string();
}

std::string CShortcutWindow::RecordPath() const
{
    return m_window->NodePath();
}

bool CShortcutWindow::IsMinimised() const
{
    return m_window->minimized;
}

void CShortcutWindow::ToggleMinimize()
{
    m_window->ToggleMinimize(nullptr);
}

void CShortcutWindow::Repaint()
{
    m_window->Invalidate();
}

// Every call overwrites the one m_seen value, so the pointer handed out by TopWindow or FindWindow
// is only good until the next of those calls. Closing windows and panels come back as null, as if
// absent.
IShortcutWindow* CWindowShortcuts::Seen(CWindowInstance* window)
{
    if (!window || window->IsClosing() || window->IsPanel())
        return nullptr;
    m_seen = CShortcutWindow(window);
    return &m_seen;
}

IShortcutWindow* CWindowShortcuts::TopWindow()
{
    return Seen(WindowStack().GetTopWindow());
}

IShortcutWindow* CWindowShortcuts::FindWindow(const std::string& className, const std::string& recordPath)
{
    // An empty path looks only for a window of that class that has no record.
    if (recordPath.empty())
        return Seen(WindowStack().FindWindow(className, ""));
    // A record deleted meanwhile leaves no window of its own: a record-less window of the same
    // class is another window.
    const CDataBaseNode* node = CampaignRoot().FindNode(recordPath, false);
    return node ? Seen(WindowStack().FindWindowByNode(className, node)) : nullptr;
}

void CWindowShortcuts::BringToFront(IShortcutWindow& window)
{
    // The cast assumes the window came from TopWindow or FindWindow of this object. Instance is
    // null for a default-made value, and then nothing moves.
    if (CWindowInstance* instance = static_cast<CShortcutWindow&>(window).Instance())
        WindowStack().BringToFront(instance);
}

void CWindowShortcuts::StartBlinkTimer(unsigned ms)
{
    // Without a callback given to the constructor, no timer starts and nothing else happens.
    if (m_startBlinkTimer)
        m_startBlinkTimer(ms);
}

bool IsShortcutBlinking(CWindowInstance* window)
{
    // Wraps the window in a temporary value, so the shortcut manager sees it the same way as
    // through TopWindow and FindWindow.
    return ShortcutManager().IsBlinking(CShortcutWindow(window));
}
