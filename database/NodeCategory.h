// A category of database nodes: how a categorised node groups its children.
#pragma once

#include <string>

class CNodeCategory
{
public:
    CNodeCategory() = default;
    CNodeCategory(std::string name, std::string mergeId, int baseIcon, int decalIcon)
        : m_name(std::move(name)), m_mergeId(std::move(mergeId)), m_baseIcon(baseIcon), m_decalIcon(decalIcon)
    {
    }

    const std::string& GetName() const { return m_name; }
    const std::string& GetMergeId() const { return m_mergeId; }
    int GetBaseIcon() const { return m_baseIcon; }
    int GetDecalIcon() const { return m_decalIcon; }

    // Empty name and mergeid, both icons 0.
    bool IsEmpty() const
    {
        return m_name.empty() && m_mergeId.empty() && m_baseIcon == 0 && m_decalIcon == 0;
    }
    // Equal when all four fields are equal (texts compared exactly).
    bool operator==(const CNodeCategory& other) const = default;
    // Any strict order over the four fields (for the shared pool of categories).
    bool operator<(const CNodeCategory& other) const;

    // The one shared copy of an equal category; nullptr for the empty category. Nodes keep
    // these pointers (a campaign has few distinct categories and many categorised nodes);
    // the copies live until the program ends.
    static const CNodeCategory* Intern(const CNodeCategory& category);
    // The empty category.
    static const CNodeCategory& Empty();

private:
    std::string m_name;
    std::string m_mergeId;
    int m_baseIcon = 0;
    int m_decalIcon = 0;
};
