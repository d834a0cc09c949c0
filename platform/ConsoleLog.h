// The console log routine: every problem the program can go on after is reported here,
// shown in the Console window (when one is open) or on the debugger output, and appended
// with a time stamp to "console.log" in the data folder.
#pragma once

#include <cstdint>
#include <string>

enum LogCategory
{
    LogRuntime = 0,
    LogRuleset = 1,
    LogDatabase = 2,
    LogNetwork = 3,
    LogScript = 4,
};

enum LogLevel
{
    LogError = 0,
    LogWarning = 1,
    LogNotice = 2,
};

const char* LogCategoryWord(LogCategory category);
const char* LogLevelWord(LogLevel level);
// The line colour of a level as a Windows colour value (red in the low byte).
uint32_t LogLevelColour(LogLevel level);

// The Console window as the log routine sees it; the application plugs the real window in.
class IConsoleSink
{
public:
    virtual ~IConsoleSink() = default;
    virtual bool IsOpen() const = 0;
    // Opens a new Console window; false when it cannot be made.
    virtual bool Open() = 0;
    virtual void AddLine(const std::string& line, uint32_t colour) = 0;
};

void SetConsoleSink(IConsoleSink* sink);
void SetConsoleAutoOpen(bool flag);

// Sees every line before it is written: the network layer installs one while it handles a
// peer's request, so that what the request makes the program report is counted against the
// peer and held to a rate. Admit may add to the text; false leaves the line out.
class IConsoleLogGate
{
public:
    virtual ~IConsoleLogGate() = default;
    virtual bool Admit(LogCategory category, LogLevel level, std::string& text) = 0;
};
// Installs a gate (nullptr: none); returns the one it replaces.
IConsoleLogGate* SetConsoleLogGate(IConsoleLogGate* gate);

// Builds "%s %s: %s" (category, level, text; cut to 1023 bytes), shows it, appends it to
// the log file with "[%02u.%02u.%04u %02u:%02u] ". Returns 0.
int LogConsoleMessage(const char* text, LogCategory category, LogLevel level);
inline int LogConsoleMessage(const std::string& text, LogCategory category, LogLevel level)
{
    return LogConsoleMessage(text.c_str(), category, level);
}
// printf-style convenience.
int LogConsoleFormat(LogCategory category, LogLevel level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Deletes "console.log" in the data folder (once at start-up).
void DeleteConsoleLog();
// The path of "console.log" in the data folder.
std::string ConsoleLogPath();
