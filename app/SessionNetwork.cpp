// The network as starting a mode uses it: the program's network manager.
#include "app/SessionNetwork.h"

#include "app/HostLoss.h"
#include "app/ModuleSteps.h"
#include "app/SessionManager.h"
#include "chat/ChatEntry.h"
#include "chat/ChatLog.h"
#include "chat/ChatMessages.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/ExtensionFiles.h"
#include "database/NodeFeed.h"
#include "net/IdentityManager.h"
#include "net/LoginPrompts.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "net/NodeSharingHandlers.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "ruleset/AssetManager.h"
#include "ruleset/ExtensionManager.h"
#include "ruleset/ModuleManager.h"
#include "table/PointerContainer.h"
#include "table/TokenMessages.h"
#include "table/ImageMessages.h"
#include "table/ImageValue.h"
#include "table/LayerSnapshots.h"
#include "table/SnapshotFiles.h"

#include <cstring>
#include <memory>

namespace
{
class CManagerSessionNetwork : public ISessionNetwork
{
public:
    bool StartHost(uint16_t port) override
    {
        GamePort = port;
        Create(true);
        m_manager->SetSessionPassword(SessionManager().GetPassword());
        m_manager->SetFileGate(&MayDownload);
        m_manager->AddObserver(&IdentitySessionObserver());
        m_manager->AddObserver(&ChatSessionObserver());
        m_manager->AddObserver(&NodeSharingSessionObserver());
        m_manager->AddObserver(&ImageSessionObserver());
        // Snapshots of an earlier session were for players who are gone.
        CLayerSnapshots::Instance().Reset();
        CSnapshotFiles::Instance().EmptyFolder();
        SetChatLogPath(SessionManager().GetChatLogPath());
        PublishHostCampaign();
        return m_manager->StartListening(port) == 0;
    }
    void StartLocal() override
    {
        Create(false);
        SetChatLocalMode(true);
    }
    bool Connect(const std::string& userName, const std::string& address, uint16_t port) override
    {
        GamePort = port;
        Create(false);
        m_manager->SetHostLostHandler(&EndOnLostHost);
        m_manager->SetPackageDigestLookup(&LocalPackageDigest);
        m_manager->SetLoginAcceptedHandler(&TakeHostCampaign);
        m_manager->SetHostExtensionSink([](const std::string& name)
                                        { TheExtensionManager().AddHostExtension(name); });
        return m_manager->Connect(userName, address, port) == 0;
    }
    int PollLogin(const std::string& userName) override
    {
        return m_manager ? m_manager->PollLogin(userName) : -2;
    }
    void WaitForHost(int timeoutMs) override
    {
        if (m_manager)
            m_manager->WaitForHost(timeoutMs);
    }
    void WatchHost(CSocketWatchList& watches) const override
    {
        if (m_manager)
            m_manager->WatchHost(watches);
    }
    int DownloadCampaignData() override
    {
        return m_manager ? m_manager->DownloadCampaignData(LoginPrompts()) : -1;
    }
    void SendClientReady() override
    {
        if (!m_manager)
            return;
        m_manager->SendClientReady();
        // The player's own record of the login; the host logs its side.
        LogConsoleFormat(LogNetwork, LogNotice, "'%s' connected", LocalUserName().c_str());
    }
    void Stop() override
    {
        ModuleManager().SetFileRequester(nullptr);
        UnwireTokenPictureTransfers();
        m_manager.reset();
    }

private:
    // What the host's login answer tells a joining player: campaign, setting, ruleset, and
    // the ruleset's package file with its digest (none for a ruleset folder).
    static void PublishHostCampaign()
    {
        const CSessionManager& session = SessionManager();
        NetCampaignInfo& info = CNetLoginHandshake::HostCampaign();
        info.campaign = session.GetCampaignName();
        info.setting = session.GetSettingName();
        info.ruleset = session.GetRulesetName();
        auto package = session.RulesetPackages().find(info.ruleset);
        info.package = package == session.RulesetPackages().end()
                           ? std::string()
                           : package->second.substr(package->second.find_last_of('/') + 1);
        std::memcpy(info.packageDigest, session.GetPackageDigest(), sizeof info.packageDigest);
    }
    // Which files a logged-in player may fetch: the listed ruleset files, the extension
    // files listed with them, token pictures of the library, portraits of identities at the
    // table, and the pictures and snapshots of the campaign's own folders. Never the
    // database, the registries, the chat log or anything else of the campaign folder.
    static bool MayDownload(const std::string& path, const std::vector<const CNetUser*>& askers)
    {
        if (path.find('@') != std::string::npos)
            return MayDownloadModuleFile(path, askers);
        size_t slash = path.find('/');
        std::string store = path.substr(0, slash);
        std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
        // Token pictures go by their names ("ruleset/tokens/x.png"): those of the library, and
        // the game master's own only once they stand on a picture.
        if (MayServeTokenPicture(path, askers))
            return true;
        if (store == "ruleset")
            return SessionManager().UsedFiles().count(rest) > 0;
        if (store == "extension")
        {
            size_t next = rest.find('/');
            if (next == std::string::npos)
                return false;
            auto served = ServedExtensionFiles().find(rest.substr(0, next));
            return served != ServedExtensionFiles().end() && served->second.count(rest.substr(next + 1)) > 0;
        }
        if (store == "portraits")
            return IsIdentityPortrait(rest);
        if (store == "campaign")
        {
            std::string folder = rest.substr(0, rest.find('/'));
            std::string name = rest.size() > folder.size() + 1 ? rest.substr(folder.size() + 1) : std::string();
            if (folder == "portraits")
                return IsIdentityPortrait(name);
            // A layer snapshot only to the users it was announced to, and the pictures of maps.
            if (folder == "temp")
                return CSnapshotFiles::Instance().IsAnnouncedTo(path, askers);
            return !name.empty() && CImageValue::IsPictureShownTo(rest, askers);
        }
        return false;
    }
    // A portrait is served for an identity at the table: its file is named by the id.
    static bool IsIdentityPortrait(const std::string& name)
    {
        if (name.empty() || name.find('/') != std::string::npos)
            return false;
        size_t dot = name.find_last_of('.');
        return IdentityManager().FindIdentity(name) ||
               (dot != std::string::npos && IdentityManager().FindIdentity(name.substr(0, dot)));
    }
    // The digest of the local package the host named; a name from the host that is not a
    // plain file name finds nothing.
    static bool LocalPackageDigest(const std::string& package, uint8_t digest[20])
    {
        if (!qv::IsSinglePathComponent(package))
            return false;
        std::string path;
        for (const auto& [ruleset, pack] : SessionManager().RulesetPackages())
            if (!pack.empty() && pack.substr(pack.find_last_of('/') + 1) == package)
                path = pack;
        if (path.empty())
            path = qv::DataFolderPath() + "rulesets/" + package;
        if (!qv::FileExists(path))
            return false;
        Sha1Digest local = SessionFiles().ComputePackDigest(path);
        std::memcpy(digest, local.data(), local.size());
        return true;
    }
    // The names the host's login answer carries become the session's: the player loads the
    // same ruleset.
    static void TakeHostCampaign(const NetCampaignInfo& info)
    {
        CSessionManager& session = SessionManager();
        if (!session.SetRulesetName(info.ruleset))
            LogConsoleFormat(LogNetwork, LogWarning,
                             "The host named the ruleset \"%s\", which is not a folder name",
                             info.ruleset.c_str());
        session.SetSettingName(info.setting);
        if (!session.SetCampaignName(info.campaign))
            LogConsoleFormat(LogNetwork, LogWarning,
                             "The host named the campaign \"%s\", which is not a folder name",
                             info.campaign.c_str());
        if (!session.WriteSessionFile())
            LogConsoleMessage("Could not write the session file into the session cache", LogRuntime, LogError);
    }
    void Create(bool host)
    {
        ModuleManager().SetFileRequester(nullptr);
        UnwireTokenPictureTransfers();
        m_manager.reset();
        m_manager = std::make_unique<CNetManager>(host);
        if (!host)
        {
            WireModuleTransfers(*m_manager);
            WireTokenPictureTransfers(*m_manager);
            WireImageTransfers(*m_manager);
        }
    }

    std::unique_ptr<CNetManager> m_manager;
};

CManagerSessionNetwork g_manager;
ISessionNetwork* g_network = nullptr;
} // namespace

ISessionNetwork& SessionNetwork()
{
    return g_network ? *g_network : g_manager;
}

void SetSessionNetwork(ISessionNetwork* network)
{
    g_network = network;
}

// The host's answers to a logged-in player's join: the file list, and the shared state
// once the player is ready.
void RegisterJoinHandlers()
{
    RegisterNetMessageHandler("CNDBQ",
                              [](NetIncoming& in)
                              {
                                  SessionManager().SendUsedFileList(in.user);
                                  return NetHandled::Applied;
                              });
    RegisterNetMessageHandler("CON2Q",
                              [](NetIncoming& in)
                              {
                                  // Once per login: everything below goes to the user once.
                                  // Saying it again does no harm, so it is no offence.
                                  if (!in.manager.TakeReady(in.connection))
                                  {
                                      LogConsoleFormat(LogNetwork, LogNotice,
                                                       "'%s' said it is ready again; dropped",
                                                       in.user ? in.user->GetName().c_str() : "");
                                      return NetHandled::Dropped;
                                  }
                                  // The records the player owns go at the pace it reads them,
                                  // however much it holds; the rest follows them, as it is then.
                                  CNetUser* user = in.user;
                                  CNetManager& manager = in.manager;
                                  CNodeFeed::CSequence records;
                                  CNodeFeed::ShareOwned(*user);
                                  records.Then(*user,
                                               [user, &manager]
                                               {
                                                   TheAssetManager().SendTokenLibrary(user, manager);
                                                   SendAllPointers(user);
                                                   ModuleManager().SendModuleList(user);
                                                   IdentityManager().SendIdentitiesToUser(user);
                                               });
                                  return NetHandled::Applied;
                              });
}
