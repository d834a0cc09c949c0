// The address server's wait dialog.
#include "app/AddressWaitDialog.h"

#include "app/LauncherHost.h"
#include "app/SessionKeyResolver.h"
#include "platform/MessageBox.h"
#include "platform/ui/UiButton.h"
#include "platform/ui/UiLabel.h"

namespace
{
// Sizes are in pixels, and each Rect below is built as left, top, right, bottom, so the dialog
// spans 210 to 490 across and 200 to 310 down.
constexpr int kLeft = 210, kTop = 200, kWidth = 280, kHeight = 110;
}

CAddressWaitDialog::CAddressWaitDialog(CSessionKeyResolver& resolver)
    : CLauncherPanelDialog(qv::gfx::Rect{kLeft, kTop, kLeft + kWidth, kTop + kHeight}), m_resolver(resolver)
{
    Add<qv::ui::CUiLabel>(0, qv::gfx::Rect{kLeft + 40, kTop + 14, kLeft + kWidth - 16, kTop + 50},
                          "Contacting address server.\nPlease wait...");
    auto& cancel =
        Add<qv::ui::CUiButton>(2, qv::gfx::Rect{kLeft + 90, kTop + 66, kLeft + 190, kTop + 94}, "Cancel");
    cancel.SetAction([this] { End(kCancelled); });
    SetEscapeAction([this] { End(kCancelled); });
    SetFocus(&cancel);
}


int CAddressWaitDialog::Run(ILauncherHost& host)
{
    // kCancelled goes to RunModal together with a callback that runs on each pass of the loop and
    // keeps stepping the resolver until the dialog ends.
    int result = host.RunModal(*this, kCancelled, [this] {
        // Once Cancel, Escape or a result has ended the dialog, the resolver is not polled again.
        if (Ended())
            return;
        // The sign of Poll decides the outcome: positive ends with kDone, negative ends with
        // kFailed, and zero keeps waiting.
        int step = m_resolver.Poll();
        if (step > 0)
            End(kDone);
        else if (step < 0)
            End(kFailed);
    });
    // Only a failure is reported to the user; a cancel returns without a message.
    if (result == kFailed)
        qv::ShowMessageBox("Network error", "Could not access the address server.\nCheck your internet connection.",
                           qv::kMbIconError);
    return result;
}
