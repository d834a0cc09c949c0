// The licence window.
#include "app/LicenceDialog.h"

#include "app/LauncherHost.h"
#include "platform/ui/UiButton.h"
#include "platform/ui/UiHtmlView.h"
#include "platform/ui/UiLabel.h"
#include "platform/ui/UiSkin.h"

namespace
{
// Placed in the 700 by 520 launcher window with equal margins: 60 on the left and right (60 + 580
// + 60) and 30 at the top and bottom (30 + 460 + 30).
constexpr int kLeft = 60, kTop = 30, kWidth = 580, kHeight = 460;
}

// A title label, the HTML view below it and a close box at the top right. The box and Escape both
// end the dialog with kClosed. Focus starts on the view, so keys go to it.
CLicenceDialog::CLicenceDialog(const std::string& html)
    : CLauncherPanelDialog(qv::gfx::Rect{kLeft, kTop, kLeft + kWidth, kTop + kHeight})
{
    Add<qv::ui::CUiLabel>(0, qv::gfx::Rect{kLeft + 14, kTop + 12, kLeft + 400, kTop + 28}, "Ruleset license information");
    auto& view = Add<qv::ui::CUiHtmlView>(1, qv::gfx::Rect{kLeft + 12, kTop + 36, kLeft + kWidth - 12, kTop + kHeight - 12},
                                          qv::ui::kUiBlack, 0xFFF4ECDC);
    view.SetHtml(html);
    auto& close = Add<qv::ui::CUiButton>(2, qv::gfx::Rect{kLeft + kWidth - 34, kTop + 6, kLeft + kWidth - 10, kTop + 30},
                                         "x", qv::ui::CUiButton::Close);
    close.SetAction([this] { End(kClosed); });
    SetEscapeAction([this] { End(kClosed); });
    SetFocus(&view);
}


void CLicenceDialog::Run(ILauncherHost& host)
{
    // The window's own close (the launcher window's close box) also only closes it.
    host.RunModal(*this, kClosed);
}
