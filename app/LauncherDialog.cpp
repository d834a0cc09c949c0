// The main launcher dialog.
#include "app/LauncherDialog.h"

#include "app/LauncherHostPage.h"
#include "app/LauncherJoinPage.h"
#include "app/LauncherLocalPage.h"
#include "app/LauncherState.h"
#include "app/LauncherWindow.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ui/UiHtmlView.h"
#include "platform/ui/UiLabel.h"
#include "platform/ui/UiSkin.h"

#include <cstdlib>

using namespace qv::ui;

namespace
{
const char* const kTabCaptions[3] = {"Host a Game as a Gamemaster", "Join a Game as a Player",
                                     "Create and View Local Characters"};

// Starts the updater launcher beside the program; false after telling the user it failed.
bool StartUpdaterFromLauncher()
{
    if (qv::StartProgram(qv::InstallFolder() + "QuorvikUpdater", {"-c"}))
        return true;
    qv::ShowMessageBox("Error", "Failed to run the Quorvik Updater", qv::kMbIconError);
    return false;
}
}

CLauncherDialog::CLauncherDialog(ILauncherHost& host)
    : CUiDialog(qv::gfx::Rect{0, 0, CLauncherWindow::kWidth, CLauncherWindow::kHeight})
{
    Add<CUiLabel>(1075, qv::gfx::Rect{20, 24, 400, 60}, "Quorvik II");
    Add<CUiLabel>(1039, qv::gfx::Rect{560, 80, 690, 96}, "v.2.2.0", true);
    for (int mode = 0; mode < 3; ++mode)
    {
        m_tabs[mode] = &Add<CUiButton>(1029 + mode, qv::gfx::Rect{10 + mode * 230, 110, 230 + mode * 230, 156},
                                       kTabCaptions[mode], CUiButton::Tab);
        m_tabs[mode]->SetAction([this, mode] { SelectPage(mode); });
    }
    // The patch notes fill the page area until a mode is chosen.
    m_notes = &Add<CUiHtmlView>(1080, qv::gfx::Rect{380, 190, 680, 460}, kUiWhite, 0x60000000);
    m_notes->SetHtml(PatchNotes(qv::InstallFolder()));
    m_pages[0] = std::make_unique<CLauncherHostPage>(*this, host);
    m_pages[1] = std::make_unique<CLauncherJoinPage>(*this, host);
    m_pages[2] = std::make_unique<CLauncherLocalPage>(*this);
    for (auto& page : m_pages)
        page->SetStartAction([this] { StartChosen(); });
    m_start = &Add<CUiButton>(1004, qv::gfx::Rect{490, 478, 690, 512}, "Start");
    m_start->SetVisible(false);
    m_start->SetAction([this] { StartChosen(); });
    auto& update = Add<CUiButton>(3, qv::gfx::Rect{10, 482, 150, 510}, "Update");
    m_update = &update;
    update.SetAction([this] {
        // The updater takes over; the launcher closes without starting a session.
        if (StartUpdaterFromLauncher())
            End(kClosed);
    });
    auto& close = Add<CUiButton>(2, qv::gfx::Rect{CLauncherWindow::kWidth - 30, 6, CLauncherWindow::kWidth - 6, 30}, "x",
                                 CUiButton::Close);
    close.SetAction([this] { End(kClosed); });
    // Enter in an edit or a list does nothing: only the Start button starts, and only the
    // close button closes.
    SetEnterAction({});
    SetEscapeAction({});
    if (LauncherState().mode >= 0 && LauncherState().mode <= 2)
        SelectPage(LauncherState().mode);
}

CLauncherDialog::~CLauncherDialog() = default;

std::string CLauncherDialog::PatchNotes(const std::string& programFolder)
{
    std::optional<std::string> notes = qv::ReadWholeFile("patchnotes.html");
    if (!notes)
        notes = qv::ReadWholeFile(programFolder + "patchnotes.html");
    return notes ? *notes : std::string("Patch notes file missing");
}

void CLauncherDialog::SelectPage(int mode)
{
    for (int i = 0; i < 3; ++i)
        m_tabs[i]->SetLatched(i == mode);
    for (int i = 0; i < 3; ++i)
        if (i != mode)
            m_pages[i]->Show(false);
    m_pages[mode]->Show(true);
    m_start->SetVisible(true);
    m_notes->SetVisible(false);
    LauncherState().mode = mode;
}

void CLauncherDialog::StartChosen()
{
    int mode = LauncherState().mode;
    if (mode < 0 || mode > 2)
        return;
    if (m_pages[mode]->Start())
        End(kStarted);
}

void CLauncherDialog::ShowUpdateAvailable()
{
    m_update->SetText("Update available");
    m_pulse = true;
}

void CLauncherDialog::DrawBackground(IUiPainter& painter) const
{
    if (!painter.DrawTiled(kSkinBackground, Rect(), -10, -170))
        painter.FillRect(Rect(), 0xFF4A3426);
    // The page area.
    qv::gfx::Rect page{10, 170, CLauncherWindow::kWidth - 10, 470};
    if (LauncherState().mode >= 0 && !painter.DrawSkin(kSkinPanelFrame, 0, 1, page))
        painter.FillRect(page, 0x60000000);
    // Until a page is chosen, the launcher's picture sits beside the patch notes.
    if (LauncherState().mode < 0)
        painter.DrawPicture(kSkinLauncherPicture, qv::gfx::Rect{0, 0, 315, 300}, 32, 170);
    if (m_pulse)
    {
        // Red to orange and back once a second around the Update button.
        uint32_t green = static_cast<uint32_t>(std::abs(100 - static_cast<int>((qv::NowMs() / 5) % 200)) + 100);
        const qv::gfx::Rect& r = m_update->Rect();
        painter.FrameRect(qv::gfx::Rect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2}, 0xFFFF0000 | green << 8);
    }
}
