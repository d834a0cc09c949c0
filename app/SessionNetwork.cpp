// The network as starting a mode uses it, and the stand-in used while no network manager
// is installed.
#include "app/SessionNetwork.h"

namespace
{
class CNoNetwork : public ISessionNetwork
{
public:
    bool StartHost(uint16_t) override { return false; }
    void StartLocal() override {}
    bool Connect(const std::string&, const std::string&, uint16_t) override { return false; }
    int PollLogin(const std::string&) override { return -2; }
    int DownloadCampaignData() override { return -1; }
    void SendClientReady() override {}
};

CNoNetwork g_none;
ISessionNetwork* g_network = nullptr;
} // namespace

ISessionNetwork& SessionNetwork() { return g_network ? *g_network : g_none; }

void SetSessionNetwork(ISessionNetwork* network) { g_network = network; }
