// The network as starting a mode uses it: the program's network manager.
#include "app/SessionNetwork.h"

#include "app/SessionManager.h"
#include "net/NetManager.h"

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
        return m_manager->StartListening(port) == 0;
    }
    void StartLocal() override { Create(false); }
    bool Connect(const std::string& userName, const std::string& address, uint16_t port) override
    {
        GamePort = port;
        Create(false);
        return m_manager->Connect(userName, address, port) == 0;
    }
    int PollLogin(const std::string& userName) override
    {
        return m_manager ? m_manager->PollLogin(userName) : -2;
    }
    // The campaign download and the ready message are not part of the network manager yet:
    // a player started from the command line logs in and has nothing more to fetch.
    int DownloadCampaignData() override { return m_manager ? 0 : -1; }
    void SendClientReady() override {}
    void Stop() override { m_manager.reset(); }

private:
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
