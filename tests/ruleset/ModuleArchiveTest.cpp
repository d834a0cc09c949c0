// Module archives: the export a script runs, read back into a module tree, and the module
// manager's loading, announcements and state file on the host and on a player.
#include "app/ProgramState.h"
#include "database/DataBaseImportInfo.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/DataBaseValue.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "desktop/DragDropToken.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "platform/Files.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageHeader.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/Paths.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "ruleset/AssetManager.h"
#include "ruleset/ModuleManager.h"
#include "ruleset/RulesetProgram.h"
#include "ruleset/RulesetSession.h"
#include "ruleset/TokenPrototype.h"
#include "tests/ruleset/RulesetTestData.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <memory>
#include <map>
#include <set>

namespace
{
const char* kCampaign = R"(<root version="2.02">
  <npc>
    <goblin><name type="string">Gob &amp; Lin</name><hp type="number">7</hp><token type="token">tokens/a/goblin.png</token></goblin>
    <orc><name type="string">Orc</name><hp type="number">12</hp><token type="token">tokens/b/goblin.png</token></orc>
  </npc>
  <story><intro><text type="string">Once upon a time</text></intro></story>
</root>)";

// The content of a subtree as text: names, types, part flags and values.
std::string Describe(const CDataBaseNode& node, int depth = 0)
{
    std::string out(size_t(depth), ' ');
    out += node.GetName() + " t" + std::to_string(node.GetType());
    if (node.GetValue())
    {
        std::string value;
        node.GetValue()->ExportXml(value, "v", 0, nullptr);
        out += " " + value;
    }
    out += "\n";
    for (const auto& child : node.Children())
        out += Describe(*child, depth + 1);
    return out;
}

// A small picture: what a module's thumbnail must be.
std::string ThumbnailPng()
{
    qv::gfx::Image image;
    image.width = image.height = 2;
    image.bgra.assign(16, 0x80);
    return *qv::gfx::EncodeImagePng(image);
}

std::string PartFlagsOf(const CDataBaseNode& node)
{
    std::string out = node.GetName() + "=" + std::to_string(node.GetPartFlags()) + ";";
    for (const auto& child : node.Children())
        out += PartFlagsOf(*child);
    return out;
}

// The module messages sent, as "<how> <code> <name> <permission> <loaded>".
struct CModuleMessages : INetSender
{
    std::vector<std::string> sent;
    bool host = true;
    bool IsHost() const override { return host; }
    int Send(const CNetMessage& m, CNetUser*) override { return Record("one", m); }
    int SendToHost(const CNetMessage& m) override { return Record("host", m); }
    int SendToAll(const CNetMessage& m) override { return Record("all", m); }
    std::vector<CNetUser*> LoggedInUsers() const override { return {}; }
    CNetUser* FindUser(const char*) const override { return nullptr; }
    int Record(const char* how, const CNetMessage& m)
    {
        CNetMessage copy = m;
        copy.SetReadPosition(0);
        std::string name = copy.ReadString();
        int permission = copy.ReadInt();
        int loaded = copy.ReadInt();
        sent.push_back(std::string(how) + " " + m.CodeString() + " " + name + " " + std::to_string(permission) +
                       " " + std::to_string(loaded));
        return 0;
    }
};

class ModuleArchive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_mode = ProgramMode;
        ProgramMode = ModeHost;
        TheRulesetSession().rulesetName = "Starter";
        TheRulesetSession().acceptedModuleRulesets = {"Starter"};
        ModuleManager().SetAcceptedRulesets(&TheRulesetSession().acceptedModuleRulesets);
        CDataFileContext context;
        context.moduleArchivePath = [](const std::string& module)
        { return ModuleManager().GetModuleFilePath(module); };
        SetDataFileContext(context);
        std::unique_ptr<CDataNode> document(ParseXmlText(kCampaign, "db.xml", nullptr));
        LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr);
        for (const char* name : {"tokens/a/goblin.png", "tokens/b/goblin.png"})
        {
            qv::CreateFolders(qv::DataFolderPath() + std::string(name).substr(0, 8));
            qvtest::WriteFile(qv::DataFolderPath() + name, std::string("picture of ") + name);
            RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                                   std::make_unique<CTokenPrototype>(name, 0, std::string(), "tokens", name));
        }
        qvtest::WriteFile(qv::DataFolderPath() + "thumb.png", ThumbnailPng());
        env = std::make_unique<qvtest::ScriptEnv>(state.L());
        env->Bind("Module", ModuleManager());
    }
    void TearDown() override
    {
        env.reset();
        ModuleManager().ForgetRecords();
        while (!ModuleTrees().empty())
            CDataBaseManager::Instance().RemoveModuleTree(ModuleTrees().begin()->first);
        DeleteAllTopLevelNodes();
        TheAssetManager().TokenPictures().Clear();
        TheAssetManager().Icons().Clear();
        SetDataFileContext({});
        SetNetSender(nullptr);
        ProgramMode = m_mode;
    }
    std::string Export(const std::string& file, const std::string& thumbnail = "\"thumb.png\"")
    {
        env->Run("result = Module.export('Bestiary', '" + file + "', 'Ann & Bo', "
                 "{ npc = 'npc', ['notes.gm'] = { createstring = { secret = 'trap <door>' } } }, "
                 "{ ['lists.monsters'] = { createlink = { first = { class = 'npc', recordname = 'npc.goblin' },"
                 "    other = { class = 'npc', recordname = 'npc.x', module = 'Other' } },"
                 "    createstring = { title = 'Monsters' } } }, "
                 "{ story = { import = 'story', static = true }, ['5th.a'] = { import = 'npc.orc', "
                 "    category = { name = 'Ch \"1\"', base = 2 } }, ['5th.b'] = 'npc.goblin' }, "
                 "{ 'tokens/a/goblin.png' }, " + thumbnail + ")");
        return env->Get("result");
    }
    std::string Modules() const { return qv::DataFolderPath() + "modules/"; }

    qvtest::ScriptFixtureState state;
    std::unique_ptr<qvtest::ScriptEnv> env;
    CModuleMessages sender;
    int m_mode = ModeNone;
};
} // namespace

TEST_F(ModuleArchive, ExportThenImportGivesTheSameTree)
{
    ASSERT_EQ(Export("bestiary"), "true");
    std::string archive = Modules() + "bestiary.mod";
    ASSERT_TRUE(qv::FileExists(archive));
    EXPECT_FALSE(qv::FileExists(archive + ".tmp"));
    EXPECT_EQ(std::system(("unzip -tqq '" + archive + "' >/dev/null").c_str()), 0);

    CDataBaseImportInfo import;
    ASSERT_EQ(import.ReadDefinition(archive), 0);
    EXPECT_EQ(import.GetModuleName(), "Bestiary");
    EXPECT_EQ(import.GetRuleset(), "Starter");
    EXPECT_EQ(import.GetAuthor(), "Ann & Bo");
    EXPECT_EQ(import.GetPartFlag(), 7);

    ModuleManager().ScanModules();
    ASSERT_NE(ModuleManager().Find("Bestiary"), nullptr);
    ModuleManager().Activate("Bestiary");
    CDataBaseNode* root = CDataBaseManager::Instance().FindModuleRoot("Bestiary");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(ModuleManager().Find("Bestiary")->loadState, 3);

    // The db part holds the campaign's npc subtree unchanged except for the token names.
    std::string source = Describe(*CampaignRoot().GetChild("npc"));
    std::string loaded = Describe(*root->GetChild("npc"));
    source.replace(source.find("tokens/a/goblin.png"), 19, "tokens/goblin.png@Bestiary");
    source.replace(source.find("tokens/b/goblin.png"), 19, "tokens/goblin_2.png@Bestiary");
    EXPECT_EQ(loaded, source);
    EXPECT_EQ(Describe(*root->FindNode("story", false)), Describe(*CampaignRoot().GetChild("story")));

    // Part flags: db 1, common 4, client 2.
    EXPECT_EQ(root->FindNode("npc.goblin.name", false)->GetPartFlags(), 1);
    EXPECT_EQ(root->FindNode("lists.monsters.title", false)->GetPartFlags(), 4);
    EXPECT_EQ(root->FindNode("story.intro.text", false)->GetPartFlags(), 2);
    EXPECT_EQ(root->FindNode("notes.gm.secret", false)->GetPartFlags(), 1);

    // Links carry "@module"; texts come back as written.
    std::string link;
    root->FindNode("lists.monsters.first", false)->GetValue()->ExportXml(link, "v", 0, nullptr);
    EXPECT_NE(link.find("npc.goblin@Bestiary"), std::string::npos) << link;
    link.clear();
    root->FindNode("lists.monsters.other", false)->GetValue()->ExportXml(link, "v", 0, nullptr);
    EXPECT_NE(link.find("npc.x@Other"), std::string::npos) << link;
    std::string secret;
    root->FindNode("notes.gm.secret", false)->GetValue()->ExportXml(secret, "v", 0, nullptr);
    EXPECT_NE(secret.find("trap &#60;door&#62;"), std::string::npos) << secret;
    // A place named with a digit first is written as "id-".
    EXPECT_NE(root->FindNode("id-5th.a.name", false), nullptr);
    EXPECT_NE(root->FindNode("id-5th.b.hp", false), nullptr);

    // Both pictures named goblin.png are kept, under different entries.
    auto first = OpenPackEntry("tokens/goblin.png", archive);
    auto second = OpenPackEntry("tokens/goblin_2.png", archive);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->View(), "picture of tokens/a/goblin.png");
    EXPECT_EQ(second->View(), "picture of tokens/b/goblin.png");
    auto thumbnail = OpenPackEntry("thumbnail.png", archive);
    ASSERT_TRUE(thumbnail);
    EXPECT_TRUE(thumbnail->View() == ThumbnailPng());
    // The host registers the module's pictures under their module names.
    EXPECT_TRUE(TheAssetManager().TokenPictures().Contains("tokens/goblin_2.png@Bestiary"));

    // Deactivating on the host removes the module tree.
    ModuleManager().Deactivate("Bestiary", true);
    EXPECT_EQ(CDataBaseManager::Instance().FindModuleRoot("Bestiary"), nullptr);
    EXPECT_EQ(ModuleManager().Find("Bestiary")->loadState, 0);
}

TEST_F(ModuleArchive, ExportNamesAndFailures)
{
    // ".mod" is appended unless present in any case; three letters always get it.
    ASSERT_EQ(Export("Upper.MOD"), "true");
    EXPECT_TRUE(qv::FileExists(Modules() + "Upper.MOD"));
    ASSERT_EQ(Export("mod"), "true");
    EXPECT_TRUE(qv::FileExists(Modules() + "mod.mod"));

    // File names from scripts stay one name inside "modules/".
    for (const char* name : {"../escaped", "sub/inner", "/tmp/absolute"})
    {
        EXPECT_EQ(Export(name), "false") << name;
        EXPECT_FALSE(qv::FileExists(qv::DataFolderPath() + "escaped.mod")) << name;
    }
    // A thumbnail outside the data folder is not read; the export still succeeds without one.
    qvtest::WriteFile(qv::DataFolderPath() + "../outside.png", "secret");
    ASSERT_EQ(Export("nothumb", "'../outside.png'"), "true");
    EXPECT_FALSE(OpenPackEntry("thumbnail.png", Modules() + "nothumb.mod"));

    // A failed write leaves the earlier archive as it was and answers false.
    std::string before = *qv::ReadWholeFile(Modules() + "mod.mod");
    qv::CreateFolders(Modules() + "mod.mod.tmp/blocker");
    EXPECT_EQ(Export("mod"), "false");
    EXPECT_EQ(*qv::ReadWholeFile(Modules() + "mod.mod"), before);

    // What would not read back as it was written, or could cut two names into one, is not
    // exported and leaves nothing behind.
    qv::CreateFolders(qv::DataFolderPath() + "campaigns/C");
    qvtest::WriteFile(qv::DataFolderPath() + "campaigns/C/db.xml", kCampaign);
    struct Refused
    {
        const char* what;
        std::string script;
    };
    const Refused refused[] = {
        {"a string entry that is no node name", "Module.export('M', 'refused', 'a', { ['notes.gm'] = "
                                                "{ createstring = { ['a b<c'] = 'x' } } })"},
        {"a place that is no node name", "Module.export('M', 'refused', 'a', { ['a<b'] = 'npc' })"},
        {"a link that is no node name", "Module.export('M', 'refused', 'a', { notes = { createlink = "
                                        "{ ['x\"y'] = { class = 'npc', recordname = 'npc.goblin' } } } })"},
        {"a thumbnail that is no picture", "Module.export('M', 'refused', 'a', nil, nil, nil, nil, "
                                           "'campaigns/C/db.xml')"},
        {"a name longer than a module name", "Module.export(string.rep('n', 5000), 'refused', 'a')"},
        {"a name just too long", "Module.export(string.rep('n', 256), 'refused', 'a')"},
        {"a file name with a zero byte", "Module.export('M', 'refused\\0b.mod', 'a')"},
    };
    for (const Refused& c : refused)
    {
        ASSERT_EQ(env->Run("result = " + c.script), 0) << c.what;
        EXPECT_EQ(env->Get("result"), "false") << c.what;
        const std::vector<std::string> archives = qv::ListFolder(Modules());
        EXPECT_TRUE(std::none_of(archives.begin(), archives.end(),
                                 [](const std::string& name) { return name.rfind("refused", 0) == 0; }))
            << c.what;
    }
    // A place with a blank is a node name: written with '_' as every node name is.
    ASSERT_EQ(env->Run("result = Module.export('M', 'blank', 'a', { ['notes.gm'] = "
                       "{ createstring = { ['a b'] = 'x' } } })"),
              0);
    EXPECT_EQ(env->Get("result"), "true");
    // An archive whose definition names a module longer than a name may be is not read.
    {
        std::string longName(5000, 'n');
        CDataBaseImportInfo definition;
        std::unique_ptr<CDataNode> root(ParseXmlText(
            ("<root><name>" + longName + "</name><ruleset>Starter</ruleset></root>").c_str(), "d", nullptr));
        EXPECT_EQ(definition.ParseDefinition(root.get()), -1);
    }

    // Wrong argument types raise the script error; a player cannot export.
    EXPECT_NE(env->Run("Module.export('X', 3, 'a')"), 0);
    ProgramMode = ModeClient;
    EXPECT_EQ(Export("client"), "false");
    EXPECT_FALSE(qv::FileExists(Modules() + "client.mod"));
}

TEST_F(ModuleArchive, HostAnnouncesAndKeepsItsState)
{
    ASSERT_EQ(Export("bestiary"), "true");
    SetNetSender(&sender);
    ModuleManager().ScanModules();
    env->Run("Module.activate('Bestiary')");
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"all MODSR Bestiary 0 1"}));
    env->Run("Module.setModulePermissions('Bestiary', true, false)");
    EXPECT_EQ(sender.sent.back(), "all MODSR Bestiary 1 1");

    // A player's request for a module the host does not have creates nothing.
    ModuleManager().HandleActivationRequest("Nothing here");
    EXPECT_EQ(ModuleManager().Find("Nothing here"), nullptr);

    // The state file: loaded client part and the permission, names escaped.
    CDataFileContext context = DataFileContext();
    context.campaignFolder = "Game";
    SetDataFileContext(context);
    std::string text = ModuleManager().BuildModuleState();
    EXPECT_NE(text.find("<module name=\"Bestiary\">\n\t\t<loaded />\n\t\t<allow />\n\t</module>"), std::string::npos)
        << text;
    ASSERT_EQ(ModuleManager().SaveModuleState("modulestate.xml"), 0);

    // A reload of the campaign data keeps the records, so the shutdown save is not emptied.
    ModuleManager().Reset(true);
    EXPECT_EQ(ModuleManager().BuildModuleState(), text);

    // Restoring: the module is loaded again with its permission. What a save killed midway left
    // beside the file goes.
    ModuleManager().Deactivate("Bestiary", true);
    ModuleManager().Find("Bestiary")->permission = ModuleNoPermission;
    const std::string leftover = qv::DataFolderPath() + "campaigns/Game/modulestate.xml.tmpK1lled";
    qvtest::WriteFile(leftover, "<modulestate version=\"2.2\">\n\t<mod");
    ModuleManager().LoadModuleState("modulestate.xml");
    EXPECT_FALSE(qv::FileExists(leftover));
    EXPECT_EQ(ModuleManager().Find("Bestiary")->loadState, 3);
    EXPECT_EQ(ModuleManager().Find("Bestiary")->permission, ModuleAllow);

    // An activation whose archive has gone loads nothing, stays unloaded and is logged.
    ModuleManager().Deactivate("Bestiary", true);
    qv::RemoveFile(Modules() + "bestiary.mod");
    size_t before = sender.sent.size();
    ModuleManager().Activate("Bestiary");
    EXPECT_EQ(ModuleManager().Find("Bestiary")->loadState, 0);
    EXPECT_EQ(sender.sent.size(), before);
    EXPECT_TRUE(state.log.Contains("archive is missing"));
}

TEST_F(ModuleArchive, StateFileEscapesNames)
{
    ModuleManager().Record("A \"quoted\" & <odd> name").permission = ModuleAllow;
    std::string text = ModuleManager().BuildModuleState();
    std::unique_ptr<CDataNode> root(ParseXmlText(text.c_str(), "modulestate.xml", nullptr));
    ASSERT_TRUE(root);
    ASSERT_EQ(root->Children().size(), 1u);
    EXPECT_STREQ(root->Children()[0]->GetAttribute("name"), "A \"quoted\" & <odd> name");
}

TEST_F(ModuleArchive, PlayerTakesOnlySingleNamesFromTheHost)
{
    ProgramMode = ModeClient;
    for (const char* name : {"../up", "a/b", ""})
    {
        CNetMessage message("MODSR");
        message.WriteString(name);
        message.WriteInt(ModuleAllow);
        message.WriteInt(1);
        unsigned char digest[20] = {1};
        message.WriteBytes(digest, 20);
        message.SetReadPosition(0);
        EXPECT_FALSE(ModuleManager().ReceiveModuleStateMessage(message)) << name;
        EXPECT_EQ(ModuleManager().Find(name), nullptr) << name;
    }
}

TEST_F(ModuleArchive, StarterSampleModuleLoads)
{
    std::string archive = qvtest::BuiltData() + "modules/StarterAdventure.mod";
    ASSERT_TRUE(qv::FileExists(archive));
    EXPECT_EQ(std::system(("unzip -tqq '" + archive + "' >/dev/null").c_str()), 0);
    qv::CreateFolders(Modules());
    qvtest::WriteFile(Modules() + "StarterAdventure.mod", qvtest::ReadFile(archive));
    ModuleManager().ScanModules();
    const CModuleInfo* module = ModuleManager().Find("Starter Adventure");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->partFlags, 7);
    ModuleManager().Activate("Starter Adventure");
    CDataBaseNode* root = CDataBaseManager::Instance().FindModuleRoot("Starter Adventure");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->FindNode("foes.rat.strength", false), nullptr);
    EXPECT_EQ(root->FindNode("adventure.intro.title", false)->GetPartFlags(), 4);
    std::string link;
    root->FindNode("index.start.open", false)->GetValue()->ExportXml(link, "v", 0, nullptr);
    EXPECT_NE(link.find("adventure.intro@Starter Adventure"), std::string::npos) << link;
    EXPECT_TRUE(OpenPackEntry("thumbnail.png", archive));
    // Its map is every user's: an image record of the maps' root whose picture the archive
    // holds under the name the record gives.
    CDataBaseNode* map = root->FindNode("image.oldmill.image", false);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetType(), NodeTypeImage);
    EXPECT_EQ(map->GetPartFlags(), 4);
    std::string image;
    map->GetValue()->ExportXml(image, "image", 0, nullptr);
    EXPECT_NE(image.find("<bitmap>Old Mill.png</bitmap>"), std::string::npos) << image;
    std::unique_ptr<CDataFile> picture = OpenModuleFile("Old Mill.png", "Starter Adventure");
    ASSERT_NE(picture, nullptr);
    qv::gfx::ImageHeader header = qv::gfx::ReadImageHeader(picture->GetContents(), picture->GetLength());
    EXPECT_TRUE(header.problem.empty()) << header.problem;
    EXPECT_GT(header.width, 400);
}

TEST_F(ModuleArchive, PlayerFollowsTheHostsAnnouncements)
{
    ASSERT_EQ(Export("bestiary"), "true");
    ModuleManager().ScanModules();
    const CModuleInfo* module = ModuleManager().Find("Bestiary");
    ASSERT_NE(module, nullptr);
    unsigned char same[20];
    std::copy(module->digest, module->digest + 20, same);
    ProgramMode = ModeClient;
    std::vector<std::string> fetched;
    ModuleManager().SetFileRequester([&](const std::string& path, int kind)
                                     { fetched.push_back(path + " " + std::to_string(kind)); });
    auto root = [] { return CDataBaseManager::Instance().FindModuleRoot("Bestiary"); };

    // Autoload with the same common part: common and client parts load, never the db part.
    ModuleManager().ReceiveModuleState("Bestiary", ModuleAutoload, true, same);
    ASSERT_NE(root(), nullptr);
    EXPECT_NE(root()->FindNode("lists.monsters.title", false), nullptr);
    EXPECT_NE(root()->FindNode("story.intro.text", false), nullptr);
    EXPECT_EQ(root()->FindNode("npc", false), nullptr);
    EXPECT_EQ(module->loadState, 3);
    EXPECT_EQ(env->Run("info = Module.getModuleInfo('Bestiary')"), 0);
    EXPECT_EQ(env->Run("loaded = info.loaded; permission = info.permission"), 0);
    EXPECT_EQ(env->Get("loaded"), "true");
    EXPECT_EQ(env->Get("permission"), "autoload");
    EXPECT_TRUE(fetched.empty() || fetched == std::vector<std::string>{"thumbnail.png@Bestiary 7"});

    // Disallow unloads the client part; the host unloading it removes the common part too.
    ModuleManager().ReceiveModuleState("Bestiary", ModuleDisallow, true, same);
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(root()->FindNode("story.intro.text", false), nullptr);
    EXPECT_NE(root()->FindNode("lists.monsters.title", false), nullptr);
    ModuleManager().ReceiveModuleState("Bestiary", ModuleDisallow, false, same);
    EXPECT_EQ(root(), nullptr);

    // A different common part on the host: the local one is not used, the host's is fetched.
    unsigned char other[20] = {9, 9, 9};
    fetched.clear();
    ModuleManager().ReceiveModuleState("Bestiary", ModuleAllow, true, other);
    EXPECT_EQ(fetched, std::vector<std::string>{"common.xml@Bestiary 6"});
    EXPECT_FALSE(ModuleManager().Find("Bestiary")->installed);
    EXPECT_EQ(root(), nullptr);
    ModuleManager().SetFileRequester(nullptr);
}

TEST_F(ModuleArchive, TokenPicturesAreHeldWhileTheModuleIsLoaded)
{
    CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(64, 64), 64, 64);
    qv::gfx::Image picture;
    picture.width = 5;
    picture.height = 3;
    picture.bgra.assign(5 * 3 * 4, 200);
    qvtest::WriteFile(qv::DataFolderPath() + "tokens/a/goblin.png", *qv::gfx::EncodeImagePng(picture));
    ASSERT_EQ(Export("bestiary"), "true");
    ModuleManager().ScanModules();
    CAssetMap& tokens = TheAssetManager().TokenPictures();
    auto find = [&](const char* name) { return FindTokenPrototype(tokens, name); };

    // Activation on the host registers every picture of the archive, decoded, held once.
    ModuleManager().Activate("Bestiary");
    CTokenPrototype* goblin = find("tokens/goblin.png@Bestiary");
    ASSERT_NE(goblin, nullptr);
    EXPECT_EQ(goblin->SourceKind(), TokenHostOnly);
    EXPECT_EQ(goblin->ModuleName(), "Bestiary");
    EXPECT_EQ(goblin->References(), 1);
    ASSERT_NE(goblin->Bitmap(), nullptr);
    EXPECT_EQ(goblin->Bitmap()->GetWidth(), 5);
    EXPECT_EQ(goblin->Bitmap()->GetHeight(), 3);
    // The other entry is no picture: registered without one, and logged.
    ASSERT_NE(find("tokens/goblin_2.png@Bestiary"), nullptr);
    EXPECT_EQ(find("tokens/goblin_2.png@Bestiary")->Bitmap(), nullptr);
    EXPECT_TRUE(state.log.Contains("Token picture tokens/goblin_2.png@Bestiary could not be read"));
    // A module already loaded does not hold its pictures a second time.
    ModuleManager().Activate("Bestiary");
    EXPECT_EQ(goblin->References(), 1);

    // Deactivation lets go: the module's pictures leave the map.
    ModuleManager().Deactivate("Bestiary", true);
    EXPECT_EQ(find("tokens/goblin.png@Bestiary"), nullptr);
    EXPECT_EQ(find("tokens/goblin_2.png@Bestiary"), nullptr);
    EXPECT_TRUE(tokens.Contains("tokens/a/goblin.png"));

    // On demand: a module picture by name is read from the archive and held by its user, as
    // when drag data names it.
    CDragDropToken drag;
    drag.SetType("token");
    drag.SetTokenPrototype("tokens/goblin.png@Bestiary");
    const CTokenPrototype* dragged = drag.GetTokenPrototype();
    ASSERT_NE(dragged, nullptr);
    CTokenPrototype* onDemand = FindTokenPrototype("tokens/goblin.png@Bestiary");
    EXPECT_EQ(onDemand, dragged);
    EXPECT_EQ(onDemand, find("tokens/goblin.png@Bestiary"));
    EXPECT_EQ(onDemand->References(), 1);
    EXPECT_EQ(onDemand->ModuleName(), "Bestiary");
    ASSERT_NE(onDemand->Bitmap(), nullptr);
    EXPECT_EQ(onDemand->Bitmap()->GetWidth(), 5);
    for (const char* missing : {"tokens/none.png@Bestiary", "tokens/goblin.png@Nobody", "tokens/goblin.png@",
                                "tokens/unregistered.png"})
        EXPECT_FALSE(AcquireTokenPrototype(missing)) << missing;
    // Asked for again while registered, the same picture is held once more, never replaced.
    {
        CTokenPrototypeRef again = ModuleManager().LoadTokenPrototype("tokens/goblin.png@Bestiary");
        EXPECT_EQ(again.Get(), onDemand);
        EXPECT_EQ(onDemand->References(), 2);
    }
    EXPECT_EQ(onDemand->References(), 1);
    // An activation holds it as well; the deactivation leaves the user's reference.
    ModuleManager().Activate("Bestiary");
    EXPECT_EQ(onDemand->References(), 2);
    ModuleManager().Deactivate("Bestiary", true);
    EXPECT_EQ(find("tokens/goblin.png@Bestiary"), onDemand);
    EXPECT_EQ(onDemand->References(), 1);
    drag.Reset();
    EXPECT_EQ(find("tokens/goblin.png@Bestiary"), nullptr);
    // Pictures of the ruleset stay whatever their count.
    {
        CTokenPrototypeRef held(find("tokens/a/goblin.png"));
    }
    EXPECT_TRUE(tokens.Contains("tokens/a/goblin.png"));
    CDXCore::Instance().ReleaseDevice();
}

// What shows the pictures (the token bag) is offered each new module picture once, at activation
// and on demand; a picture it only shows still leaves the map when its module or its last user
// lets go, and what shows it is told first.
TEST_F(ModuleArchive, ModulePicturesAreOfferedAndWithdrawnFromWhatShowsThem)
{
    ASSERT_EQ(Export("bestiary"), "true");
    ModuleManager().ScanModules();
    std::vector<std::string> offered, leaving;
    std::map<std::string, CTokenPrototypeRef> shown;
    TokenPrototypeFiling filing;
    filing.added = [&](CTokenPrototype& picture)
    {
        offered.push_back(picture.Name());
        shown[picture.Name()] = CTokenPrototypeRef::Shown(&picture);
    };
    filing.leaving = [&](CTokenPrototype& picture)
    {
        leaving.push_back(picture.Name());
        shown.erase(picture.Name());
    };
    SetTokenPrototypeFiling(filing);
    auto find = [](const char* name) { return FindTokenPrototype(name); };
    const std::vector<std::string> both{"tokens/goblin.png@Bestiary", "tokens/goblin_2.png@Bestiary"};

    ModuleManager().Activate("Bestiary");
    ModuleManager().Activate("Bestiary");
    EXPECT_EQ(offered, both);
    ASSERT_NE(find("tokens/goblin.png@Bestiary"), nullptr);
    EXPECT_EQ(find("tokens/goblin.png@Bestiary")->References(), 2); // the module and what shows it
    ModuleManager().Deactivate("Bestiary", true);
    std::sort(leaving.begin(), leaving.end());
    EXPECT_EQ(leaving, both);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(find("tokens/goblin.png@Bestiary"), nullptr);
    EXPECT_EQ(find("tokens/goblin_2.png@Bestiary"), nullptr);

    // On demand: offered when read from the archive, withdrawn when its user lets go.
    offered.clear();
    leaving.clear();
    {
        CTokenPrototypeRef user = AcquireTokenPrototype("tokens/goblin.png@Bestiary");
        ASSERT_TRUE(user);
        CTokenPrototypeRef again = AcquireTokenPrototype("tokens/goblin.png@Bestiary");
        EXPECT_EQ(offered, std::vector<std::string>{"tokens/goblin.png@Bestiary"});
        EXPECT_TRUE(leaving.empty());
    }
    EXPECT_EQ(leaving, std::vector<std::string>{"tokens/goblin.png@Bestiary"});
    EXPECT_EQ(find("tokens/goblin.png@Bestiary"), nullptr);

    // Without anything to tell, what still shows a picture keeps it alive outside the map.
    SetTokenPrototypeFiling({});
    CTokenPrototypeRef kept;
    {
        CTokenPrototypeRef user = AcquireTokenPrototype("tokens/goblin.png@Bestiary");
        kept = CTokenPrototypeRef::Shown(user.Get());
    }
    EXPECT_EQ(find("tokens/goblin.png@Bestiary"), nullptr);
    EXPECT_EQ(kept->Name(), "tokens/goblin.png@Bestiary");
    EXPECT_FALSE(kept->IsRegistered());
}

// A player's script that asks for the module when it hears of it, while the host's first
// announcement loads the common part: the request stays open and the host's answer loads the
// client part.
TEST_F(ModuleArchive, PlayerRequestFromAnEventIsAnsweredByTheNextAnnouncement)
{
    ASSERT_EQ(Export("bestiary"), "true");
    ModuleManager().ScanModules();
    unsigned char same[20];
    std::copy(ModuleManager().Find("Bestiary")->digest, ModuleManager().Find("Bestiary")->digest + 20, same);
    ProgramMode = ModeClient;
    sender.host = false;
    SetNetSender(&sender);
    ASSERT_EQ(env->Run("asked = 0; Module.onModuleUpdated = function(name)\n"
                       "  if asked == 0 and not Module.getModuleInfo(name).loaded then asked = 1; Module.activate(name) end\n"
                       "end"),
              0);
    ModuleManager().ReceiveModuleState("Bestiary", ModuleNoPermission, true, same);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"host MODAQ Bestiary 0 0"}));
    EXPECT_TRUE(ModuleManager().Find("Bestiary")->pending);
    CDataBaseNode* root = CDataBaseManager::Instance().FindModuleRoot("Bestiary");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FindNode("story.intro.text", false), nullptr);

    ModuleManager().ReceiveModuleState("Bestiary", ModuleAllow, true, same);
    EXPECT_NE(root->FindNode("story.intro.text", false), nullptr);
    EXPECT_FALSE(ModuleManager().Find("Bestiary")->pending);
    EXPECT_EQ(sender.sent.size(), 1u);
}

TEST(TokenBagFolder, OfTokenNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"tokens/monsters/orcs/orc.png", "monsters/orcs"},
        {"tokens/monsters/orc.png@Bestiary", "monsters"},
        {"tokens/orc.png@Bestiary/x", ""},
        {"orc.png", ""},
        {"shared/a\\b\\c.png", "shared/a\\b"},
    };
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(TokenBagFolderOf(name), folder) << name;
}
