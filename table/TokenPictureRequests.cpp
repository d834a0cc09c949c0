// Token picture requests on their way, and when to ask again.
#include "table/TokenPictureRequests.h"

bool CTokenPictureRequests::Ask(const std::string& name)
{
    auto [entry, added] = m_onTheirWay.try_emplace(name, false);
    if (!added)
        entry->second = true;
    return added;
}

bool CTokenPictureRequests::Answered(const std::string& name, bool ok)
{
    auto entry = m_onTheirWay.find(name);
    if (entry == m_onTheirWay.end())
        return false;
    const bool wantedAgain = entry->second;
    m_onTheirWay.erase(entry);
    return !ok && wantedAgain;
}
