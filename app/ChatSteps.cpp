// The chat's steps of the program.
#include "app/ChatSteps.h"

#include "app/MainWindow.h"
#include "app/MainWindowTimers.h"
#include "app/ProgramState.h"
#include "app/SessionLifecycle.h"
#include "app/ShellSteps.h"
#include "chat/ChatBoxSettings.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatMessages.h"
#include "chat/ChatWindow.h"
#include "chat/SlashCommands.h"
#include "database/PlayerNotice.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"

void InstallChatSteps(CShellSteps& steps)
{
    // Handlers and control makers are registered here, before any of the steps below can run.
    RegisterChatHandlers();
    RegisterChatWindowMaker();
    RegisterChatEntryBoxMaker();
    // The ruleset loader hands each element named "diebox" or "pollbox" to the matching settings
    // reader.
    TheRulesetLoader().Readers().SetReader("diebox",
                                           [](const SRulesetElement& in) { ReadDieBoxSettings(in.element); });
    TheRulesetLoader().Readers().SetReader("pollbox", [](const SRulesetElement& in)
                                           { ReadPollBoxSettings(in.element); });
    // The comma operator runs the call and then yields 0 as the step's result.
    steps.Set(ShellStep::LookupDieBoxFonts, [](const ShellStepArgs&) { return LookupDieBoxFonts(), 0; });
    steps.Set(ShellStep::ResetDieBoxSettings, [](const ShellStepArgs&) { return ResetDieBoxSettings(), 0; });
    steps.Set(ShellStep::ResetPollBoxSettings,
              [](const ShellStepArgs&) { return ResetPollBoxSettings(), 0; });
    // A reloaded ruleset makes its own chat window and entry box.
    steps.Set(ShellStep::ForgetChatControls,
              [](const ShellStepArgs&)
              {
                  ForgetChatWindow();
                  ForgetChatEntryBox();
                  return 0;
              });
    // The typing timer needs the main window; while there is none, the request is dropped.
    SetChatTypingTimer(
        [](unsigned ms)
        {
            if (CMainWindow* window = CMainWindow::Instance())
                window->Timers().SetTimer(TimerChatTyping, ms);
        });
    SlashCommandServices services;
    // The lambda keeps a reference to steps, so the CShellSteps passed in must outlive the
    // slash-command services.
    services.saveCampaign = [&steps]
    {
        // Only the host holds the campaign database; everyone has registries.
        const bool saved = ProgramMode != ModeHost || SaveHostedCampaign() == 0;
        // Registries are saved whether or not the campaign save worked; the returned flag covers
        // only the campaign part and is always true for a non-host.
        steps.Run(ShellStep::SaveScriptRegistries, ShellStepArgs{1, 1, 1, {}});
        return saved;
    };
    services.whenSaved = &AfterCampaignWritten;
    // Opening the console goes through the OpenConsole step, so it does nothing unless a Console
    // has registered that step.
    services.openConsole = [&steps] { steps.Run(ShellStep::OpenConsole); };
    services.requestReload = &RequestReload;
    SetSlashCommandServices(std::move(services));
    steps.Set(ShellStep::StopChatTyping,
              [](const ShellStepArgs&)
              {
                  // With no entry box the step does nothing and still returns 0.
                  if (CChatEntryBox* box = TheChatEntryBox())
                      box->StopTyping();
                  return 0;
              });
    // What the program did not pass on of the player's own (a text the host would not take)
    // is told in her chat.
    SetThisPlayerNotice([](const std::string& line) { PostChatNotice(line.c_str()); });
    steps.Set(ShellStep::ShowChatNotice,
              [](const ShellStepArgs& args)
              {
                  // The notice's text is taken from the step's args.
                  PostChatNotice(args.text.c_str());
                  return 0;
              });
}
