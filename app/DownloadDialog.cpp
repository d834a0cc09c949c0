// The download dialog.
#include "app/DownloadDialog.h"

#include "platform/ui/UiButton.h"
#include "platform/ui/UiLabel.h"
#include "platform/ui/UiProgress.h"

namespace
{
// The dialog's rectangle in launcher coordinates, from (180, 180) to (520, 310). Each control is
// placed by adding kLeft and kTop to offsets inside it.
constexpr int kLeft = 180, kTop = 180, kWidth = 340, kHeight = 130;
}

CDownloadDialog::CDownloadDialog() : CLauncherPanelDialog(qv::gfx::Rect{kLeft, kTop, kLeft + kWidth, kTop + kHeight})
{
    Add<qv::ui::CUiLabel>(0, qv::gfx::Rect{kLeft + 16, kTop + 12, kLeft + kWidth - 16, kTop + 28},
                          "Downloading the campaign...");
    m_file = &Add<qv::ui::CUiLabel>(0, qv::gfx::Rect{kLeft + 16, kTop + 32, kLeft + kWidth - 16, kTop + 48}, "");
    m_bar = &Add<qv::ui::CUiProgress>(0, qv::gfx::Rect{kLeft + 16, kTop + 56, kLeft + kWidth - 16, kTop + 72});
    auto& cancel =
        Add<qv::ui::CUiButton>(kCancelled, qv::gfx::Rect{kLeft + 120, kTop + 88, kLeft + 220, kTop + 116}, "Cancel");
    // The Cancel button and Escape both end the dialog with kCancelled (2), which is also the
    // button's id.
    cancel.SetAction([this] { End(kCancelled); });
    SetEscapeAction([this] { End(kCancelled); });
    SetFocus(&cancel);
}

// Only the file label and the bar change; the other label keeps its text.
void CDownloadDialog::SetProgress(const std::string& file, uint64_t done, uint64_t total)
{
    m_file->SetText(file);
    m_bar->SetProgress(done, total);
}

