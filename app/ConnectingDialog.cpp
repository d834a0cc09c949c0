// The connecting dialog.
#include "app/ConnectingDialog.h"

#include "app/LauncherHost.h"
#include "app/LauncherWindow.h"
#include "platform/ui/UiButton.h"
#include "platform/ui/UiLabel.h"


namespace
{
// Each Rect is left, top, right, bottom, so the dialog spans 200 to 500 across and 200 to 310
// down.
constexpr int kLeft = 200, kTop = 200, kWidth = 300, kHeight = 110;
}

CConnectingDialog::CConnectingDialog(const std::string& address, std::function<int()> poll,
                                     ILauncherHost::SocketWatch watch)
    : CLauncherPanelDialog(qv::gfx::Rect{kLeft, kTop, kLeft + kWidth, kTop + kHeight}), m_poll(std::move(poll)),
      m_watch(std::move(watch))
{
    Add<qv::ui::CUiLabel>(0, qv::gfx::Rect{kLeft + 16, kTop + 16, kLeft + kWidth - 16, kTop + 50},
                          "Connecting to " + address + "...");
    auto& cancel = Add<qv::ui::CUiButton>(2, qv::gfx::Rect{kLeft + 90, kTop + 64, kLeft + 210, kTop + 92}, "Cancel");
    cancel.SetAction([this] { End(kCancelled); });
    SetEscapeAction([this] { End(kCancelled); });
    SetFocus(&cancel);
}


int CConnectingDialog::Run(ILauncherHost& host)
{
    // m_watch is passed to RunModal so that the loop's wait also covers the host connection.
    return host.RunModal(*this, kCancelled, [this] {
        // After the dialog has ended, the login is not stepped again, so a cancelled login gets no
        // further poll.
        if (Ended())
            return;
        // Any nonzero poll result ends the dialog and becomes the return value of Run; 0 keeps the
        // dialog open.
        if (int result = m_poll(); result != 0)
            End(result);
    }, m_watch);
}
