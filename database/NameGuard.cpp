// Refusing names that would leave their folder.
#include "database/NameGuard.h"

#include "platform/ConsoleLog.h"
#include "platform/Files.h"

std::optional<std::string> GuardName(const std::string& root, const std::string& name)
{
    // Nothing when the name is refused.
    std::optional<std::string> path = qv::ResolveUnder(root, name);
    // Empty names are refused without a log entry; a too long name shows only its first 64
    // characters, so the log line stays short.
    if (!path && !name.empty())
    {
        if (name.size() > qv::kMaxPathLength)
            LogConsoleFormat(LogRuntime, LogError, "File name too long (over %zu characters): '%.64s...'",
                             qv::kMaxPathLength, name.c_str());
        else
            LogConsoleFormat(LogRuntime, LogError, "Refused file name '%s': it leaves its folder",
                             name.c_str());
    }
    return path;
}

bool GuardSingleName(const std::string& name, const char* what)
{
    // Empty names fail here too, unlogged.
    if (qv::IsSinglePathComponent(name))
        return true;
    if (!name.empty())
        LogConsoleFormat(LogRuntime, LogError, "Refused %s name '%s'", what, name.c_str());
    return false;
}
