// Plugs window classes into ruleset loading: the `windowclass` reader and the steps that
// expand templates and compile control scripts once every file is read.
#pragma once

#include <string>
#include <string_view>

class CRulesetLoader;

void InstallWindowClassReader(CRulesetLoader& loader);

// The data source of a loaded window class (link completion of formatted texts); false when
// the ruleset has no class of that name.
bool FindLoadedWindowClassDataSource(std::string_view className, std::string& dataSource);
