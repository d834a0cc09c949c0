// The main window, its procedure and the message loop.
#include "app/MainWindow.h"

#include "app/FrameClock.h"
#include "app/MainWindowTimers.h"
#include "app/ProgramState.h"
#include "app/Screenshot.h"
#include "app/SessionLifecycle.h"
#include "app/ShellSteps.h"
#include "net/NetManager.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Termination.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/input/InputState.h"
#include "render/DXCore.h"
#include "render/RenderFrame.h"

#include <chrono>

using namespace qv;

namespace
{
// The main window that the free functions here reach. It is set by the constructor and cleared by
// the destructor only while it still points at that window.
CMainWindow* g_mainWindow = nullptr;

// Runs a shell step with up to three integer arguments, leaving the last field empty, and passes
// its integer result back.
int Step(ShellStep step, int a = 0, int b = 0, int c = 0)
{
    return ShellSteps().Run(step, ShellStepArgs{a, b, c, {}});
}

// Lets the timer handler stop a main-window timer without holding the window. It does nothing when
// no main window exists.
void KillMainWindowTimer(unsigned id)
{
    if (g_mainWindow)
        g_mainWindow->Timers().KillTimer(id);
}
} // namespace

// The timers call OnTimer, and the loop is given the timers, the window-event handler and the
// message handler. The key handler is given this window to call back into.
CMainWindow::CMainWindow() : m_timers([this](unsigned id) { OnTimer(id); }), m_keys(*this)
{
    g_mainWindow = this;
    m_loop.SetTimers(&m_timers);
    m_loop.SetHandler([this](const WindowEvent& event) { HandleWindowEvent(event); });
    m_loop.SetMessageHandler([this](const WindowMessage& message) { HandleMessage(message); });
    // The network is pumped as soon as one of its sockets can move bytes, not only on the
    // pump timer: a file transfer's answers follow each other at the sockets' pace.
    m_loop.WatchSockets(
        [](CSocketWatchList& watches)
        {
            // Before a network manager exists no sockets are added to the watch list.
            if (NetworkManager)
                NetworkManager->Watch(watches);
        },
        [] { Step(ShellStep::NetworkPump); });
}

CMainWindow::~CMainWindow()
{
    Destroy();
    if (g_mainWindow == this)
        g_mainWindow = nullptr;
}

CMainWindow* CMainWindow::Instance() { return g_mainWindow; }

// The window starts at the minimum client size and is not allowed to shrink below it.
bool CMainWindow::Create(std::string* error)
{
    if (!m_window.Create("Quorvik", kMinClientWidth, kMinClientHeight, true, error))
        return false;
    m_window.SetMinimumClientSize(kMinClientWidth, kMinClientHeight);
    return true;
}

// The full-screen flag is set before the device is made, so Initialize sees it. The device is made
// on this window at its current client size, and Initialize's result is returned.
int CMainWindow::InitializeDevice(bool fullScreen)
{
    CDXCore& core = CDXCore::Instance();
    core.SetFullScreen(fullScreen);
    return core.Initialize([this](const CDXCore::PresentParameters&) { return gfx::CreateGlDevice(m_window); },
                           m_window.ClientWidth(), m_window.ClientHeight());
}

void CMainWindow::Display()
{
    int desktopWidth = 0, desktopHeight = 0;
    m_window.DesktopSize(desktopWidth, desktopHeight);
    // A desktop no larger than the minimum client size in either direction counts as small. A
    // width of 0, when the size cannot be read, never does.
    bool small = desktopWidth > 0 && (desktopWidth <= kMinClientWidth || desktopHeight <= kMinClientHeight);
    m_window.Show();
    m_window.MakeCurrent();
    if (CDXCore::Instance().IsFullScreen() || small)
    {
        m_window.SetFullScreenDesktop(true);
        // Recorded so that a later Maximized event does not switch full screen on again.
        m_maximized = true;
    }
    m_window.Raise();
    // The whole client area is invalidated so the first frame draws all of it.
    CDXCore::Instance().Invalidate(nullptr);
}

void CMainWindow::Destroy()
{
    CDXCore::Instance().ReleaseDevice();
}

// Only sets flags. The loop sees m_quit at its next check, ApplicationClosing tells the rest of
// the program, and the code of the last call is returned.
void CMainWindow::PostQuit(int code)
{
    ApplicationClosing = true;
    m_quit = true;
    m_quitCode = code;
}

// A pending ruleset or data reload runs before the frame, so the frame shows the reloaded session.
// The result is true when RenderFrame reports that a frame was drawn.
bool CMainWindow::IdleStep()
{
    bool ruleset = false, data = false;
    if (TakeReloadRequest(ruleset, data))
        ReloadSession(ruleset, data);
    Step(ShellStep::StepDice);
    return RenderFrame() != 0;
}

int CMainWindow::RunMessageLoop()
{
    // Paced to the display's refresh rate. Times come from the steady clock, so changes to the
    // wall clock do not upset the pacing.
    CFrameClock frames(m_window.RefreshRate());
    auto nowUs = []
    {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    };
    // A quit posted during start-up (a No at an error box) ends the loop before its first pass.
    while (!m_quit)
    {
        if (TerminationRequested())
        {
            PostQuit(0);
            break;
        }
        // Input, posted commands and timers first; the idle step only when all is quiet.
        if (m_loop.Poll() > 0)
            continue;
        // A quit posted by a handler during the poll stops the loop here rather than after one
        // more frame.
        if (m_quit)
            break;
        // After a frame the next waits for its time, still taking input and timers meanwhile.
        if (int wait = frames.MsUntilNextFrame(nowUs()); wait > 0)
        {
            m_loop.Wait(wait);
            continue;
        }
        // What the sockets hold is taken before each frame: frames drawn back to back (slower
        // than the display, as software drawing is) would otherwise leave it to the pump timer.
        if (m_loop.Wait(0) > 0)
            continue;
        // Taken before the step, so the frame clock measures from the start of the frame.
        const uint64_t start = nowUs();
        if (IdleStep())
            frames.FrameDrawn(start);
        else if (!m_quit)
            m_loop.Wait(30);
    }
    return m_quitCode;
}

void CMainWindow::HandleWindowEvent(const WindowEvent& event)
{
    CDXCore& core = CDXCore::Instance();
    // For Activated and Maximized the event's width field carries the flag: nonzero means active
    // or maximised.
    switch (event.kind)
    {
    case WindowEvent::Close:
        PostQuit(0);
        break;
    case WindowEvent::Resized:
        // In full screen the device keeps its size; the invalidation and the desktop-resize step
        // still run.
        if (!core.IsFullScreen())
            core.Resize(event.width, event.height);
        core.Invalidate(nullptr);
        Step(ShellStep::DesktopResized);
        break;
    case WindowEvent::Exposed:
        core.Invalidate(nullptr);
        break;
    case WindowEvent::Activated:
        Step(ShellStep::WindowActivated, event.width);
        break;
    case WindowEvent::Maximized:
        // Maximised means full screen on the desktop, without caption or frame.
        if (event.width && !m_maximized)
        {
            m_maximized = true;
            m_window.SetFullScreenDesktop(true);
        }
        else if (!event.width && m_maximized && !core.IsFullScreen())
        {
            m_maximized = false;
            m_window.SetFullScreenDesktop(false);
        }
        break;
    }
}

void CMainWindow::HandleMessage(const WindowMessage& message)
{
    switch (message.message)
    {
    case kWmKeyDown:
    case kWmSysKeyDown:
        // Local mode is passed along to the key handler with every key press.
        m_keys.OnKeyDown(message.message, static_cast<uint32_t>(message.wParam), message.lParam,
                         ProgramMode == ModeLocal);
        break;
    case kWmKeyUp:
    case kWmSysKeyUp:
        m_keys.OnKeyUp(static_cast<uint32_t>(message.wParam), message.lParam);
        break;
    case kWmChar:
    case kWmSysChar:
        m_keys.OnChar(message.message, static_cast<uint32_t>(message.wParam), message.lParam);
        break;
    case kWmLButtonDown:
    case kWmRButtonDown:
    case kWmMButtonDown:
        // The mouse is captured on any button press, so a drag leaving the window still reports.
        // The capture is released only once the input state shows no button down.
        m_window.CaptureMouse(true);
        NoteUserActivity();
        Step(ShellStep::MouseMessage, static_cast<int>(message.message), static_cast<int>(message.wParam),
             static_cast<int>(message.lParam));
        break;
    case kWmLButtonUp:
    case kWmRButtonUp:
    case kWmMButtonUp:
        if (!(InputState().MouseKeyFlags() & (kMkLButton | kMkRButton | kMkMButton)))
            m_window.CaptureMouse(false);
        [[fallthrough]];
    case kWmMouseMove:
    case kWmMouseWheel:
        NoteUserActivity();
        Step(ShellStep::MouseMessage, static_cast<int>(message.message), static_cast<int>(message.wParam),
             static_cast<int>(message.lParam));
        break;
    default:
        break;
    }
}

// Forwards the timer with the function that stops main-window timers and whether a campaign is
// open.
void CMainWindow::OnTimer(unsigned id) { OnMainWindowTimer(id, KillMainWindowTimer, m_campaignOpen); }

// Reads back the back buffer at client size, makes it opaque, encodes it as PNG with the fastest
// compression and saves it under the data folder. The result is an empty string when any step
// fails, otherwise what SaveScreenshotFile returns.
std::string CMainWindow::WriteScreenshot()
{
    gfx::Device* device = CDXCore::Instance().Device();
    if (!device)
        return std::string();
    gfx::Image image;
    image.width = CDXCore::Instance().ClientWidth();
    image.height = CDXCore::Instance().ClientHeight();
    if (!device->ReadBackBuffer(gfx::Rect{0, 0, image.width, image.height}, image.bgra))
        return std::string();
    // Bytes run B, G, R, A per pixel, so indices 3, 7, 11 and so on are the alpha bytes, set to
    // 255.
    for (size_t i = 3; i < image.bgra.size(); i += 4)
        image.bgra[i] = 255;
    std::optional<std::string> png = gfx::EncodeImagePng(image, gfx::PngCompression::Fastest);
    return png ? SaveScreenshotFile(DataFolderPath(), *png) : std::string();
}

void CMainWindow::NoteUserActivity()
{
    // Local mode has no other users to tell that this one went idle.
    if (ProgramMode != ModeLocal)
    {
        // Each input sets TimerIdle to kIdleDelayMs anew before the step reports the activity.
        m_timers.SetTimer(TimerIdle, kIdleDelayMs);
        Step(ShellStep::NoteUserActivity, 0);
    }
}

void CMainWindow::ModifierChanged(uint32_t virtualKey, bool down)
{
    Step(ShellStep::ModifierChanged, static_cast<int>(virtualKey), down);
}

void CMainWindow::OpenConsole() { Step(ShellStep::OpenConsole); }

void CMainWindow::RequestRulesetReload() { RequestReload(true, false); }

void CMainWindow::ActivateHotKey(int slot) { Step(ShellStep::ActivateHotKey, slot); }

void CMainWindow::StoreShortcut(int slot) { Step(ShellStep::StoreShortcut, slot); }

void CMainWindow::RecallShortcut(int slot) { Step(ShellStep::RecallShortcut, slot); }

bool CMainWindow::DragInProgress() const { return Step(ShellStep::DragInProgress) != 0; }

void CMainWindow::CancelDrag() { Step(ShellStep::CancelDrag); }

// True when the key step returns nonzero; the char step below works the same way.
bool CMainWindow::SendKeyToFocus(uint32_t message, uint32_t virtualKey, uint32_t scanCode)
{
    return Step(ShellStep::KeyToFocus, static_cast<int>(message), static_cast<int>(virtualKey),
                static_cast<int>(scanCode)) != 0;
}

bool CMainWindow::SendCharToFocus(uint32_t message, uint32_t character, uint32_t scanCode)
{
    return Step(ShellStep::CharToFocus, static_cast<int>(message), static_cast<int>(character),
                static_cast<int>(scanCode)) != 0;
}

void CMainWindow::FireKeyCombination(uint32_t virtualKey, uint32_t scanCode, uint32_t flags)
{
    Step(ShellStep::KeyCombination, static_cast<int>(virtualKey), static_cast<int>(scanCode),
         static_cast<int>(flags));
}

// Control gives 8, Alt (the menu key) 32 and Shift 4, added together: Control with Shift gives 12.
uint32_t CMainWindow::ModifierFlags() const
{
    const CInputState& state = InputState();
    return (state.IsDown(kVkControl) ? 8u : 0u) | (state.IsDown(kVkMenu) ? 32u : 0u) |
           (state.IsDown(kVkShift) ? 4u : 0u);
}
