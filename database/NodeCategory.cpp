// A category of database nodes.
#include "database/NodeCategory.h"

#include <set>
#include <tuple>

bool CNodeCategory::operator<(const CNodeCategory& other) const
{
    return std::tie(m_name, m_mergeId, m_baseIcon, m_decalIcon) <
           std::tie(other.m_name, other.m_mergeId, other.m_baseIcon, other.m_decalIcon);
}

const CNodeCategory* CNodeCategory::Intern(const CNodeCategory& category)
{
    if (category.IsEmpty())
        return nullptr;
    // Leaked on purpose: nodes of global trees may point here while they are destroyed at exit.
    static auto* pool = new std::set<CNodeCategory>();
    return &*pool->insert(category).first;
}

const CNodeCategory& CNodeCategory::Empty()
{
    static const CNodeCategory empty;
    return empty;
}
