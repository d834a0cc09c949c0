// What an installed extension says about itself in its "extension.xml".
#pragma once

#include <map>
#include <string>
#include <utility>

struct CExtensionInfo
{
    std::string name;
    std::string folder; // below "extensions/"; a pack keeps its ".ext"
    std::string author;
    std::string description;
    int version = 0; // major * 1000 + minor
    // Name to (minimum, maximum); 0 for no bound.
    std::map<std::string, std::pair<int, int>> dependencies;
    std::map<std::string, std::pair<int, int>> rulesets;
};
