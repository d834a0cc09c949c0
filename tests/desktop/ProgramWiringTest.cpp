// The input subsystem in the program's own wiring: after the program's start-up steps with
// the sample ruleset, the "Input" package is in the script state, the ruleset's tooltip look
// is read, mouse messages reach the routing and the desktop menu opens; the shutdown lets go.
#include "app/ProgramSteps.h"
#include "app/SessionLifecycle.h"
#include "app/SessionStart.h"
#include "app/ShellSteps.h"
#include "database/DataBaseManager.h"
#include "platform/Files.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "script/ScriptPackageRegistry.h"
#include "tests/app/AppFixture.h"
#include "tests/desktop/DesktopFixtures.h"

using namespace qv;

namespace
{
class ProgramWiring : public qvtest::AppTest
{
protected:
    ProgramWiring() : m_saved(ShellSteps())
    {
        ShellSteps().Clear();
        WireProgramSteps();
        CopyTree(qvtest::BinaryDir() + "data/rulesets/Starter", Data("rulesets/Starter"));
    }
    ~ProgramWiring() override
    {
        TheRulesetLoader().UnloadRuleset();
        ShellSteps() = m_saved;
        ResetInputState();
    }
    static int Step(ShellStep step, int a = 0, int b = 0, int c = 0)
    {
        return ShellSteps().Run(step, ShellStepArgs{a, b, c, {}});
    }

private:
    CShellSteps m_saved;
};
} // namespace

TEST_F(ProgramWiring, TheStarterSessionHasTheInputPackageAndItsMenuAndLetsGoAtTheEnd)
{
    SessionManager().DiscoverRulesets();
    LauncherState().mode = ModeLocal;
    LauncherState().ruleset = "Starter";
    ASSERT_EQ(StartChosenMode(true), StartRun);
    ASSERT_TRUE(InitializeSessionData());
    Step(ShellStep::InitScriptPackages);
    EXPECT_TRUE(CScriptPackageRegistry::Instance().IsRegistered("Input"));
    EXPECT_TRUE(MouseCursor().HasScriptObject());
    EXPECT_EQ(Tooltip().FrameName(), "tooltip");
    EXPECT_EQ(Tooltip().FontName(), "sheettext");
    EXPECT_EQ(Tooltip().WrapWidth(), 240);

    // A right click on the empty desktop opens the desktop's menu with the ruleset's icons.
    InputState().SetDown(kVkRButton, true);
    Step(ShellStep::MouseMessage, kWmRButtonDown, kMkRButton, static_cast<int>(PackPoint(500, 400)));
    InputState().SetDown(kVkRButton, false);
    Step(ShellStep::MouseMessage, kWmRButtonUp, 0, static_cast<int>(PackPoint(500, 400)));
    ASSERT_TRUE(MouseTargets().Menu());
    EXPECT_TRUE(MouseTargets().Menu()->Icon(0)); // "closeprogram"
    EXPECT_TRUE(MouseTargets().Menu()->SubMenu(0));
    EXPECT_EQ(MouseTargets().Menu()->Command(2), 3); // "Maximize window"
    EXPECT_EQ(Step(ShellStep::DragInProgress), 0);
    // Escape, as the main window passes keys on, closes it.
    Step(ShellStep::KeyToFocus, kWmKeyDown, kVkEscape, 1);
    EXPECT_EQ(MouseTargets().Menu(), nullptr);

    ShutdownSession();
    EXPECT_EQ(MouseTargets().Menu(), nullptr);
    EXPECT_FALSE(MouseCursor().HasScriptObject());
}
