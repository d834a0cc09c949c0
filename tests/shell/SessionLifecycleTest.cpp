// The order of start-up, reload, auto-save and shutdown, per program mode, recorded
// through the shell steps.
#include "app/ProgramState.h"
#include "app/SessionLifecycle.h"
#include "app/ShellSteps.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Replaces every shell step with one that appends its name to calls. The database save answers
// saveResult and every other step answers 0.
struct Recorder
{
    std::vector<std::string> calls;
    int saveResult = 0;
    explicit Recorder(int mode)
    {
        ProgramMode = mode;
        for (size_t i = 0; i < static_cast<size_t>(ShellStep::Count); ++i)
        {
            ShellStep step = static_cast<ShellStep>(i);
            ShellSteps().Set(step, [this, step](const ShellStepArgs& args) {
                std::string call = ShellStepName(step);
                // For these three steps the numeric arguments are appended as digits, so a = 1, b
                // = 0, c = 0 logs as "(100)".
                if (step == ShellStep::SaveScriptRegistries || step == ShellStep::ResetModules ||
                    step == ShellStep::LoadCampaignDatabase)
                    call += "(" + std::to_string(args.a) + std::to_string(args.b) + std::to_string(args.c) + ")";
                if (!args.text.empty())
                    call += "(" + args.text + ")";
                calls.push_back(call);
                return step == ShellStep::SaveCampaignDatabase ? saveResult : 0;
            });
        }
    }
    ~Recorder()
    {
        ShellSteps().Clear();
        ProgramMode = ModeNone;
    }
};

// The unload that shutdown and reload share, and in which they end.
const std::vector<std::string> kUnload = {
    "DeleteTokenFloaters", "ResetCategorySelection", "ResetModCollector", "ResetDieBoxSettings",
    "ResetPollBoxSettings", "ClearHotKeyBar", "ResetMouseTargets", "ClearAssets", "ClearUsedFiles",
    "ResetModules(000)", "ReleasePackageObjects", "ForgetChatControls", "ForgetDesktopFrame", "CloseScriptState",
    "DeleteExtensions"};

// a is taken by value, so the result is a new list and the caller's list is left untouched.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b,
                              const std::vector<std::string>& c = {})
{
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}
} // namespace

TEST(SessionLifecycle, ShutdownOrderPerMode)
{
    // Every mode ends with the network and then the dice.
    const std::vector<std::string> tail = {"StopNetwork", "ShutdownDice"};
    {
        Recorder r(ModeHost);
        ShutdownSession();
        // A host saves the database and deletes the restore copy, then saves the module and
        // extension state.
        EXPECT_EQ(r.calls, Join({"ResetMouseTargets", "CloseAllWindows", "CloseScriptPackages",
                                 "SaveScriptRegistries(111)", "SaveCampaignDatabase", "DeleteRestoreCopy",
                                 "SaveModuleState(modulestate.xml)", "SaveExtensionState(extensionstate.xml)",
                                 "DeleteRadialMenu"},
                                kUnload, tail));
    }
    {
        Recorder r(ModeClient);
        ShutdownSession();
        // A client saves its characters in place of the database and keeps no restore copy.
        EXPECT_EQ(r.calls, Join({"ResetMouseTargets", "CloseAllWindows", "CloseScriptPackages",
                                 "SaveScriptRegistries(111)", "SaveClientCharacters",
                                 "SaveModuleState(modulestate.xml)", "SaveExtensionState(extensionstate.xml)",
                                 "DeleteRadialMenu"},
                                kUnload, tail));
    }
    {
        // Local mode: the global registry and the characters only.
        Recorder r(ModeLocal);
        ShutdownSession();
        // Only the registry flag a is set here ("(100)"), against "(111)" in the other modes.
        EXPECT_EQ(r.calls, Join({"ResetMouseTargets", "CloseAllWindows", "CloseScriptPackages",
                                 "SaveScriptRegistries(100)", "SaveLocalCharacters", "DeleteRadialMenu"},
                                kUnload, tail));
    }
}

TEST(SessionLifecycle, FailedSaveKeepsTheRestoreCopy)
{
    Recorder r(ModeHost);
    // A failing database save.
    r.saveResult = -1;
    ShutdownSession();
    // The restore copy is deleted only after a save that succeeded.
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "DeleteRestoreCopy"), 0);
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "ShutdownDice"), 1); // shutdown still completes
}

TEST(SessionLifecycle, StartUpLoadsPerMode)
{
    {
        Recorder r(ModeHost);
        InitializeSessionData();
        // Only a host starts the auto-save timer.
        EXPECT_EQ(r.calls, (std::vector<std::string>{"LoadRuleset", "LoadCampaignDatabase(000)", "StartAutoSaveTimer"}));
    }
    {
        Recorder r(ModeClient);
        InitializeSessionData();
        // A client loads local characters in place of starting the timer.
        EXPECT_EQ(r.calls, (std::vector<std::string>{"LoadRuleset", "LoadCampaignDatabase(000)", "LoadLocalCharacters"}));
    }
}

TEST(SessionLifecycle, ReloadMergesRequestsAndDoesNothingOnAClient)
{
    {
        Recorder r(ModeHost);
        // The two requests set the ruleset part and the data part separately, and taking the
        // request must return both.
        RequestReload(true, false);
        RequestReload(false, true);
        bool ruleset = false, data = false;
        ASSERT_TRUE(TakeReloadRequest(ruleset, data));
        EXPECT_TRUE(ruleset && data);
        // Taking the request clears it, so a second take finds nothing.
        EXPECT_FALSE(TakeReloadRequest(ruleset, data));
        ReloadSession(true, true);
        EXPECT_EQ(r.calls,
                  Join({"ResetMouseTargets", "CloseAllWindows", "DeleteRadialMenu", "CloseScriptPackages",
                        "SaveScriptRegistries(111)"},
                       kUnload,
                       {"LoadRuleset", "ResetModules(100)", "ClearCampaignDatabase",
                        "LoadCampaignDatabase(100)", "RebindAllTokens", "InitScriptPackages", "CreateDesktop",
                        "AddHotKeyBarTarget", "FocusChatEntry", "LookupDieBoxFonts"}));
    }
    {
        Recorder r(ModeClient);
        ReloadSession(true, true);
        // On a client a reload runs no step at all.
        EXPECT_TRUE(r.calls.empty());
    }
}

TEST(SessionLifecycle, AutoSaveOnlyWithAnOpenCampaignOutsideLocalMode)
{
    {
        Recorder r(ModeHost);
        // With no open campaign, auto-save answers false and runs nothing.
        EXPECT_FALSE(AutoSaveCampaign(false));
        EXPECT_TRUE(r.calls.empty());
        EXPECT_TRUE(AutoSaveCampaign(true));
        // The module and extension state with db.xml: a crash after a save loses none of them.
        EXPECT_EQ(r.calls, (std::vector<std::string>{"SaveCampaignDatabase", "SaveModuleState(modulestate.xml)",
                                                     "SaveExtensionState(extensionstate.xml)",
                                                     "SaveScriptRegistries(111)"}));
    }
    {
        Recorder r(ModeLocal);
        // Local mode answers false even with a campaign open.
        EXPECT_FALSE(AutoSaveCampaign(true));
        EXPECT_TRUE(r.calls.empty());
    }
}
