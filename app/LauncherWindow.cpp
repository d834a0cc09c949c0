// The launcher's window and its loop.
#include "app/LauncherWindow.h"

#include "app/LauncherDialog.h"
#include "app/UpdateCheck.h"
#include "app/UpdateHttpGetter.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/Termination.h"
#include "render/DXCore.h"
#include "render/Graphics.h"

#include <utility>

namespace
{
// How long each modal pass waits on the loop before the idle work and a possible redraw.
constexpr int kLoopWaitMs = 30;
constexpr uint64_t kIdleDrawMs = 100;
}

// The order is window, then the drawing device on it, then the painter. If any step fails the
// result is false and the caller closes what exists. Every window event marks the frame for
// redrawing; a close only records the request, which the loops read.
bool CLauncherWindow::Open()
{
    m_window = std::make_unique<qv::Window>();
    std::string error;
    if (!m_window->Create("Quorvik II", kWidth, kHeight, true, &error))
    {
        LogConsoleFormat(LogRuntime, LogError, "The launcher window cannot be made: %s", error.c_str());
        return false;
    }
    if (CDXCore::Instance().Initialize([this](const CDXCore::PresentParameters&)
                                       { return qv::gfx::CreateGlDevice(*m_window); },
                                       kWidth, kHeight) != 0)
        return false;
    m_window->Show();
    m_window->Raise();
    // Made after the device; Close releases it before the device, as its font and pictures need.
    m_painter = std::make_unique<CLauncherPainter>();
    m_loop.SetHandler([this](const qv::WindowEvent& event) {
        if (event.kind == qv::WindowEvent::Close)
            m_closeAsked = true;
        m_dirty = true;
    });
    m_loop.SetMessageHandler([this](const qv::WindowMessage& message) {
        // Only the dialog on top receives messages, and only a message it handled causes a redraw.
        if (!m_dialogs.empty() && m_dialogs.back()->Handle(message))
            m_dirty = true;
    });
    return true;
}

void CLauncherWindow::Close()
{
    // The pictures and the font go before the device that holds their textures.
    m_painter.reset();
    CDXCore::Instance().ReleaseDevice();
    m_window.reset();
}

// Clears to black, then draws the stacked dialogs from the bottom up, so the ones under a modal
// dialog still show. The painter holds the graphics context only for this frame. A device lost at
// Present is handed to the core.
void CLauncherWindow::Draw()
{
    qv::gfx::Device* device = CDXCore::Instance().Device();
    if (!device || !m_painter)
        return;
    device->SetFrameScissor(nullptr);
    device->Clear(nullptr, 0xFF000000, true, true, 1.0f);
    {
        // The graphics context lives only within this block, so its scene has ended before
        // Present.
        CGraphics graphics(kWidth, kHeight);
        graphics.SetDirtyRect(RECT{0, 0, kWidth, kHeight});
        graphics.BeginScene();
        graphics.BeginSprites();
        device->SetDepthState(false, false);
        m_painter->SetGraphics(&graphics);
        for (qv::ui::CUiDialog* dialog : m_dialogs)
            dialog->Draw(*m_painter);
        m_painter->SetGraphics(nullptr);
        graphics.EndSprites();
        graphics.EndScene();
    }
    if (device->Present(nullptr) == qv::gfx::DeviceResult::Lost)
        CDXCore::Instance().HandleDeviceLost();
    m_dirty = false;
}

void CLauncherWindow::Redraw()
{
    m_loop.Poll();
    Draw();
}

// Shows top over the stack for one poll and one draw, for work done outside a modal loop. The
// result turns false once a close or termination is asked. Nothing in this class clears
// m_closeAsked.
bool CLauncherWindow::Pump(qv::ui::CUiDialog& top)
{
    m_dialogs.push_back(&top);
    m_loop.Poll();
    Draw();
    m_dialogs.pop_back();
    return !m_closeAsked && !qv::TerminationRequested();
}

// Pushes the dialog and puts its socket watch in place of the outer one, restoring the outer watch
// when the dialog ends. Each pass waits, runs the idle work, draws if something changed and
// continues while no close or termination is asked. After a window close, every later modal loop
// therefore ends at its first pass.
int CLauncherWindow::RunModal(qv::ui::CUiDialog& dialog, int cancelResult, const std::function<void()>& idle,
                              const SocketWatch& watch)
{
    m_dialogs.push_back(&dialog);
    m_dirty = true;
    // The loop waits on the sockets of the dialog on top: a nested one's while it runs.
    SocketWatch outer = std::exchange(m_watch, watch);
    m_loop.WatchSockets(m_watch, {});
    int result = dialog.RunModal(
        [&]() {
            m_loop.Wait(kLoopWaitMs);
            if (idle)
            {
                idle();
                // What the idle work changes (the Update button's pulse) is drawn ten times a second.
                uint64_t now = qv::NowMs();
                // For example, with passes about 30 ms apart, idle redraws happen at roughly every
                // fourth pass. The first pass always redraws, as m_lastIdleDraw starts at 0.
                if (now - m_lastIdleDraw >= kIdleDrawMs)
                {
                    m_lastIdleDraw = now;
                    m_dirty = true;
                }
            }
            if (m_dirty)
                Draw();
            return !m_closeAsked && !qv::TerminationRequested();
        },
        cancelResult);
    m_watch = std::move(outer);
    m_loop.WatchSockets(m_watch, {});
    m_dialogs.pop_back();
    m_dirty = true;
    return result;
}

// When Open fails, Close still releases whatever part was made. The dialog and the update check
// live in an inner block, so they are gone before Close releases the device. The launcher dialog's
// result is returned as it is.
int CLauncherWindow::Run()
{
    if (!Open())
    {
        Close();
        return kLauncherCannotOpen;
    }
    int result;
    {
        CLauncherDialog dialog(*this);
        // The update check runs once per launcher run, stepped by the launcher's loop.
        CUpdateHttpGetter getter;
        CUpdateCheck check;
        check.Start(getter, CUpdateCheck::InstallationIdentity());
        result = RunModal(dialog, -1, [&] {
            // Stepped only while pending, so ShowUpdateAvailable runs at most on the step that
            // reports an update.
            if (check.GetState() == CUpdateCheck::Pending && check.Step() == CUpdateCheck::UpdateAvailable)
                dialog.ShowUpdateAvailable();
        });
    }
    Close();
    return result;
}
