// The chat's steps of the program.
#include "app/ChatSteps.h"

#include "app/MainWindow.h"
#include "app/MainWindowTimers.h"
#include "app/ProgramState.h"
#include "app/SessionLifecycle.h"
#include "app/ShellSteps.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatMessages.h"
#include "chat/ChatWindow.h"
#include "chat/SlashCommands.h"

void InstallChatSteps(CShellSteps& steps)
{
    RegisterChatHandlers();
    RegisterChatWindowMaker();
    RegisterChatEntryBoxMaker();
    SetChatTypingTimer(
        [](unsigned ms)
        {
            if (CMainWindow* window = CMainWindow::Instance())
                window->Timers().SetTimer(TimerChatTyping, ms);
        });
    SlashCommandServices services;
    services.saveCampaign = [&steps]
    {
        // Only the host holds the campaign database; everyone has registries.
        if (ProgramMode == ModeHost)
            steps.Run(ShellStep::SaveCampaignDatabase);
        steps.Run(ShellStep::SaveScriptRegistries, ShellStepArgs{1, 1, 1, {}});
    };
    services.openConsole = [&steps] { steps.Run(ShellStep::OpenConsole); };
    services.requestReload = &RequestReload;
    SetSlashCommandServices(std::move(services));
    steps.Set(ShellStep::StopChatTyping,
              [](const ShellStepArgs&)
              {
                  if (CChatEntryBox* box = TheChatEntryBox())
                      box->StopTyping();
                  return 0;
              });
    steps.Set(ShellStep::ShowChatNotice,
              [](const ShellStepArgs& args)
              {
                  PostChatNotice(args.text.c_str());
                  return 0;
              });
}
