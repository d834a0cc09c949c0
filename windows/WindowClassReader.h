// Plugs window classes into ruleset loading: the `windowclass` reader and the steps that
// expand templates and compile control scripts once every file is read.
#pragma once

class CRulesetLoader;

void InstallWindowClassReader(CRulesetLoader& loader);
