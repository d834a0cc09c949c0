// The main window: the SDL window with the drawing device, the window procedure (sizing,
// activation, painting, timers, keys, mouse hand-over), the message loop with its idle step,
// and the screenshot.
#pragma once

#include "app/MainWindowKeys.h"
#include "platform/Timers.h"
#include "platform/input/WindowMessages.h"
#include "platform/sdl/EventLoop.h"
#include "platform/sdl/Window.h"

#include <memory>
#include <string>

class CMainWindow : public IMainWindowKeyTargets
{
public:
    static constexpr int kMinClientWidth = 1024;
    static constexpr int kMinClientHeight = 768;

    CMainWindow();
    ~CMainWindow() override;
    // The one main window, or nullptr.
    static CMainWindow* Instance();

    // Makes the (hidden) window with a client area of 1024x768 and the title "Quorvik".
    bool Create(std::string* error);
    // Makes the drawing device for the window: 0, or non-zero after the failure box.
    int InitializeDevice(bool fullScreen);
    // Shows the window: maximised in full-screen mode or on a desktop no larger than
    // 1024x768.
    void Display();
    // The message loop until a quit; returns the quit code. A quit posted before it starts
    // ends it at once.
    int RunMessageLoop();
    // Ends the message loop at the next pass (sets the closing flag). The code becomes the
    // exit status: 0 for a normal end.
    void PostQuit(int code);
    // Drops the device and the window.
    void Destroy();

    qv::CTimerSet& Timers() { return m_timers; }
    qv::EventLoop& Loop() { return m_loop; }
    qv::Window& SdlWindow() { return m_window; }
    bool IsMaximized() const { return m_maximized; }
    // Whether a campaign is open, for the auto-save (set by the shell).
    void SetCampaignOpen(bool open) { m_campaignOpen = open; }

    // The window procedure's parts, public so that tests can drive them.
    void HandleMessage(const qv::WindowMessage& message);
    void HandleWindowEvent(const qv::WindowEvent& event);
    // One pass of the idle step: a pending reload, the dice, a frame. True when drawn.
    bool IdleStep();
    // Writes the client area to the next free "screenshot%04u.png" of the data folder;
    // returns its path, or "" when nothing was written.
    std::string WriteScreenshot();

    // IMainWindowKeyTargets
    void NoteUserActivity() override;
    void ModifierChanged(uint32_t virtualKey, bool down) override;
    void OpenConsole() override;
    void RequestRulesetReload() override;
    void ActivateHotKey(int slot) override;
    void StoreShortcut(int slot) override;
    void RecallShortcut(int slot) override;
    bool DragInProgress() const override;
    void CancelDrag() override;
    bool SendKeyToFocus(uint32_t message, uint32_t virtualKey, uint32_t scanCode) override;
    bool SendCharToFocus(uint32_t message, uint32_t character, uint32_t scanCode) override;
    void FireKeyCombination(uint32_t virtualKey, uint32_t scanCode, uint32_t flags) override;
    uint32_t ModifierFlags() const override;
    void SaveScreenshot() override { WriteScreenshot(); }

private:
    void OnTimer(unsigned id);

    qv::Window m_window;
    qv::EventLoop m_loop;
    qv::CTimerSet m_timers;
    CMainWindowKeys m_keys;
    bool m_quit = false;
    int m_quitCode = 0;
    bool m_maximized = false;
    bool m_campaignOpen = false;
};
