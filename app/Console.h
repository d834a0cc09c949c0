// The Console: the Console window the log routine shows its lines in, opened when a line
// needs one or on request, forgotten when the user closes it.
#pragma once

#include "app/ConsoleWindow.h"
#include "platform/ConsoleLog.h"

#include <memory>
#include <vector>

class CConsole : public IConsoleSink
{
public:
    // The program has one, living as long as its windows may: it plugs itself into the log
    // routine and closes its windows when it goes.
    CConsole();
    ~CConsole() override;
    CConsole(const CConsole&) = delete;
    CConsole& operator=(const CConsole&) = delete;

    bool IsOpen() const override { return m_window != nullptr; }
    bool Open() override;
    void AddLine(const std::string& line, uint32_t colour) override;

    CConsoleWindow* Window() const { return m_window; }

private:
    void Closed(CConsoleWindow& window);
    void DropClosed();

    // Every window still on screen; a new one takes the lines, earlier ones keep theirs.
    std::vector<std::unique_ptr<CConsoleWindow>> m_windows;
    std::vector<std::unique_ptr<CConsoleWindow>> m_closed;
    CConsoleWindow* m_window = nullptr;
};

// Opens a new Console window that from now on receives the lines; false when none can be
// made (or there is no Console).
bool OpenConsoleWindow();
// Shows the Console window: the open one, else a new one; false when none can be made.
bool ShowConsoleWindow();
// Shows a line (colour a Windows colour value) in the Console window when one is open.
void AddConsoleLine(const std::string& line, uint32_t colour);
