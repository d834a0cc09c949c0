// The launcher page base.
#include "app/LauncherPage.h"

CLauncherPage::CLauncherPage(qv::ui::CUiDialog& dialog) : m_dialog(dialog)
{
    // What went wrong with the last Start, above the Start button.
    m_status = &Add<qv::ui::CUiLabel>(0, qv::gfx::Rect{20, 438, 350, 470}, std::string(), false, 0xFFFFD070);
    // Within the page's panel: what does not fit shows over the message.
    m_status->SetCutToHeight(true);
}

void CLauncherPage::Show(bool on)
{
    for (qv::ui::CUiControl* control : m_controls)
        control->SetVisible(on);
    if (on)
        Enter();
}

qv::ui::CUiLabel& CLauncherPage::Label(int x, int y, const std::string& text)
{
    return Add<qv::ui::CUiLabel>(0, qv::gfx::Rect{x, y, x + 300, y + 16}, text);
}
