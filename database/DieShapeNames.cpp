// The names of the die shapes the loaded ruleset defines.
#include "database/DieShapeNames.h"

#include <set>

namespace
{
std::set<std::string, std::less<>>& Names()
{
    static std::set<std::string, std::less<>> names;
    return names;
}
} // namespace

namespace DieShapeNames
{
void Register(std::string_view name)
{
    if (!name.empty())
        Names().emplace(name);
}

void Clear()
{
    Names().clear();
}

bool IsKnown(std::string_view name)
{
    return Names().find(name) != Names().end();
}
} // namespace DieShapeNames
