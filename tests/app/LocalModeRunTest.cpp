// Local mode on a cached host session, through the entry the launcher's local page calls: the
// session's cache pack stands for the ruleset in file lookup. (Local mode on an installed
// ruleset from start to end is in StarterSessionTest.)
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

    bool loaded = false;

private:
    CShellSteps m_saved;
};

TEST_F(LocalModeRunTest, ACachedSessionsRulesetComesFromItsCache)
{
    // Chosen on the local page, a cached host session lends its cache pack as the ruleset:
    // the ruleset's files lie in it as the campaign download put them, below "ruleset/".
    CDataFile base, script;
    std::string text = ReadFile(Data("rulesets/Starter/scripts/table.lua"));
    base.SetContents("<root />", 8);
    script.SetContents(text.data(), static_cast<uint32_t>(text.size()));
    ASSERT_EQ(base.WriteIntoPack("ruleset/base.xml", "+" + Data("cache/Friday/campaign.dat")), 1);
    ASSERT_EQ(script.WriteIntoPack("ruleset/scripts/table.lua", "+" + Data("cache/Friday/campaign.dat")), 1);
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
