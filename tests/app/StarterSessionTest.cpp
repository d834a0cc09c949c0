// The sample ruleset "Starter" in whole sessions through the start-up and shutdown order: a
// campaign hosted from the command line, and local mode from start to end.
#include "AppFixture.h"

#include "app/CommandLine.h"
#include "app/ProgramSteps.h"
#include "app/SessionLifecycle.h"
#include "app/SessionNetwork.h"
#include "app/ShellSteps.h"
#include "database/CampaignDataBase.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/StringValue.h"
#include "platform/Files.h"
#include "platform/net/NetListener.h"
#include "ruleset/ExtensionManager.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "ruleset/RulesetSession.h"
#include "script/ScriptPackageRegistry.h"
#include "script/ScriptRegistryFile.h"
#include "script/ScriptState.h"

#include <lua.hpp>

using namespace qvtest;

namespace
{
// A field of a global table of the script state, as text ("" when missing).
std::string ScriptField(const char* table, const char* field)
{
    // Before a session exists there is no state, and the answer is "", the same as for a missing
    // table or field, so callers cannot tell these cases apart.
    lua_State* L = ScriptState();
    if (!L)
        return std::string();
    // lua_getglobal pushes nil for an absent global, so lua_istable fails and only the final pop
    // runs, which keeps the stack balanced on every path.
    lua_getglobal(L, table);
    std::string text;
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, field);
        // Numbers also pass lua_isstring and come back as text (a counter of 1 reads as "1");
        // booleans need the explicit branch because lua_tostring gives no text for them.
        if (lua_isstring(L, -1) || lua_isboolean(L, -1))
            text = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false") : lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return text;
}

void SetRegistryField(const char* field, const char* value)
{
    lua_State* L = ScriptState();
    // Inside a void helper ASSERT_NE returns from the helper only; the calling test goes on and
    // fails on its own later checks.
    ASSERT_NE(L, nullptr);
    lua_getglobal(L, "GlobalRegistry");
    // The value is pushed above the table, so lua_setfield at -2 stores it into the table and pops
    // it; the last pop then removes the table.
    lua_pushstring(L, value);
    lua_setfield(L, -2, field);
    lua_pop(L, 1);
}

class StarterSessionTest : public AppTest
{
protected:
    // m_saved copies the shell steps before Clear, so the destructor can restore them after
    // WireProgramSteps has filled the cleared list; the ruleset is copied into the data folder so
    // that DiscoverRulesets finds Starter.
    StarterSessionTest() : m_saved(ShellSteps())
    {
        ShellSteps().Clear();
        WireProgramSteps();
        qv::CopyTree(BinaryDir() + "data/rulesets/Starter", Data("rulesets/Starter"));
    }
    ~StarterSessionTest() override
    {
        // The network is stopped and the ruleset unloaded before the database is cleared; the
        // saved steps are put back last, so the next fixture starts from them.
        SessionNetwork().Stop();
        TheRulesetLoader().UnloadRuleset();
        DeleteAllTopLevelNodes();
        ResetCampaignDatabaseSaveBlocks();
        ShellSteps() = m_saved;
    }

    // One run of the program as far as the session goes: start-up, the table, shutdown.
    int Run(const std::function<int()>& start, const std::function<void()>& play)
    {
        // Records and top-level nodes are cleared at the start of each Run, so a second Run in one
        // test sees only what the files written by the first shutdown bring back.
        ResetProgramRecords();
        DeleteAllTopLevelNodes();
        SessionManager().DiscoverRulesets();
        int started = start();
        // A start that does not return StartRun skips session data, play and shutdown, and its
        // code is returned unchanged.
        if (started != StartRun)
            return started;
        InitializeSessionData();
        ShellSteps().Run(ShellStep::InitScriptPackages);
        play();
        ShutdownSession();
        return started;
    }
    static int Host()
    {
        // A free port is taken on every call, so the hosted run does not depend on one fixed port
        // being open.
        int port = qvtest::FreeListeningPort();
        // The checks in "campaigns/My Campaign/" rely on this underscore naming the campaign
        // created with a space.
        return ParseCommandLine("-hMy_Campaign -uGM -p" + std::to_string(port));
    }
    static int Local()
    {
        // Local mode is chosen through the launcher state and not the command line, with Starter
        // as the ruleset.
        LauncherState().mode = ModeLocal;
        LauncherState().ruleset = "Starter";
        return StartChosenMode(true);
    }

private:
    CShellSteps m_saved;
};

TEST_F(StarterSessionTest, HostedFromTheCommandLineAndOpenedAgain)
{
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("My Campaign", "Starter"), 0);
    const std::string folder = Data("campaigns/My Campaign/");
    ASSERT_EQ(Run(Host,
                  [&]
                  {
                      EXPECT_TRUE(TheRulesetLoader().IsLoaded());
                      EXPECT_EQ(TheRulesetSession().GetRulesetRelease(), 1000);
                      EXPECT_EQ(ScriptField("Starter", "started"), "true");
                      CDataBaseNode* note = CampaignRoot().FindOrCreateNode("notes.first", false, 2, nullptr);
                      ASSERT_NE(note, nullptr);
                      note->GetValueAs<CStringValue>()->SetText("The party met at the inn.");
                      // This field is expected back in the second Run, after the shutdown saved it
                      // and the next start-up read it again.
                      SetRegistryField("campaignNote", "kept");
                  }),
              StartRun);
    EXPECT_TRUE(qv::FileExists(folder + "campaign.xml"));
    EXPECT_TRUE(qv::FileExists(folder + "db.xml"));
    EXPECT_TRUE(qv::FileExists(folder + "extensionstate.xml"));
    EXPECT_FALSE(qv::FileExists(folder + "db.restore.xml"));

    ASSERT_EQ(Run(Host,
                  [&]
                  {
                      EXPECT_TRUE(TheRulesetLoader().IsLoaded());
                      CDataBaseNode* note = CampaignRoot().FindNode("notes.first", false);
                      ASSERT_NE(note, nullptr);
                      EXPECT_STREQ(note->GetValueAs<CStringValue>()->GetText(), "The party met at the inn.");
                      EXPECT_EQ(ScriptField("GlobalRegistry", "campaignNote"), "kept");
                  }),
              StartRun);
}

TEST_F(StarterSessionTest, WhatOnCloseWritesIsSavedAtShutdownAndReload)
{
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("My Campaign", "Starter"), 0);
    const std::string folder = Data("campaigns/My Campaign/");
    WriteFile(Data("extensions/Closer/extension.xml"),
              "<root><properties><name>Closer</name><version>1.0</version></properties><base>"
              "<script name=\"Closer\">function onClose() "
              "CampaignRegistry.closes = (CampaignRegistry.closes or 0) + 1; GlobalRegistry.closed = 'yes' "
              "end</script></base></root>");
    WriteFile(
        folder + "extensionstate.xml",
        "<extensionstate version=\"2.2\"><extension name=\"Closer\"><loaded /></extension></extensionstate>");
    TheExtensionManager().Enumerate(data.Path());
    ASSERT_EQ(Run(Host, [] { EXPECT_TRUE(CScriptPackageRegistry::Instance().IsRegistered("Closer")); }),
              StartRun);
    // The first Run's shutdown closes the package once: closes goes from nil to 1.
    EXPECT_NE(ReadFile(folder + "CampaignRegistry.lua").find("[\"closes\"] = 1,"), std::string::npos);
    EXPECT_NE(ReadFile(Data("GlobalRegistry.lua")).find("[\"closed\"] = \"yes\","), std::string::npos);

    // A reload closes the packages, saves, and the new state reads what onClose wrote.
    ASSERT_EQ(Run(Host,
                  []
                  {
                      EXPECT_EQ(ScriptField("CampaignRegistry", "closes"), "1");
                      ReloadSession(true, false);
                      // The reload runs onClose again before the new state reads the registry: 1
                      // becomes 2.
                      EXPECT_EQ(ScriptField("CampaignRegistry", "closes"), "2");
                  }),
              StartRun);
    // The shutdown of the second Run adds the third close: 2 becomes 3.
    EXPECT_NE(ReadFile(folder + "CampaignRegistry.lua").find("[\"closes\"] = 3,"), std::string::npos);
}

TEST_F(StarterSessionTest, LocalModeFromStartToEnd)
{
    ASSERT_EQ(Run(Local,
                  [&]
                  {
                      EXPECT_TRUE(TheRulesetLoader().IsLoaded());
                      EXPECT_EQ(ScriptField("Starter", "started"), "true");
                      SetRegistryField("lastCharacter", "Ada");
                  }),
              StartRun);
    EXPECT_TRUE(qv::FileExists(Data("GlobalRegistry.lua")));
    // Local mode writes the global registry but never creates the campaigns folder.
    EXPECT_FALSE(qv::FolderExists(Data("campaigns")));
    ASSERT_EQ(Run(Local, [&] { EXPECT_EQ(ScriptField("GlobalRegistry", "lastCharacter"), "Ada"); }),
              StartRun);
}
} // namespace
