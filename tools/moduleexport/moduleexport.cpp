// Writes a module archive with the program's own export: loads a campaign XML file as the
// host's campaign and runs an export script that calls Module.export. The campaign's pictures
// are read from the data folder's "campaigns/<campaign>/", the campaign named by the folder
// that holds the campaign XML file.
// Usage: moduleexport <data folder> <campaign.xml> <export.lua>
#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNodeType.h"
#include "database/DataBaseValue.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataFileContext.h"
#include "database/DataNode.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "ruleset/AssetManager.h"
#include "ruleset/ModuleManager.h"
#include "ruleset/RulesetProgram.h"
#include "ruleset/RulesetSession.h"
#include "ruleset/TokenPrototype.h"
#include "script/ScriptState.h"
#include "table/ImageValue.h"

#include <cstdio>
#include <filesystem>
#include <lua.hpp>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: moduleexport <data folder> <campaign.xml> <export.lua>\n");
        return 2;
    }
    qv::SetDataFolderPath(argv[1]);
    ProgramMode = ModeHost;
    TheRulesetSession().rulesetName = "Starter";
    // Maps are image values: written in the module form with their pictures in the archive.
    SetDataBaseValueMaker(NodeTypeImage, &CImageValue::Make);
    CDataFileContext context = DataFileContext();
    context.campaignFolder = std::filesystem::path(argv[2]).parent_path().filename().string();
    SetDataFileContext(std::move(context));
    auto campaign = qv::ReadWholeFile(argv[2]);
    auto script = qv::ReadWholeFile(argv[3]);
    if (!campaign || !script)
    {
        std::fprintf(stderr, "moduleexport: cannot read the inputs\n");
        return 1;
    }
    std::string error;
    std::unique_ptr<CDataNode> document(ParseXmlText(campaign->c_str(), argv[2], &error));
    if (!document)
    {
        std::fprintf(stderr, "moduleexport: %s\n", error.c_str());
        return 1;
    }
    LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr);
    // The campaign's token pictures are the ruleset's sample tokens.
    for (const char* name : {"hero.png", "foe.png"})
        RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                               std::make_unique<CTokenPrototype>(std::string("campaign/tokens/") + name, 0,
                                                                 std::string(), "rulesets/Starter/tokens",
                                                                 std::string("rulesets/Starter/tokens/") + name));

    CreateScriptState();
    lua_State* L = ScriptState();
    ModuleManager().PushScriptObject();
    lua_setglobal(L, "Module");
    int failed = luaL_loadbuffer(L, script->data(), script->size(), argv[3]) || lua_pcall(L, 0, 1, 0);
    bool written = !failed && lua_toboolean(L, -1);
    if (failed)
        std::fprintf(stderr, "moduleexport: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
    CloseScriptState();
    DeleteAllTopLevelNodes();
    TheAssetManager().TokenPictures().Clear();
    if (!written)
        std::fprintf(stderr, "moduleexport: the export failed\n");
    return written ? 0 : 1;
}
