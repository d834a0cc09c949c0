// The launcher's window: the dialogs of the launcher drawn with the graphics layer in a
// window of their own, before the main window exists.
#pragma once

#include "app/Launcher.h"
#include "app/LauncherHost.h"
#include "app/LauncherPainter.h"
#include "platform/sdl/EventLoop.h"
#include "platform/sdl/Window.h"

#include <cstdint>
#include <memory>
#include <vector>

class CLauncherWindow : public ILauncherDialogs, public ILauncherHost
{
public:
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 520;

    int Run() override;
    int RunModal(qv::ui::CUiDialog& dialog, int cancelResult, const std::function<void()>& idle = {},
                 const SocketWatch& watch = {}) override;
    void Redraw() override;
    bool Pump(qv::ui::CUiDialog& top) override;

    // The window alone, for dialogs run without the launcher's own (a join given on the
    // command line asks its password here); false when it cannot be shown. Close takes it down
    // with its drawing device, before the main window makes its own.
    bool Open();
    void Close();

private:
    void Draw();

    std::unique_ptr<qv::Window> m_window;
    std::unique_ptr<CLauncherPainter> m_painter;
    qv::EventLoop m_loop;
    std::vector<qv::ui::CUiDialog*> m_dialogs;
    bool m_closeAsked = false;
    bool m_dirty = true;
    SocketWatch m_watch; // of the dialog on top
    uint64_t m_lastIdleDraw = 0;
};
