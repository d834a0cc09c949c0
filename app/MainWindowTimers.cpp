// The timers of the main window.
#include "app/MainWindowTimers.h"

#include "app/SessionLifecycle.h"
#include "app/ShellSteps.h"
#include "chat/SlashCommands.h"

void OnMainWindowTimer(unsigned id, void (*killTimer)(unsigned id), bool campaignOpen)
{
    CShellSteps& steps = ShellSteps();
    switch (id)
    {
    // The pump runs these four steps in this order on every 30 ms tick.
    case TimerPump:
        steps.Run(ShellStep::NetworkPump);
        steps.Run(ShellStep::AnimateTokenMoves);
        steps.Run(ShellStep::UpdateLighting);
        steps.Run(ShellStep::DeliverPastes);
        break;
    case TimerRadialMenu:
        // Each one-shot timer is killed before its step runs, so it fires only once even if its
        // step takes a while.
        killTimer(id);
        steps.Run(ShellStep::OpenRadialMenuAtCursor);
        break;
    case TimerShortcutBlink:
        killTimer(id);
        steps.Run(ShellStep::RepaintStoredShortcut);
        break;
    case TimerChatTyping:
        killTimer(id);
        steps.Run(ShellStep::StopChatTyping);
        break;
    case TimerIdle:
        killTimer(id);
        // The argument 1 marks this activity note as coming from the idle timer.
        steps.Run(ShellStep::NoteUserActivity, ShellStepArgs{1});
        break;
    case TimerAutoSave:
        // The notice is added only when an auto-save ran. The callback then reports in chat
        // whether the campaign was written.
        if (AutoSaveCampaign(campaignOpen))
            AfterCampaignWritten(
                [](bool written)
                {
                    ShellSteps().Run(ShellStep::ShowChatNotice,
                                     ShellStepArgs{0, 0, 0, written ? kCampaignSaved : kCampaignNotSaved});
                });
        break;
    case TimerTooltip:
        steps.Run(ShellStep::ShowTooltip);
        break;
    default:
        break;
    }
}
