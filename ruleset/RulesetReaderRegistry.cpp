// The readers of ruleset definition elements by element name.
#include "ruleset/RulesetReaderRegistry.h"

// An empty reader erases the name instead of being stored, so Find then returns nullptr for it.
void CRulesetReaderRegistry::SetReader(const std::string& elementName, RulesetElementReader reader)
{
    if (reader)
        m_readers[elementName] = std::move(reader);
    else
        m_readers.erase(elementName);
}

// Points into the map; it stays valid until that name is erased.
const RulesetElementReader* CRulesetReaderRegistry::Find(const std::string& elementName) const
{
    auto it = m_readers.find(elementName);
    return it == m_readers.end() ? nullptr : &it->second;
}

// In name order, as the map keeps them.
std::vector<std::string> CRulesetReaderRegistry::Names() const
{
    std::vector<std::string> names;
    for (const auto& reader : m_readers)
        names.push_back(reader.first);
    return names;
}
