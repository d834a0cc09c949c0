// The ruleset readers of the dice: "die", "customdie" and "modcollector".
#pragma once

class CRulesetLoader;

void InstallDieShapeReaders(CRulesetLoader& loader);
