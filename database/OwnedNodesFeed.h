// The records a player owns, sent to it at the pace it reads them: one node at a time, in the
// order a whole share sends them, each as the host holds it when its turn comes.
#pragma once

#include <string>
#include <vector>

class CNetUser;

class COwnedNodesFeed
{
public:
    // The records the user owns now in the campaign (those SendOwnedNodes shares).
    explicit COwnedNodesFeed(CNetUser& user);

    // Host: shares the next node with the user (the first of an owned record makes the user a
    // holder of all of it, as a whole share does). True while more are left.
    bool SendNext();
    bool IsDone() const { return m_pending.empty(); }

private:
    struct SPending
    {
        std::string path;
        bool owned; // an owned record itself, not a node below one
    };
    // Next on top. Paths, not nodes: a node deleted while it waits is not found, and one given
    // to somebody else meanwhile is not sent.
    std::vector<SPending> m_pending;
    CNetUser& m_user;
};
