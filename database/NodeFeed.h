// What the host shares with a connected player, sent at the pace she reads it: one node at a time,
// in the order a whole share sends them, each as the host holds it when its turn comes, and what
// goes after the share once its nodes are out.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CDataBaseNode;
class CNetUser;

class CNodeFeed
{
public:
    // Host: sends the node and its subtree to the user, who has a connection and holds the node
    // (ShareWithUser's work). What fits goes at once; the rest waits for the feeds started for
    // her before it. A node that waits in one of her feeds, or lies below one, goes when that one
    // comes, as it is then: a change never reaches her before the node itself.
    static void Share(CDataBaseNode& node, CNetUser& user, bool announceOnly);
    // Host: the records the user owns (those SendOwnedNodes shares); each is made hers to hold
    // when its turn comes, and is sent only while she still owns it.
    static void ShareOwned(CNetUser& user);

    // While one lives, what is shared with a player goes to her in the order it is shared (none
    // of it goes ahead of what waits before it), and Then runs after it. Sequences made while one
    // lives are part of it.
    class CSequence
    {
    public:
        CSequence();
        ~CSequence();
        CSequence(const CSequence&) = delete;
        CSequence& operator=(const CSequence&) = delete;
        // Whether some of what the sequence shared with the user waits for its turn.
        bool Waits(const CNetUser& user) const;
        // Runs then for the user once what the sequence shared with her is out: at once when all
        // of it went at once.
        void Then(CNetUser& user, std::function<void()> then);

    private:
        friend class CNodeFeed;
        // The user's feed that waits, when the sequence left one.
        std::shared_ptr<CNodeFeed> Waiting(const CNetUser& user) const;
        std::vector<std::pair<const CNetUser*, std::weak_ptr<CNodeFeed>>> m_waiting;
    };

    explicit CNodeFeed(CNetUser& user);
    ~CNodeFeed();
    CNodeFeed(const CNodeFeed&) = delete;
    CNodeFeed& operator=(const CNodeFeed&) = delete;
    // Sends the next node (or runs what follows the nodes); true while more are left.
    bool SendNext();

private:
    struct SItem
    {
        std::string path; // with the module part; empty for what follows the nodes
        std::function<void()> then;
        bool announceOnly = false;
        // A record at login: sent only while she owns it (else while she holds or owns it), and
        // she holds all of it from when it is sent.
        bool mustOwn = false;
        bool makeHolder = false;
    };
    struct SWaiting;
    static SWaiting& WaitingFor(const CNetUser& user);
    // Starts a feed of the items for the user, or adds them to the one the sequence left.
    static void Feed(CNetUser& user, std::vector<SItem> items);
    // Adds the item after everything the feed holds.
    void Append(SItem item);
    void SendNode(const SItem& item);
    void Forget(const SItem& item);

    CNetUser& m_user;
    // What waits in her feeds on the connection this one goes on (it outlives the feed).
    SWaiting& m_waiting;
    // The next at the back: a node's children go on the back, the first of them last; what
    // follows goes on the front.
    std::deque<SItem> m_items;
    // Some of the nodes it would send wait in an earlier feed: what follows goes after that one.
    bool m_waits = false;
    // SendNext said that nothing is left.
    bool m_finished = false;
};
