// The chat's steps of the program.
#include "app/ChatSteps.h"

#include "app/MainWindow.h"
#include "app/MainWindowTimers.h"
#include "app/ShellSteps.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatMessages.h"
#include "chat/ChatWindow.h"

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
