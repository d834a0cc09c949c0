// The names of the die shapes the loaded ruleset defines (die and custom die definitions).
// The asset registry fills it while the ruleset loads and clears it when it is emptied;
// dice values accept only these names.
#pragma once

#include <string>
#include <string_view>

namespace DieShapeNames
{
void Register(std::string_view name);
void Clear();
// Exact comparison.
bool IsKnown(std::string_view name);
} // namespace DieShapeNames
