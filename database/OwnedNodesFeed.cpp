// The records a player owns, sent to it at the pace it reads them.
#include "database/OwnedNodesFeed.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/NodeDeletionScope.h"

#include <algorithm>

COwnedNodesFeed::COwnedNodesFeed(CNetUser& user) : m_user(user)
{
    std::vector<CDataBaseNode*> owned;
    CampaignRoot().CollectOwnedNodes(&user, 0, owned);
    for (auto node = owned.rbegin(); node != owned.rend(); ++node)
        m_pending.push_back({(*node)->GetPathString(false), true});
}

bool COwnedNodesFeed::SendNext()
{
    if (m_pending.empty())
        return false;
    SPending next = std::move(m_pending.back());
    m_pending.pop_back();
    CNodeDeletionScope scope;
    CDataBaseNode* node = CampaignRoot().FindNode(next.path, false);
    // Below an owned record the user holds every node (it became a holder of all of it, and
    // nodes made since take their parent's holders) unless it was taken from the user meanwhile.
    bool still =
        node && !node->InDeletion() &&
        (next.owned ? node->GetOwner() == &m_user : node->IsHolder(&m_user) || node->GetOwner() == &m_user);
    if (still && node->ShareAloneWithUser(&m_user, next.owned) == 0 && !node->InDeletion())
    {
        const size_t first = m_pending.size();
        for (const auto& child : node->Children())
            if (!child->IsDeleting())
                m_pending.push_back({child->GetPathString(false), false});
        // Children in key order, the first on top.
        std::reverse(m_pending.begin() + static_cast<std::ptrdiff_t>(first), m_pending.end());
    }
    return !m_pending.empty();
}
