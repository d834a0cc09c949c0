// The open windows as the keypad shortcuts see them: a window is known by its class and the
// path of its record, never by a pointer kept between calls.
#pragma once

#include "desktop/ShortcutWindows.h"

#include <functional>

class CWindowInstance;

// One open window seen through the shortcuts; a value that lives only for one call.
class CShortcutWindow : public IShortcutWindow
{
public:
    explicit CShortcutWindow(CWindowInstance* window = nullptr) : m_window(window) {}
    CWindowInstance* Instance() const { return m_window; }

    std::string ClassName() const override;
    std::string RecordPath() const override;
    bool IsMinimised() const override;
    void ToggleMinimize() override;
    void Repaint() override;

private:
    CWindowInstance* m_window;
};

class CWindowShortcuts : public IShortcutWindows
{
public:
    // How timer 3 of the main window is started.
    explicit CWindowShortcuts(std::function<void(unsigned ms)> startBlinkTimer)
        : m_startBlinkTimer(std::move(startBlinkTimer))
    {
    }

    IShortcutWindow* TopWindow() override;
    IShortcutWindow* FindWindow(const std::string& className, const std::string& recordPath) override;
    void BringToFront(IShortcutWindow& window) override;
    void StartBlinkTimer(unsigned ms) override;

private:
    IShortcutWindow* Seen(CWindowInstance* window);

    std::function<void(unsigned)> m_startBlinkTimer;
    CShortcutWindow m_seen;
};

// Whether the window stack leaves the window out of this frame (it was just stored).
bool IsShortcutBlinking(CWindowInstance* window);
