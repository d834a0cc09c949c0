// What a player may do with a node of the host's campaign.
#include "database/PlayerNodeAccess.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "net/LogRateLimiter.h"
#include "net/NetUser.h"
#include "net/ProgramMode.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"

namespace
{
// The identity parent paths live in one function-local static that every method here shares;
// AddIdentityParent appends to it (duplicates included) and ClearIdentityParents empties it.
std::vector<std::string>& Parents()
{
    static std::vector<std::string> parents;
    return parents;
}
} // namespace

const char* CPlayerNodeAccess::WriteRefusal(const CDataBaseNode& node, const CNetUser* player)
{
    // The checks run in order, so a module node the player owns still gets the module reason; the
    // root and a null player are always refused.
    if (node.IsModuleNode())
        return "module data cannot be changed by a player";
    if (node.IsStatic())
        return "static data cannot be changed";
    if (node.IsRoot() || !player || node.GetOwner() != player)
        return "the node is not the player's own";
    return nullptr;
}

const char* CPlayerNodeAccess::ClaimRefusal(const CDataBaseNode& parent, const CDataBaseNode* child,
                                            const CNetUser* player)
{
    if (!player)
        return "no player asked";
    if (!IsIdentityParent(parent))
        return "characters are not taken there";
    // A null child passes once the parent is an identity parent, so a character may be made there;
    // an unowned child passes too.
    if (!child)
        return nullptr;
    if (child->IsModuleNode() || child->IsStatic())
        return "the node cannot be a player's";
    if (child->GetOwner() && child->GetOwner() != player)
        return "the character is another user's";
    return nullptr;
}

bool CPlayerNodeAccess::StaysBelow(std::string_view path)
{
    // Example: "a.b" stays below, while "", ".a", "a.", "a..b" and "a@m" do not.
    if (path.empty() || path.front() == '.' || path.back() == '.')
        return false;
    return path.find('@') == std::string_view::npos && path.find("..") == std::string_view::npos;
}

bool CPlayerNodeAccess::AddIdentityParent(const std::string& path)
{
    // Only campaign nodes below the root hold characters: no module part, nothing that climbs.
    if (!StaysBelow(path))
        return false;
    Parents().push_back(path);
    return true;
}

void CPlayerNodeAccess::ClearIdentityParents()
{
    Parents().clear();
}

const std::vector<std::string>& CPlayerNodeAccess::IdentityParents()
{
    return Parents();
}

bool CPlayerNodeAccess::IsIdentityParent(const CDataBaseNode& node)
{
    if (node.IsRoot() || node.IsModuleNode() || node.IsStatic() || !node.GetModuleName().empty())
        return false;
    // Each path is looked up from the campaign root at every call, and the node matches only by
    // identity.
    for (const std::string& path : Parents())
        if (CampaignRoot().FindNode(path, false) == &node)
            return true;
    return false;
}

bool CPlayerNodeAccess::IsOwnedHere(const CDataBaseNode& node)
{
    const CNetUser* owner = node.GetOwner();
    // On the host every node counts as owned here; elsewhere the owner is matched by name with the
    // local user.
    return ActsAsHost() || (owner && owner->GetName() == LocalUserName());
}

bool CPlayerNodeAccess::HostTakesChangeFromHere(const CDataBaseNode& node)
{
    if (ActsAsHost())
        return true;
    const CNetUser* owner = node.GetOwner();
    // Away from the host, the seat must own the node by name and pass the same WriteRefusal the
    // host asks.
    return owner && owner->GetName() == LocalUserName() && !WriteRefusal(node, owner);
}

bool CPlayerNodeAccess::HostKeepsChangeFromHere(const CDataBaseNode& node)
{
    // Never true on the host: only a host-given node this seat may not write.
    return !ActsAsHost() && node.CameFromHost() && !node.IsModuleNode() && !node.IsStatic() &&
           !HostTakesChangeFromHere(node);
}

void CPlayerNodeAccess::NoteChangeKeptByHost(const CDataBaseNode& node, const char* window)
{
    // A script that writes a whole sheet of another's record, again and again, says it once.
    static CLogRateLimiter limiter(1, 10000);
    if (!limiter.Allow(qv::NowMs()))
        return;
    // The path is cut to 200 characters to keep the log line bounded.
    const std::string path = node.GetPathString(true).substr(0, 200);
    std::string line =
        window ? std::string("The window \"") + window + "\" of \"" + path +
                     "\" is not shared: the record is not this player's own"
               : "The host keeps its own value of \"" + path + "\": the record is not this player's own";
    line += limiter.TakeLeftOut("changes");
    LogConsoleMessage(line, LogDatabase, LogNotice);
}
