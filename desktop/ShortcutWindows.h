// The windows as the keypad shortcuts see them: the top window, finding an open window by its
// class and record, bringing it to the front, and timer 3.
#pragma once

#include <string>

class IShortcutWindow
{
public:
    virtual ~IShortcutWindow() = default;
    virtual std::string ClassName() const = 0;
    // The path of the window's database node ("" without one).
    virtual std::string RecordPath() const = 0;
    virtual bool IsMinimised() const = 0;
    virtual void ToggleMinimize() = 0;
    virtual void Repaint() = 0;
};

class IShortcutWindows
{
public:
    virtual ~IShortcutWindows() = default;
    // The window on top of the window stack, or none.
    virtual IShortcutWindow* TopWindow() = 0;
    // The open window of that class and record, or none.
    virtual IShortcutWindow* FindWindow(const std::string& className, const std::string& recordPath) = 0;
    virtual void BringToFront(IShortcutWindow& window) = 0;
    // Starts timer 3 of the main window (one shot).
    virtual void StartBlinkTimer(unsigned ms) = 0;
};
