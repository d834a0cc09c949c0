// The ruleset through the shell's own start-up, reload and shutdown order: the real steps.
#include "app/RulesetSteps.h"
#include "app/ProgramState.h"
#include "app/ProgramSteps.h"
#include "app/SessionExtensions.h"
#include "app/SessionFiles.h"
#include "app/SessionLifecycle.h"
#include "app/SessionManager.h"
#include "app/ShellSteps.h"
#include "database/RulesetDocuments.h"
#include "platform/MessageBox.h"
#include "ruleset/AssetManager.h"
#include "ruleset/ExtensionManager.h"
#include "ruleset/ProgramScripts.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "ruleset/RulesetSession.h"
#include "tests/ruleset/RulesetTestData.h"
#include "windows/WindowStack.h"
#include "tests/ruleset/ScriptProbe.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <map>

namespace
{
// A program of the given mode over a scoped data folder. It holds a private copy of the built
// Starter ruleset and a fresh session record naming ruleset Starter and campaign Game, with the
// real ruleset steps wired in. The destructor puts each of these back.
struct SProgram
{
    explicit SProgram(int mode)
    {
        ProgramMode = mode;
        // Copying lets a test delete ruleset files, as the death test does with base.xml, without
        // touching the build output. The data member is built before this body runs, so its path
        // is ready here.
        qv::CopyTree(qvtest::BuiltData() + "rulesets/Starter", data.Path() + "rulesets/Starter");
        // Assigning a new manager drops whatever names and used files an earlier test left behind.
        SessionManager() = CSessionManager();
        SessionManager().SetRulesetName("Starter");
        SessionManager().SetCampaignName("Game");
        SessionManager().PublishFileContext();
        // The override below comes after the wiring, so it stands whatever the wiring put in that
        // step.
        WireRulesetSteps(ShellSteps());
        // A reload closes every window before the window classes go, as the program does: a
        // window left open by an earlier test of the process would keep a freed class.
        ShellSteps().Set(ShellStep::CloseAllWindows, [](const ShellStepArgs&) {
            WindowStack().CloseAll();
            return 0;
        });
    }
    ~SProgram()
    {
        // Shutdown runs through the wired steps, so it must come before the steps are cleared.
        ShutdownSession();
        ShellSteps().Clear();
        TheExtensionManager().ClearSelection();
        SetSessionFiles(nullptr);
        SetSessionExtensions(nullptr);
        SessionManager() = CSessionManager();
        SessionManager().PublishFileContext();
        ProgramMode = ModeNone;
        // The death test installs a handler that answers No, and leaving it installed would affect
        // later tests in the process.
        qv::SetMessageBoxHandler(nullptr);
    }
    qvtest::ScopedDataFolder data;
};

std::string Evaluate(const std::string& package, const std::string& code)
{
    // Runs Lua code in the named package's script state and returns its result as a string.
    return qvtest::EvaluateInPackage(package, code);
}
} // namespace

TEST(RulesetSteps, StartUpReloadAndShutdownLeaveNothingBehind)
{
    SProgram program(ModeLocal);
    InitializeSessionData();
    // The script packages are started by running their step directly once the session data is in.
    ShellSteps().Run(ShellStep::InitScriptPackages);
    ASSERT_TRUE(TheRulesetLoader().IsLoaded());
    EXPECT_EQ(Evaluate("Starter", "return started and 'yes' or 'no'"), "yes");
    // A global set by hand, used to show that a reload builds a fresh script state.
    Evaluate("Starter", "leftover = 'old'");
    EXPECT_EQ(TheAssetManager().DesktopFrameName(), "desktop");
    // Remembered so the reload can be shown to neither duplicate nor lose documents.
    size_t documents = RulesetDocumentCount();

    // Reloads the ruleset without the campaign data.
    ReloadSession(true, false);
    // The hand-set global is gone while the start-up flag is back, so the scripts were rebuilt and
    // ran again.
    EXPECT_EQ(Evaluate("Starter", "return leftover or 'none'"), "none");
    EXPECT_EQ(Evaluate("Starter", "return started and 'yes' or 'no'"), "yes");
    EXPECT_EQ(RulesetDocumentCount(), documents);
    EXPECT_TRUE(TheRulesetSession().IsUsedFile("base.xml"));
    // The session record offers the same files to joining players and keeps the release.
    EXPECT_TRUE(SessionManager().UsedFiles().count("base.xml"));
    EXPECT_TRUE(SessionManager().UsedFiles().count("scripts/rules.lua"));
    EXPECT_EQ(SessionManager().GetRulesetRelease(), 1000);

    // Shutdown empties the assets, the documents, the script state and both lists of used files.
    ShutdownSession();
    EXPECT_TRUE(TheAssetManager().IsEmpty());
    EXPECT_EQ(RulesetDocumentCount(), 0u);
    EXPECT_FALSE(TheRulesetScripts().HasState());
    EXPECT_TRUE(TheRulesetSession().UsedFiles().empty());
    EXPECT_TRUE(SessionManager().UsedFiles().empty());
}

TEST(RulesetStepsDeathTest, NoAtTheErrorBoxEndsAtOnceAndSavesNothing)
{
    // The threadsafe style runs the child as a fresh run of the test binary instead of a plain
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SProgram program(ModeHost);
    const std::string& d = program.data.Path();
    // A campaign with a database, a campaign registry and a global registry, which are the files a
    // shutdown would save. After the child exits each must still hold exactly this text.
    const std::map<std::string, std::string> files = {
        {d + "campaigns/Game/campaign.xml", "<root version=\"2.02\"><ruleset name=\"Starter\" /></root>"},
        {d + "campaigns/Game/db.xml",
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<root version=\"2.2\">\r\n"
         "\t<roll type=\"dice\">d6,d20,d6</roll>\r\n</root>\r\n"},
        {d + "campaigns/Game/CampaignRegistry.lua", "{\n\t[\"kept\"] = true,\n}\n"},
        {d + "GlobalRegistry.lua", "{\n\t[\"kept\"] = \"global\",\n}\n"},
    };
    for (const auto& [path, text] : files)
        qvtest::WriteFile(path, text);
    // Without its root file the Starter ruleset cannot load.
    qv::RemoveFile(d + "rulesets/Starter/base.xml");
    // Prints the box text to stderr, where EXPECT_EXIT matches it, and answers No.
    qv::SetMessageBoxHandler(
        [](const std::string&, const std::string& text, unsigned)
        {
            std::fprintf(stderr, "%s\n", text.c_str());
            return int(qv::kIdNo);
        });
    WireProgramSteps();
    // Whatever would follow a failed load (the database, the shutdown's saves) never runs.
    EXPECT_EXIT(
        {
            InitializeSessionData();
            ShutdownSession();
            std::exit(0);
        },
        testing::ExitedWithCode(255), "Could not load ruleset root file base.xml");
    for (const auto& [path, text] : files)
        EXPECT_EQ(qvtest::ReadFile(path), text) << path;
    // No restore copy of the database was made either.
    EXPECT_FALSE(qv::FileExists(d + "campaigns/Game/db.restore.xml"));
}

// A saved extension choice listing StarterPlus is restored when a host starts, and the extension's
// window classes load with the ruleset. Saving the state again then writes back the same single
// name.
TEST(RulesetSteps, CommandLineHostKeepsTheSavedExtensionChoice)
{
    SProgram program(ModeHost);
    const std::string& d = program.data.Path();
    qv::CopyTree(qvtest::SourceDir() + "data/fixtures/extensions/StarterPlus",
                     d + "extensions/StarterPlus");
    qvtest::WriteFile(d + "campaigns/Game/extensionstate.xml",
                      "<extensionstate version=\"2.2\"><extension name=\"StarterPlus\"><loaded "
                      "/></extension></extensionstate>");
    TheExtensionManager().Enumerate(d);
    // Starting from an empty selection means the choice can only come from the saved file.
    TheExtensionManager().ClearSelection();
    // The host start restores the choice through the session's extension services.
    EXPECT_EQ(SessionExtensions().RestoreSavedSelection("Game"), 1);
    EXPECT_EQ(SessionFiles().ExtensionFolderName("StarterPlus"), "StarterPlus");
    InitializeSessionData();
    // plusnotes comes from the extension, so its presence shows the extension loaded together with
    // the ruleset.
    EXPECT_TRUE(TheAssetManager().WindowClasses().Contains("plusnotes"));
    // The step's numeric arguments are zero and its text names the file to write.
    EXPECT_EQ(ShellSteps().Run(ShellStep::SaveExtensionState, {0, 0, 0, "extensionstate.xml"}), 0);
    std::set<std::string> names;
    ReadExtensionState(d, "Game", "extensionstate.xml", names);
    EXPECT_EQ(names, std::set<std::string>{"StarterPlus"});
}
