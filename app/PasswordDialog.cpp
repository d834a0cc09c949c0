// The password dialog.
#include "app/PasswordDialog.h"

#include "app/LauncherHost.h"
#include "app/LauncherState.h"
#include "platform/ui/UiButton.h"
#include "platform/ui/UiEdit.h"
#include "platform/ui/UiLabel.h"

namespace
{
// The dialog sits at fixed launcher coordinates, from (200, 180) to (500, 320).
constexpr int kLeft = 200, kTop = 180, kWidth = 300, kHeight = 140;
constexpr int kPasswordEdit = 1001;
} // namespace

CPasswordDialog::CPasswordDialog(const std::string& notice)
    : CLauncherPanelDialog(qv::gfx::Rect{kLeft, kTop, kLeft + kWidth, kTop + kHeight})
{
    Add<qv::ui::CUiLabel>(0, qv::gfx::Rect{kLeft + 16, kTop + 14, kLeft + kWidth - 16, kTop + 30},
                          "The host asks for the session password:");
    // The notice goes below the entry box, with a period added to its end.
    if (!notice.empty())
        Add<qv::ui::CUiLabel>(0, qv::gfx::Rect{kLeft + 16, kTop + 68, kLeft + kWidth - 16, kTop + 84}, notice + ".",
                              false, 0xFFFFD070);
    // The text is limited to two less than the launcher's password maximum.
    auto& edit = Add<qv::ui::CUiEdit>(kPasswordEdit, qv::gfx::Rect{kLeft + 16, kTop + 40, kLeft + kWidth - 16, kTop + 62},
                                      CLauncherState::kMaxPassword - 2, true);
    auto& ok = Add<qv::ui::CUiButton>(kOk, qv::gfx::Rect{kLeft + 40, kTop + 90, kLeft + 140, kTop + 118}, "OK");
    auto& cancel =
        Add<qv::ui::CUiButton>(kCancel, qv::gfx::Rect{kLeft + 160, kTop + 90, kLeft + 260, kTop + 118}, "Cancel");
    // The host asks because the empty password is not its own: only a typed one is sent.
    auto answer = [this, field = &edit]
    {
        if (!field->Text().empty())
            End(kOk);
    };
    ok.SetAction(answer);
    cancel.SetAction([this] { End(kCancel); });
    // Here Enter is meant: it sends the typed password.
    SetEnterAction(answer);
    // Escape works like Cancel.
    SetEscapeAction([this] { End(kCancel); });
    // The entry box gets the focus, so typing goes straight into it.
    SetFocus(&edit);
}


std::optional<std::string> CPasswordDialog::Run(ILauncherHost& host)
{
    // kCancel is passed to RunModal. Any result other than kOk gives nothing.
    if (host.RunModal(*this, kCancel) != kOk)
        return std::nullopt;
    // The typed text is read back from the entry box through its id after the dialog has ended.
    return Find(kPasswordEdit)->Text();
}
