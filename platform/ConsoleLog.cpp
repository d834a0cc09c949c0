// The console log routine.
#include "platform/ConsoleLog.h"

#include "platform/Paths.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace
{
IConsoleSink* g_sink = nullptr;
bool g_autoOpen = false;
IConsoleLogGate* g_gate = nullptr;
} // namespace

const char* LogCategoryWord(LogCategory category)
{
    // Indexed by the category's numeric value; a value past the five words falls back to Runtime.
    static const char* const words[] = {"Runtime", "Ruleset", "Database", "Network", "Script"};
    unsigned index = static_cast<unsigned>(category);
    return index < 5 ? words[index] : "Runtime";
}

const char* LogLevelWord(LogLevel level)
{
    static const char* const words[] = {"Error", "Warning", "Notice"};
    unsigned index = static_cast<unsigned>(level);
    return index < 3 ? words[index] : "Notice";
}

uint32_t LogLevelColour(LogLevel level)
{
    // Errors and warnings each get a colour of their own, and every other level gets 0.
    switch (level)
    {
    case LogError:
        return 0x0000FF;
    case LogWarning:
        return 0x0080FF;
    default:
        return 0;
    }
}

void SetConsoleSink(IConsoleSink* sink) { g_sink = sink; }

void SetConsoleAutoOpen(bool flag) { g_autoOpen = flag; }

IConsoleLogGate* SetConsoleLogGate(IConsoleLogGate* gate)
{
    IConsoleLogGate* previous = g_gate;
    g_gate = gate;
    return previous;
}

std::string ConsoleLogPath() { return qv::DataFolderPath() + "console.log"; }

void DeleteConsoleLog() { ::unlink(ConsoleLogPath().c_str()); }

int LogConsoleMessage(const char* text, LogCategory category, LogLevel level)
{
    std::string admitted;
    // The gate works on a copy that it may rewrite, and what is logged afterwards is that copy.
    if (IConsoleLogGate* gate = g_gate)
    {
        admitted = text ? text : "";
        // The gate may log itself: it is not asked about its own lines.
        g_gate = nullptr;
        bool admit = gate->Admit(category, level, admitted);
        g_gate = gate;
        if (!admit)
            return 0;
        text = admitted.c_str();
    }
    // The line holds at most 1023 characters, and any longer text is cut off.
    char line[1024];
    std::snprintf(line, sizeof line, "%s %s: %s", LogCategoryWord(category), LogLevelWord(level),
                  text ? text : "");

    // A closed sink is opened only when auto-open is set or the line is an error. Otherwise the
    // line goes to stderr instead.
    if (g_sink && !g_sink->IsOpen() && (g_autoOpen || level == LogError))
        g_sink->Open();
    if (g_sink && g_sink->IsOpen())
        g_sink->AddLine(line, LogLevelColour(level));
    else
        std::fprintf(stderr, "%s\n", line);

    // The file is opened, appended to and closed for each line, so nothing stays open between
    // messages. If it cannot be opened, 0 is returned, as fclose returns on success.
    FILE* file = std::fopen(ConsoleLogPath().c_str(), "a");
    if (!file)
        return 0;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Each line is stamped with the local day.month.year hour:minute.
    std::fprintf(file, "[%02u.%02u.%04u %02u:%02u] %s\n", unsigned(local.tm_mday), unsigned(local.tm_mon + 1),
                 unsigned(local.tm_year + 1900), unsigned(local.tm_hour), unsigned(local.tm_min), line);
    return std::fclose(file);
}

int LogConsoleFormat(LogCategory category, LogLevel level, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Formatted text past 1023 characters is cut before the gate sees it.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return LogConsoleMessage(text, category, level);
}
