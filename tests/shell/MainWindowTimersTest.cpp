// What each timer of the main window does.
#include "app/MainWindowTimers.h"
#include "app/ProgramState.h"
#include "app/ShellSteps.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Shared by Kill and every recorded step, so a single list shows the kills and the steps in the
// order they happened.
std::vector<std::string> g_calls;
// Stands in for the timer-kill callback and records which id was killed.
void Kill(unsigned id) { g_calls.push_back("kill " + std::to_string(id)); }

// Replaces every shell step with one that logs the step's name, followed by its text argument when
// there is one. The destructor clears the steps and resets the mode so that later tests start from
// nothing.
struct Recording
{
    Recording()
    {
        g_calls.clear();
        for (size_t i = 0; i < static_cast<size_t>(ShellStep::Count); ++i)
        {
            ShellStep step = static_cast<ShellStep>(i);
            ShellSteps().Set(step, [step](const ShellStepArgs& args) {
                g_calls.push_back(std::string(ShellStepName(step)) + (args.text.empty() ? "" : " " + args.text));
                return 0;
            });
        }
    }
    ~Recording()
    {
        ShellSteps().Clear();
        ProgramMode = ModeNone;
    }
};
} // namespace

TEST(MainWindowTimers, EachTimerDoesItsWorkAndOneShotsKillThemselvesFirst)
{
    Recording r;
    ProgramMode = ModeHost;
    struct Case
    {
        unsigned id;
        bool campaignOpen;
        std::vector<std::string> expected;
    } cases[] = {
        {TimerPump, true, {"NetworkPump", "AnimateTokenMoves", "UpdateLighting", "DeliverPastes"}},
        {TimerRadialMenu, true, {"kill 2", "OpenRadialMenuAtCursor"}},
        {TimerShortcutBlink, true, {"kill 3", "RepaintStoredShortcut"}},
        {TimerChatTyping, true, {"kill 4", "StopChatTyping"}},
        {TimerIdle, true, {"kill 5", "NoteUserActivity"}},
        {TimerAutoSave, true,
         {"SaveCampaignDatabase", "SaveModuleState modulestate.xml", "SaveExtensionState extensionstate.xml",
          "SaveScriptRegistries", "ShowChatNotice Campaign saved."}},
        {TimerAutoSave, false, {}},
        {TimerTooltip, true, {"ShowTooltip"}},
        {99, true, {}},
    };
    for (const Case& c : cases)
    {
        g_calls.clear();
        // The campaign flag is passed in per call instead of being read from the session.
        OnMainWindowTimer(c.id, Kill, c.campaignOpen);
        EXPECT_EQ(g_calls, c.expected) << "timer " << c.id;
    }
}
