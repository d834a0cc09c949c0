// The network as starting a mode uses it: the program's network manager.
#include "app/SessionNetwork.h"

#include "app/HostLoss.h"
#include "app/SessionManager.h"
#include "net/NetManager.h"
#include "platform/ConsoleLog.h"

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
        PublishHostCampaign();
        return m_manager->StartListening(port) == 0;
    }
    void StartLocal() override { Create(false); }
    bool Connect(const std::string& userName, const std::string& address, uint16_t port) override
    {
        GamePort = port;
        Create(false);
        m_manager->SetHostLostHandler(&EndOnLostHost);
        return m_manager->Connect(userName, address, port) == 0;
    }
    int PollLogin(const std::string& userName) override
    {
        int result = m_manager ? m_manager->PollLogin(userName) : -2;
        if (result > 0)
            TakeHostCampaign(m_manager->HostCampaignInfo());
        return result;
    }
    // The campaign download and the ready message are not part of the network manager yet:
    // a player started from the command line logs in and has nothing more to fetch.
    int DownloadCampaignData() override { return m_manager ? 0 : -1; }
    void SendClientReady() override {}
    void Stop() override { m_manager.reset(); }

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
        session.SetCampaignName(info.campaign);
    }
    void Create(bool host)
    {
        m_manager.reset();
        m_manager = std::make_unique<CNetManager>(host);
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
