// The data source path of a window class of the loaded ruleset, read from its definition:
// what the database's readers need to complete the record names of links.
#pragma once

#include <string>
#include <string_view>

// True and the path when the asset registry holds a window class of that name.
bool FindRulesetWindowClassDataSource(std::string_view className, std::string& dataSource);
