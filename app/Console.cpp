// The Console and its window's lifetime.
#include "app/Console.h"

#include "app/ShellSteps.h"
#include "net/NetUser.h"

#include <algorithm>
#include <cstdio>

namespace
{
// This points to the single Console that the free functions below reach; it is null before
// construction and after destruction, and then those functions do nothing or return false.
CConsole* g_console = nullptr;
} // namespace

CConsole::CConsole()
{
    g_console = this;
    SetConsoleSink(this);
    // The OpenConsole step reports 1 when a window was made and 0 otherwise; the destructor
    // removes the step together with the sink.
    ShellSteps().Set(ShellStep::OpenConsole,
                     [](const ShellStepArgs&) { return OpenConsoleWindow() ? 1 : 0; });
}

CConsole::~CConsole()
{
    ShellSteps().Set(ShellStep::OpenConsole, nullptr);
    SetConsoleSink(nullptr);
    g_console = nullptr;
}

bool CConsole::Open()
{
    // Windows closed since the last call are destroyed here, outside their own event handling.
    DropClosed();
    auto window = std::make_unique<CConsoleWindow>([this](CConsoleWindow& closed) { Closed(closed); });
    std::string error;
    if (!window->Create("Console (" + LocalUserName() + ")", &error))
    {
        // No log line here: the log routine is what called.
        std::fprintf(stderr, "The Console window cannot be made: %s\n", error.c_str());
        return false;
    }
    // The new window receives all further lines; earlier windows stay in m_windows and keep their
    // text.
    m_window = window.get();
    m_windows.push_back(std::move(window));
    return true;
}

void CConsole::AddLine(const std::string& line, uint32_t colour)
{
    DropClosed();
    // Lines that arrive while no window is open are dropped.
    if (m_window)
        m_window->AddLine(line, colour);
}

void CConsole::Closed(CConsoleWindow& window)
{
    // Lines stop going anywhere only when the closed window was the receiving one; if an older
    // window closes, m_window is left alone.
    if (m_window == &window)
        m_window = nullptr;
    // Destroyed later: this runs inside the window's own event handling.
    auto it =
        std::find_if(m_windows.begin(), m_windows.end(), [&](const auto& w) { return w.get() == &window; });
    if (it != m_windows.end())
    {
        m_closed.push_back(std::move(*it));
        m_windows.erase(it);
    }
}

void CConsole::DropClosed()
{
    m_closed.clear();
}

bool OpenConsoleWindow()
{
    return g_console && g_console->Open();
}

bool ShowConsoleWindow()
{
    // Unlike OpenConsoleWindow, this reuses an open window instead of making a second one.
    return g_console && (g_console->IsOpen() || g_console->Open());
}

void AddConsoleLine(const std::string& line, uint32_t colour)
{
    if (g_console)
        g_console->AddLine(line, colour);
}
