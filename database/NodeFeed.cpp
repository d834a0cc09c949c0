// What the host shares with a connected player, sent at the pace she reads it.
#include "database/NodeFeed.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/NodeDeletionScope.h"
#include "net/NetSender.h"
#include "net/NetUser.h"

#include <unordered_map>

// The nodes that wait in a user's feeds, by path: a share of one of them, or of a node below one,
// is left to that one. Kept for the connection the feeds go on.
struct CNodeFeed::SWaiting
{
    const CNetConnection* connection = nullptr;
    std::unordered_map<std::string, SItem*> items;

    SItem* Covering(const CDataBaseNode& node)
    {
        if (items.empty())
            return nullptr;
        for (const CDataBaseNode* n = &node; n && n->GetParent(); n = n->GetParent())
            if (auto found = items.find(n->GetPathString(true)); found != items.end())
                return found->second;
        return nullptr;
    }
};

namespace
{
CNodeFeed::CSequence* g_sequence = nullptr;
}

CNodeFeed::SWaiting& CNodeFeed::WaitingFor(const CNetUser& user)
{
    // Never freed: a feed may go with its connection after the program's statics.
    static auto* all = new std::unordered_map<const CNetUser*, SWaiting>;
    SWaiting& waiting = (*all)[&user];
    // Feeds of an earlier connection are on their way out: nothing of theirs is sent any more.
    if (waiting.connection != user.GetConnection())
    {
        waiting.connection = user.GetConnection();
        waiting.items.clear();
    }
    return waiting;
}

CNodeFeed::CNodeFeed(CNetUser& user) : m_user(user), m_waiting(WaitingFor(user)) {}

CNodeFeed::~CNodeFeed()
{
    for (const SItem& item : m_items)
        Forget(item);
}

void CNodeFeed::Forget(const SItem& item)
{
    if (item.path.empty())
        return;
    auto& items = m_waiting.items;
    if (auto found = items.find(item.path); found != items.end() && found->second == &item)
        items.erase(found);
}

void CNodeFeed::Append(SItem item)
{
    m_items.push_front(std::move(item));
    if (!m_items.front().path.empty())
        m_waiting.items.emplace(m_items.front().path, &m_items.front());
}

void CNodeFeed::Share(CDataBaseNode& node, CNetUser& user, bool announceOnly)
{
    SWaiting& waiting = WaitingFor(user);
    if (SItem* covering = waiting.Covering(node))
    {
        // It goes when that one goes: with its value when either share asks for it, and while she
        // holds it.
        covering->announceOnly = covering->announceOnly && announceOnly;
        covering->mustOwn = false;
        if (g_sequence && !g_sequence->Waiting(user))
            Feed(user, {});
        return;
    }
    // A change of one node, the most common share, goes as it always went.
    if (node.Children().empty() && waiting.items.empty() && !(g_sequence && g_sequence->Waiting(user)))
    {
        node.ShareAloneWithUser(&user, announceOnly, false);
        return;
    }
    Feed(user, {SItem{node.GetPathString(true), {}, announceOnly}});
}

void CNodeFeed::ShareOwned(CNetUser& user)
{
    std::vector<CDataBaseNode*> owned;
    CampaignRoot().CollectOwnedNodes(&user, 0, owned);
    std::vector<SItem> items;
    for (CDataBaseNode* node : owned)
        items.push_back(SItem{node->GetPathString(true), {}, false, true, true});
    if (!items.empty())
        Feed(user, std::move(items));
}

void CNodeFeed::Feed(CNetUser& user, std::vector<SItem> items)
{
    if (g_sequence)
        if (std::shared_ptr<CNodeFeed> waiting = g_sequence->Waiting(user))
        {
            for (SItem& item : items)
                waiting->Append(std::move(item));
            return;
        }
    auto feed = std::make_shared<CNodeFeed>(user);
    // An empty feed only keeps what follows it behind the feeds before it.
    const bool now = !items.empty();
    feed->m_waits = !now;
    for (SItem& item : items)
        feed->Append(std::move(item));
    INetSender* sender = NetSender();
    auto sendNext = [feed] { return feed->SendNext(); };
    if (!sender || !sender->StartFeed(&user, sendNext, now))
    {
        while (feed->SendNext())
        {
        }
        return;
    }
    if (g_sequence && !feed->m_finished)
        g_sequence->m_waiting.emplace_back(&user, feed);
}

bool CNodeFeed::SendNext()
{
    if (!m_items.empty())
    {
        Forget(m_items.back());
        SItem item = std::move(m_items.back());
        m_items.pop_back();
        if (!item.path.empty())
            SendNode(item);
        else if (item.then)
            item.then();
    }
    else if (m_waits)
    {
        // Sends nothing: a run at once stops here, and the feed waits for its turn behind the
        // feeds that send what it left to them. Its turn comes after theirs.
        m_waits = false;
        return true;
    }
    m_finished = m_items.empty() && !m_waits;
    return !m_finished;
}

void CNodeFeed::SendNode(const SItem& item)
{
    CNodeDeletionScope scope;
    CDataBaseNode* node = CampaignRoot().FindNode(item.path, false);
    // Below a shared record the user holds every node (she became a holder of all of it, and
    // nodes made since take their parent's holders) unless it was taken from her meanwhile.
    const bool still =
        node && !node->InDeletion() &&
        (item.mustOwn ? node->GetOwner() == &m_user : node->IsHolder(&m_user) || node->GetOwner() == &m_user);
    if (!still || node->ShareAloneWithUser(&m_user, item.announceOnly, item.makeHolder) != 0 ||
        node->InDeletion())
        return;
    SWaiting& waiting = m_waiting;
    // Children in key order, the first on the back.
    const auto& children = node->Children();
    for (auto child = children.rbegin(); child != children.rend(); ++child)
    {
        if ((*child)->IsDeleting())
            continue;
        std::string path = (*child)->GetPathString(true);
        if (auto found = waiting.items.find(path); found != waiting.items.end())
        {
            // An earlier feed sends it: what follows this one waits for that one.
            found->second->announceOnly = found->second->announceOnly && item.announceOnly;
            found->second->mustOwn = false;
            m_waits = true;
            continue;
        }
        m_items.push_back(SItem{std::move(path), {}, item.announceOnly});
        waiting.items.emplace(m_items.back().path, &m_items.back());
    }
}

CNodeFeed::CSequence::CSequence()
{
    if (!g_sequence)
        g_sequence = this;
}

CNodeFeed::CSequence::~CSequence()
{
    if (g_sequence == this)
        g_sequence = nullptr;
}

std::shared_ptr<CNodeFeed> CNodeFeed::CSequence::Waiting(const CNetUser& user) const
{
    for (const auto& [who, feed] : m_waiting)
        if (who == &user)
            if (std::shared_ptr<CNodeFeed> kept = feed.lock(); kept && !kept->m_finished)
                return kept;
    return nullptr;
}

bool CNodeFeed::CSequence::Waits(const CNetUser& user) const
{
    return (g_sequence ? g_sequence : this)->Waiting(user) != nullptr;
}

void CNodeFeed::CSequence::Then(CNetUser& user, std::function<void()> then)
{
    const CSequence& sequence = g_sequence ? *g_sequence : *this;
    if (std::shared_ptr<CNodeFeed> waiting = sequence.Waiting(user))
        waiting->Append(SItem{{}, std::move(then)});
    else if (then)
        then();
}
