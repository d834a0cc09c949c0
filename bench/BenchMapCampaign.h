// The campaign "Bench" of a host in a fresh data folder below /tmp, with the folders a map's
// layers go in, for the benchmarks that open maps in the benchmark's own process.
#pragma once

#include "app/ProgramState.h"
#include "database/DataBaseNodeType.h"
#include "database/DataBaseValue.h"
#include "database/DataFileContext.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "table/ImageValue.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace benchhost
{
struct MapCampaignFolders
{
    std::string root;     // the data folder
    std::string campaign; // the campaign's folder, with a separator
};

// A player at the table (who holds every map): what the host keeps a closed map's drawing for.
class CPlayerAtTheTable : public INetSender
{
public:
    bool IsHost() const override { return true; }
    int Send(const CNetMessage&, CNetUser*) override { return 0; }
    int SendToHost(const CNetMessage&) override { return -1; }
    int SendToAll(const CNetMessage&) override { return 0; }
    std::vector<CNetUser*> LoggedInUsers() const override { return {Player()}; }
    CNetUser* FindUser(const char* name) const override
    {
        return Player()->GetName() == name ? Player() : nullptr;
    }
    static CNetUser* Player() { return FindOrAddKnownUser("ann"); }
};

// pattern names the data folder, "/tmp/<name>-XXXXXX".
inline MapCampaignFolders MakeMapCampaign(std::string pattern)
{
    MapCampaignFolders folders;
    folders.root = ::mkdtemp(pattern.data());
    qv::SetDataFolderPath(folders.root);
    ProgramMode = ModeHost;
    CDataFileContext context;
    context.campaignFolder = "Bench";
    SetDataFileContext(context);
    SetDataBaseValueMaker(NodeTypeImage, &CImageValue::Make);
    folders.campaign = folders.root + "/campaigns/Bench/";
    for (const char* sub : {"images", "maskedimages", "drawings"})
        qv::CreateFolders(folders.campaign + sub);
    return folders;
}
} // namespace benchhost
