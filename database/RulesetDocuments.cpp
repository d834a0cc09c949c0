// The kept ruleset documents.
#include "database/RulesetDocuments.h"

#include "database/DataNode.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace
{
std::vector<std::unique_ptr<CDataNode>>& Documents()
{
    static std::vector<std::unique_ptr<CDataNode>> documents;
    return documents;
}

// The same documents, for the duplicate test.
std::unordered_set<const CDataNode*>& Kept()
{
    static std::unordered_set<const CDataNode*> kept;
    return kept;
}
} // namespace

void AddRulesetDocument(CDataNode* document)
{
    if (!document || !Kept().insert(document).second)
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
    Kept().clear();
}
