// The end of a player's program whose host is gone.
#include "app/HostLoss.h"

#include "app/MainWindow.h"
#include "app/MainWindowTimers.h"
#include "app/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Termination.h"

void EndOnLostHost()
{
    // Neither timer may fire in the box's own loop.
    if (CMainWindow* window = CMainWindow::Instance())
    {
        window->Timers().KillTimer(TimerChatTyping);
        window->Timers().KillTimer(TimerIdle);
    }
    // The main loop looks for a request to end once a frame, and the box runs a loop of its own:
    // a request that came since, or comes while the box waits for its user, would wait with it.
    qv::EndAtOnceWhenTerminated(-1);
    if (!qv::TerminationRequested())
        qv::ShowMessageBox("Network error", "The connection to the host was lost. Restart to reconnect.",
                           unsigned(qv::kMbOk) | qv::kMbIconError);
    ApplicationClosing = true;
    qv::EndProcessNow(-1);
}
