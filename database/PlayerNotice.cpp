// A line for the person at this program.
#include "database/PlayerNotice.h"

#include "platform/ConsoleLog.h"

namespace
{
// A function-local static, so the hook exists on first use whatever the order of static
// initialisation; an empty function means only the console shows the line.
std::function<void(const std::string&)>& Shown()
{
    static std::function<void(const std::string&)> show;
    return show;
}
} // namespace

void TellThisPlayer(const std::string& line, LogCategory category, LogLevel level)
{
    // The console gets the line whether or not a hook is set.
    LogConsoleMessage(line, category, level);
    if (Shown())
        Shown()(line);
}

void SetThisPlayerNotice(std::function<void(const std::string&)> show)
{
    Shown() = std::move(show);
}

bool HasThisPlayerNotice()
{
    return static_cast<bool>(Shown());
}
