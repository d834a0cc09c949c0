// Fills the shell's step table with the operations of every subsystem the program has.
#include "app/ProgramSteps.h"

#include "app/CampaignSteps.h"
#include "app/ChatSteps.h"
#include "app/DiceSteps.h"
#include "app/HotKeySteps.h"
#include "app/ImageSteps.h"
#include "app/InputSteps.h"
#include "app/ModuleMapSteps.h"
#include "app/ModuleSteps.h"
#include "app/RulesetSteps.h"
#include "app/SessionNetwork.h"
#include "app/SessionRecordSteps.h"
#include "app/ShellSteps.h"
#include "app/TableSteps.h"
#include "app/UserSteps.h"
#include "app/WindowSteps.h"
#include "database/WindowClassSources.h"
#include "desktop/DesktopLighting.h"
#include "desktop/TabletManager.h"
#include "net/IdentityManager.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NodeSharingHandlers.h"
#include "render/FrameLayers.h"
#include "ruleset/RulesetProgram.h"
#include "script/ScriptRegistryFile.h"
#include "script/ScriptState.h"
#include "windows/WindowClassReader.h"

// The order matters. Some steps read a step with Get and replace it with a wrapper, so whatever
// they wrap must already be installed: module maps come after the campaign database and module
// steps, and the ruleset and image steps come late.
void WireProgramSteps()
{
    CShellSteps& steps = ShellSteps();
    // The network message handlers are registered before any step is installed.
    RegisterNodeSharingHandlers();
    RegisterIdentityHandlers();
    RegisterJoinHandlers();
    InstallChatSteps(steps);
    SetWindowClassSourceLookup(&FindLoadedWindowClassDataSource);
    InstallCampaignDatabaseSteps(steps);
    InstallSessionRecordSteps(steps);
    InstallInputSteps(steps);
    InstallWindowClassReader(TheRulesetLoader());
    InstallDiceSteps(steps);
    InstallModuleSteps(steps);
    InstallModuleMapSteps(steps);
    InstallUserSteps(steps);
    InstallHotKeySteps(steps);
    InstallTableSteps(steps);
    // Last: the ruleset joins the session record and widens some of its steps.
    WireRulesetSteps(steps);
    InstallWindowSteps(steps);
    // Only a player takes the lighting, and only from the host's connection.
    RegisterNetMessageHandler("CLRPR", [](NetIncoming& in) {
        // The host drops the message, and so does a player when it comes on a connection.
        if (in.manager.IsHost() || in.connection)
            return NetHandled::Dropped;
        return DesktopLighting().Receive(in.message) ? NetHandled::Applied : NetHandled::Dropped;
    });
    // These lambdas use the comma form to run their call and then return 0.
    steps.Set(ShellStep::UpdateLighting, [](const ShellStepArgs&) { return UpdateLighting(), 0; });
    CFrameLayers::Instance().SetDesktopTint(&DesktopTint);
    steps.Set(ShellStep::InitializeTablet, [](const ShellStepArgs&) { return TabletManager().Init(), 0; });
    steps.Set(ShellStep::WindowActivated,
              [](const ShellStepArgs& args) { return TabletManager().OnActivate(uint32_t(args.a)), 0; });
    steps.Set(ShellStep::CloseScriptPackages,
              [](const ShellStepArgs&) { return RunScriptCloseHandlers(), 0; });
    // The two arguments become two flags. A failed save returns -1.
    steps.Set(ShellStep::SaveScriptRegistries, [](const ShellStepArgs& args) {
        return SaveScriptRegistries(args.a != 0, args.b != 0) ? 0 : -1;
    });
    // Last: the maps widen the campaign, window and tablet steps.
    InstallImageSteps(steps);
}
