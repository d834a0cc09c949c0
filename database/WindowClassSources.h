// The data source path of a window class of the loaded ruleset, as the database's readers
// need it to complete record names of links. The ruleset side installs the lookup; without
// one (or for an unknown class) nothing is completed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// True and the class's data source path when the class is known.
using WindowClassSourceLookup = std::function<bool(std::string_view className, std::string& dataSource)>;

void SetWindowClassSourceLookup(WindowClassSourceLookup lookup);
bool FindWindowClassDataSource(std::string_view className, std::string& dataSource);
