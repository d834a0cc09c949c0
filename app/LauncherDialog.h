// The main launcher dialog: the three mode tabs, their pages, Start, Update, the close
// button and the version text.
#pragma once

#include "app/LauncherPage.h"
#include "platform/ui/UiButton.h"
#include "platform/ui/UiDialog.h"

#include <array>
#include <memory>

class ILauncherHost;
namespace qv::ui
{
class CUiHtmlView;
}

class CLauncherDialog : public qv::ui::CUiDialog
{
public:
    // Results of the run: a successful Start, or the launcher closed.
    static constexpr int kStarted = 0;
    static constexpr int kClosed = -1;

    explicit CLauncherDialog(ILauncherHost& host);
    ~CLauncherDialog() override;
    // Shows the page of a mode (0 host, 1 join, 2 local) and sets the launcher state's mode.
    void SelectPage(int mode);
    // Start on the chosen page; the dialog ends when the page allows it.
    void StartChosen();
    // The update check found an update: the Update button says so and pulses.
    void ShowUpdateAvailable();
    CLauncherPage* Page(int mode) const { return m_pages[static_cast<size_t>(mode)].get(); }
    // "patchnotes.html" of the current folder, else the one the program ships beside itself.
    static std::string PatchNotes(const std::string& programFolder);

protected:
    void DrawBackground(qv::ui::IUiPainter& painter) const override;

private:
    std::array<qv::ui::CUiButton*, 3> m_tabs{};
    std::array<std::unique_ptr<CLauncherPage>, 3> m_pages;
    qv::ui::CUiButton* m_start = nullptr;
    qv::ui::CUiButton* m_update = nullptr;
    bool m_pulse = false;
    qv::ui::CUiHtmlView* m_notes = nullptr;
};
