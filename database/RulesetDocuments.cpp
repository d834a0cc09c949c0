// The kept ruleset documents.
#include "database/RulesetDocuments.h"

#include "database/DataNode.h"

#include <memory>
#include <vector>

namespace
{
std::vector<std::unique_ptr<CDataNode>>& Documents()
{
    static std::vector<std::unique_ptr<CDataNode>> documents;
    return documents;
}
} // namespace

void AddRulesetDocument(CDataNode* document)
{
    if (!document)
        return;
    for (const auto& kept : Documents())
        if (kept.get() == document)
            return;
    Documents().emplace_back(document);
}

size_t RulesetDocumentCount()
{
    return Documents().size();
}

void DeleteRulesetDocuments()
{
    // Moved out first: a destructor that looks at the list sees it empty.
    std::vector<std::unique_ptr<CDataNode>> documents;
    documents.swap(Documents());
}
