// The end of a player's program whose host is gone.
#include "app/HostLoss.h"

#include "app/MainWindow.h"
#include "app/MainWindowTimers.h"
#include "app/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"

void EndOnLostHost()
{
    // Neither timer may fire in the box's own loop.
    if (CMainWindow* window = CMainWindow::Instance())
    {
        window->Timers().KillTimer(TimerChatTyping);
        window->Timers().KillTimer(TimerIdle);
    }
    qv::ShowMessageBox("Network error", "The connection to the host was lost. Restart to reconnect.",
                       unsigned(qv::kMbOk) | qv::kMbIconError);
    ApplicationClosing = true;
    qv::EndProcessNow(-1);
}
