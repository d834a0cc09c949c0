// The installed lookup of window class data sources.
#include "database/WindowClassSources.h"

namespace
{
WindowClassSourceLookup& Lookup()
{
    static WindowClassSourceLookup lookup;
    return lookup;
}
} // namespace

void SetWindowClassSourceLookup(WindowClassSourceLookup lookup)
{
    Lookup() = std::move(lookup);
}

bool FindWindowClassDataSource(std::string_view className, std::string& dataSource)
{
    return Lookup() && Lookup()(className, dataSource);
}
