// What the token and pointer code shares about the network.
#include "table/TableNetwork.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNetRole.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "net/LogRateLimiter.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "net/ProgramMode.h"
#include "net/RefusalAnswers.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/XmlText.h"
#include "ruleset/ModuleManager.h"

#include <vector>

bool TableTellsUsers()
{
    return NetIsHostRole();
}

bool TableAsksHost()
{
    return NetIsClientRole();
}

// True for the host, for local mode, and with no session at all.
bool TableDecidesHere()
{
    return !TableAsksHost();
}

// Without a sender, or in local mode, nothing is sent. On a player's program the user is ignored
// and the message goes to the host.
void SendTableMessage(const CNetMessage& message, CNetUser* user)
{
    INetSender* sender = NetSender();
    if (!sender || ProgramMode == ModeLocal)
        return;
    if (!sender->IsHost())
        sender->SendToHost(message);
    else if (user)
        sender->Send(message, user);
    else
        sender->SendToAll(message);
}

bool MaySeePicture(const CDataBaseNode* picture, const CNetUser* user)
{
    if (!picture || !user)
        return false;
    // The owner and holders are checked first, before the module part flags.
    if (picture->GetOwner() == user || picture->IsHolder(user))
        return true;
    // The players' parts of a module are never sent: each player loads them from the module.
    const int parts = picture->GetPartFlags();
    if (parts & PartModuleCommon)
        return true;
    if (parts & PartModuleClient)
    {
        const CModuleInfo* module = ModuleManager().Find(picture->GetModuleName());
        return module && (module->permission == ModuleAllow || module->permission == ModuleAutoload);
    }
    return false;
}

// Only the host filters by MaySeePicture; elsewhere the message goes out unchanged.
void SendPictureMessage(const CNetMessage& message, const CDataBaseNode* picture, CNetUser* user)
{
    if (!TableTellsUsers())
    {
        SendTableMessage(message, user);
        return;
    }
    if (user)
    {
        if (MaySeePicture(picture, user))
            SendTableMessage(message, user);
        return;
    }
    std::vector<CNetUser*> users = NetSender()->LoggedInUsers();
    std::vector<CNetUser*> seeing;
    for (CNetUser* each : users)
        if (MaySeePicture(picture, each))
            seeing.push_back(each);
    // When every logged-in user may see the picture, one SendToAll replaces the separate sends.
    // For example, with 3 users of whom 2 see it, there are two sends; if all 3 see it, there is
    // one broadcast. With no logged-in users, both counts are 0, so the broadcast is still made.
    if (seeing.size() == users.size())
    {
        SendTableMessage(message, nullptr);
        return;
    }
    for (CNetUser* each : seeing)
        SendTableMessage(message, each);
}

CDataBaseNode* FindPictureNode(const std::string& path)
{
    if (path.empty())
        return nullptr;
    CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    // A node that is being deleted counts as absent, as does a node of another type.
    return node && node->GetType() == NodeTypeImage && !node->IsDeleting() ? node : nullptr;
}

namespace
{
std::string TableRefusalText(const CNetUser* sender, const char* what, const std::string& path,
                             const char* why)
{
    // The path is cut to 200 characters before it is escaped, which keeps each log line short. A
    // null sender gives an empty name.
    return std::string("Refused ") + what + " on \"" +
           qv::EscapeXmlText(std::string_view(path).substr(0, 200)) + "\" from '" +
           (sender ? sender->GetName() : std::string()) + "': " + why;
}
} // namespace

void LogTableRefusal(const CNetUser* sender, const char* what, const std::string& path, const char* why)
{
    // One static limiter serves every caller and player. TakeLeftOut adds a note about the
    // refusals it held back to the line that does get through.
    static CLogRateLimiter limiter(20, 10000);
    if (!limiter.Allow(qv::NowMs()))
        return;
    LogConsoleMessage(TableRefusalText(sender, what, path, why) + limiter.TakeLeftOut("refusals not shown"),
                      LogNetwork, LogWarning);
}

bool ReportKeptTableChange(const CNetUser* sender, const char* what, const char* yours,
                           const std::string& path, CSharedAllowance::SWhy why, std::string key,
                           CRefusalAnswers::SPutBack putBack)
{
    // The log line and the player's text are built from the same path. The key and putBack are
    // moved in, and Report decides whether this refusal still counts as a notice.
    CRefusalAnswers::SKeptChange change;
    change.line = TableRefusalText(sender, what, path, why.logged);
    change.told = CRefusalAnswers::NotTakenText(yours, path, why.told);
    change.key = std::move(key);
    change.putBack = std::move(putBack);
    return CRefusalAnswers::Instance().Report(sender, LogNetwork, std::move(change));
}
