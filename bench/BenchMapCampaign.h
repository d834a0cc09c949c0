// The campaign "Bench" of a host in a fresh data folder below /tmp, with the folders a map's
// layers go in, for the benchmarks that open maps in the benchmark's own process.
#pragma once

#include "app/ProgramState.h"
#include "database/DataBaseNodeType.h"
#include "database/DataBaseValue.h"
#include "database/DataFileContext.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "table/ImageValue.h"

#include <cstdlib>
#include <string>

namespace benchhost
{
struct MapCampaignFolders
{
    std::string root;     // the data folder
    std::string campaign; // the campaign's folder, with a separator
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
