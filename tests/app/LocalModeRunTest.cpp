// A local-mode run from start to end through the entry the launcher's local page calls: the
// ruleset named by the session record is found through file lookup, its script runs, and the
// global registry is written at the end and read again by the next run.
#include "AppFixture.h"

#include "app/SessionLifecycle.h"
#include "app/SessionNetwork.h"
#include "app/SessionRecordSteps.h"
#include "app/SessionStart.h"
#include "app/ShellSteps.h"
#include "database/DataFileLookup.h"
#include "platform/Files.h"
#include "script/ScriptLoader.h"
#include "script/ScriptPackageRegistry.h"
#include "script/ScriptRegistryFile.h"
#include "script/ScriptState.h"

#include <lua.hpp>

using namespace qvtest;

namespace
{
class LocalModeRunTest : public AppTest
{
protected:
    LocalModeRunTest() : m_saved(ShellSteps())
    {
        ShellSteps().Clear();
        InstallSessionRecordSteps(ShellSteps());
        // The ruleset loader's part of the load, as far as this run needs it: a new script
        // state and the ruleset's script package, read through the session's file lookup.
        ShellSteps().Set(ShellStep::LoadRuleset,
                         [this](const ShellStepArgs&)
                         {
                             CreateScriptState();
                             std::unique_ptr<CDataFile> base = OpenRulesetFile("base.xml", true);
                             std::unique_ptr<CDataFile> script = OpenRulesetFile("scripts/table.lua", true);
                             loaded = base && script;
                             if (!loaded)
                                 return -1;
                             CScriptSource source;
                             source.text = std::string(script->View());
                             LoadScriptPackage("TableTalk", &source);
                             return 0;
                         });
        ShellSteps().Set(ShellStep::InitScriptPackages,
                         [](const ShellStepArgs&)
                         {
                             InitScriptPackages();
                             return 0;
                         });
        ShellSteps().Set(ShellStep::SaveScriptRegistries, [](const ShellStepArgs& args)
                         { return SaveScriptRegistries(args.a != 0, args.b != 0) ? 0 : -1; });
        ShellSteps().Set(ShellStep::CloseScriptState,
                         [](const ShellStepArgs&)
                         {
                             CloseScriptState();
                             return 0;
                         });
        WriteFile(Data("rulesets/Starter/base.xml"), "<root release=\"1.0\" />");
        WriteFile(Data("rulesets/Starter/scripts/table.lua"),
                  "function onInit()\n"
                  "  GlobalRegistry.runs = (GlobalRegistry.runs or 0) + 1\n"
                  "  GlobalRegistry.lastRuleset = 'Starter'\n"
                  "end\n");
    }
    ~LocalModeRunTest() override
    {
        CloseScriptState();
        ShellSteps() = m_saved;
    }

    // One run: the local page's Start with the chosen ruleset, start-up, shutdown. Returns
    // the count the script kept in the global registry while it ran.
    double Run()
    {
        ResetProgramRecords();
        SessionManager().DiscoverRulesets();
        LauncherState().mode = ModeLocal;
        LauncherState().ruleset = "Starter";
        EXPECT_EQ(StartChosenMode(true), StartRun);
        InitializeSessionData();
        EXPECT_TRUE(loaded);
        ShellSteps().Run(ShellStep::InitScriptPackages);
        double runs = -1;
        if (lua_State* L = ScriptState())
        {
            lua_getglobal(L, "GlobalRegistry");
            lua_getfield(L, -1, "runs");
            runs = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1;
            lua_pop(L, 2);
        }
        ShutdownSession();
        return runs;
    }

    bool loaded = false;

private:
    CShellSteps m_saved;
};

TEST_F(LocalModeRunTest, GlobalRegistryOutlivesTheRun)
{
    EXPECT_EQ(Run(), 1);
    ASSERT_TRUE(qv::FileExists(Data("GlobalRegistry.lua")));
    EXPECT_NE(ReadFile(Data("GlobalRegistry.lua")).find("Starter"), std::string::npos);
    // Local mode has no campaign: nothing of a campaign is written.
    EXPECT_FALSE(qv::FolderExists(Data("campaigns")));

    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(Run(), 3);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(LocalModeRunTest, ACachedSessionsRulesetComesFromItsCache)
{
    // Chosen on the local page, a cached host session lends its cache pack as the ruleset.
    CDataFile base, script;
    std::string text = ReadFile(Data("rulesets/Starter/scripts/table.lua"));
    base.SetContents("<root />", 8);
    script.SetContents(text.data(), static_cast<uint32_t>(text.size()));
    ASSERT_EQ(base.WriteIntoPack("base.xml", "+" + Data("cache/Friday/campaign.dat")), 1);
    ASSERT_EQ(script.WriteIntoPack("scripts/table.lua", "+" + Data("cache/Friday/campaign.dat")), 1);
    qv::RemoveTree(Data("rulesets"));

    ResetProgramRecords();
    LauncherState().mode = ModeLocal;
    LauncherState().ruleset = "Starter";
    LauncherState().campaignName = "Friday";
    ASSERT_EQ(StartChosenMode(true), StartRun);
    InitializeSessionData();
    EXPECT_TRUE(loaded);
    ShutdownSession();
}
} // namespace
