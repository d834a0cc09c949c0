// The path guard as file lookup uses it: names from outside that would leave their folder
// are refused with a console error.
#pragma once

#include <optional>
#include <string>

// root joined with the cleaned name ('\' read as '/'), or nothing when the name is empty,
// absolute, holds "..", NUL or control characters, or is longer than 259 characters. Refused
// names other than empty ones are logged as Runtime errors.
std::optional<std::string> GuardName(const std::string& root, const std::string& name);
// True for a name that may be one folder or file name (a campaign, ruleset, module or
// extension name); others are logged.
bool GuardSingleName(const std::string& name, const char* what);
