// Deferred freeing of deleted database nodes.
#include "database/NodeDeletionScope.h"

#include "database/DataBaseNode.h"

#include <vector>

namespace
{
int g_depth = 0;

std::vector<std::unique_ptr<CDataBaseNode>>& Graveyard()
{
    static std::vector<std::unique_ptr<CDataBaseNode>> nodes;
    return nodes;
}
} // namespace

CNodeDeletionScope::CNodeDeletionScope()
{
    ++g_depth;
}

CNodeDeletionScope::~CNodeDeletionScope()
{
    if (--g_depth > 0)
        return;
    // Freeing runs no notifications, but keep the scope open while it runs so that nothing
    // it might trigger is freed under it.
    ++g_depth;
    auto& graveyard = Graveyard();
    while (!graveyard.empty())
    {
        std::vector<std::unique_ptr<CDataBaseNode>> batch;
        batch.swap(graveyard);
        batch.clear();
    }
    --g_depth;
}

void CNodeDeletionScope::Bury(std::unique_ptr<CDataBaseNode> node)
{
    if (!node)
        return;
    if (g_depth > 0)
        Graveyard().push_back(std::move(node));
}

bool CNodeDeletionScope::IsOpen()
{
    return g_depth > 0;
}
