// Puts the ruleset's operations into the shell's step table.
#pragma once

class CShellSteps;

void WireRulesetSteps(CShellSteps& steps);
