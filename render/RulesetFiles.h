// How the drawing readers reach ruleset files: open one by name, and record it as used by
// the session. The ruleset loader fills these in.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct RulesetFiles
{
    // Files opened with OpenRulesetFile; no used-file record until one is given.
    static RulesetFiles Default();

    // The whole file of the current ruleset or extension; nothing when it cannot be opened.
    std::function<std::optional<std::string>(const std::string& name)> open;
    // Records the name in the session's list of used files.
    std::function<void(const std::string& name)> recordUsed;
};
