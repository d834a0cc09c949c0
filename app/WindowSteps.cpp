// Wires the window stack into the program.
#include "app/WindowSteps.h"

#include "app/MainWindow.h"
#include "app/MainWindowTimers.h"
#include "app/ShellSteps.h"
#include "desktop/ShortcutManager.h"
#include "desktop/MouseTargetList.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "net/PortraitUpload.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "ruleset/ProgramScripts.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "windows/CategorySelectionSettings.h"
#include "windows/DesktopArea.h"
#include "windows/DesktopPanel.h"
#include "windows/PortraitSelectionControl.h"
#include "windows/WindowInstance.h"
#include "windows/WindowSharing.h"
#include "windows/WindowShortcuts.h"
#include "windows/WindowStack.h"

// The build stops if the shortcut manager's blink period and kShortcutBlinkMs differ, so the two
// constants stay equal.
static_assert(CShortcutManager::kBlinkMs == kShortcutBlinkMs);

namespace
{
// The ternary takes the whole "taken || IsBad()" as its condition: a message the handler took, or
// a bad message, counts as applied. Only a well-formed message that the handler refused is
// dropped.
NetHandled Outcome(bool taken, const NetIncoming& in)
{
    return taken || in.message.IsBad() ? NetHandled::Applied : NetHandled::Dropped;
}

// Users who leave stop being viewers of any window.
class CViewerWatch : public INetSessionObserver
{
public:
    void OnUserDisconnected(CNetUser& user) override { WindowStack().RemoveViewer(user.GetName()); }
    // Adds the observer once per manager. When NetworkManager points somewhere new, the watch
    // subscribes and remembers it. When there is no manager, it forgets the old one, so a manager
    // that appears later is subscribed to again.
    void WatchManager()
    {
        if (NetworkManager && NetworkManager != m_watched)
        {
            NetworkManager->AddObserver(this);
            m_watched = NetworkManager;
        }
        else if (!NetworkManager)
            m_watched = nullptr;
    }

private:
    // The manager this watch was last added to, or null if there was no manager at the last call.
    CNetManager* m_watched = nullptr;
};

// Built on first use and shared by every shortcut step. Its callback arms the main window's
// TimerShortcutBlink for the given milliseconds, and does nothing while there is no main window.
CWindowShortcuts& Shortcuts()
{
    static CWindowShortcuts shortcuts(
        [](unsigned ms)
        {
            if (CMainWindow* window = CMainWindow::Instance())
                window->Timers().SetTimer(TimerShortcutBlink, ms);
        });
    return shortcuts;
}

void InstallShortcutSteps(CShellSteps& steps)
{
    // Each lambda calls the manager with the shared Shortcuts object, then yields 0 through the
    // comma expression.
    steps.Set(ShellStep::StoreShortcut,
              [](const ShellStepArgs& args) { return ShortcutManager().Store(args.a, Shortcuts()), 0; });
    steps.Set(ShellStep::RecallShortcut,
              [](const ShellStepArgs& args) { return ShortcutManager().Recall(args.a, Shortcuts()), 0; });
    steps.Set(ShellStep::RepaintStoredShortcut,
              [](const ShellStepArgs&) { return ShortcutManager().OnBlinkTimer(Shortcuts()), 0; });
}

// A single watch that lives as long as the program, so the observer pointer handed to the manager
// stays valid.
CViewerWatch& ViewerWatch()
{
    static CViewerWatch watch;
    return watch;
}

void FitDesktopToClientArea()
{
    const CDXCore& core = CDXCore::Instance();
    // The desktop covers the render client area from the origin. For example, a 1280 by 720 client
    // area gives the rect {0, 0, 1280, 720}.
    DesktopArea().rect = RECT{0, 0, core.ClientWidth(), core.ClientHeight()};
}

void InstallScriptPackage()
{
    TheRulesetLoader().Readers().SetReader("panel", [](const SRulesetElement& in)
                                           { CDesktopPanel::ReadDefinition(in.element); });
    TheRulesetLoader().Readers().SetReader("categoryselectionsettings", [](const SRulesetElement& in)
                                           { CCategorySelectionSettings::Instance().Load(in.element); });
    // The category selection settings loaded by the reader above are reset when the ruleset
    // unloads, so the next ruleset starts without them.
    TheRulesetLoader().AddUnloadStep([] { CCategorySelectionSettings::Instance().Reset(); });
    auto& scripts = static_cast<CProgramScripts&>(TheRulesetScripts());
    scripts.AddPackageObject([] { WindowStack().CreateFreshScriptObject(); });
    scripts.AddPackageRegistration([] { WindowStack().RegisterPackage(); });
}
} // namespace

void RegisterWindowSharingHandlers()
{
    // Each of the six window messages goes through Outcome, so a refused but well-formed message
    // is reported as dropped.
    RegisterNetMessageHandler("WINCR",
                              [](NetIncoming& in) { return Outcome(ReceiveWindowCreate(in.message), in); });
    RegisterNetMessageHandler("WINBQ", [](NetIncoming& in)
                              { return Outcome(ReceiveWindowShareRequest(in.message, in.user), in); });
    RegisterNetMessageHandler("WINDQ",
                              [](NetIncoming& in) { return Outcome(ReceiveWindowClose(in.message), in); });
    RegisterNetMessageHandler("WINSQ",
                              [](NetIncoming& in) { return Outcome(ReceiveWindowSize(in.message), in); });
    RegisterNetMessageHandler("WINCQ", [](NetIncoming& in)
                              { return Outcome(ReceiveNewWindowRequest(in.message, in.user), in); });
    RegisterNetMessageHandler("WINVQ", [](NetIncoming& in)
                              { return Outcome(ReceiveViewerChange(in.message, in.user), in); });
}

void InstallWindowSteps(CShellSteps& steps)
{
    RegisterWindowSharingHandlers();
    InstallShortcutSteps(steps);
    // The static's initializer runs InstallScriptPackage only on the first call of
    // InstallWindowSteps. Later calls therefore add no second set of readers, unload steps or
    // package registrations.
    static const bool joined = (InstallScriptPackage(), true);
    (void)joined;
    CFrameLayers& layers = CFrameLayers::Instance();
    layers.Set(FrameLayer::Windows,
               [](CGraphics& graphics)
               {
                   // The panels are drawn first, so the windows of the stack appear over them.
                   DesktopArea().DrawPanels(graphics);
                   WindowStack().Draw(graphics);
               });
    // The frame layers and the mouse targets both ask the window stack whether a modal window is
    // pinned, so drawing and input agree.
    layers.SetModalPinned([] { return WindowStack().ModalPinned(); });
    MouseTargets().SetModalPinned([] { return WindowStack().ModalPinned(); });
    CPortraitSelectionControl::SetPortraitSender([](const std::string& file)
                                                 { SendPortraitData(file, nullptr); });
    // A joining player picks an identity first: the ruleset's selection window is pinned.
    steps.Set(ShellStep::OpenIdentitySelection,
              [](const ShellStepArgs&)
              {
                  // If OpenWindow returns null, no window is made modal; the step returns 0 either
                  // way.
                  if (CWindowInstance* window =
                          WindowStack().OpenWindow("identityselection", "", nullptr, false))
                      WindowStack().SetModalWindow(window);
                  return 0;
              });
    steps.Set(ShellStep::CloseAllWindows,
              [](const ShellStepArgs&)
              {
                  // The desktop panels' windows are closed before the rest of the stack.
                  CloseDesktopPanelWindows();
                  WindowStack().CloseAll();
                  return 0;
              });
    steps.Set(ShellStep::CreateDesktop,
              [](const ShellStepArgs& args)
              {
                  // The rectangle is refitted before the panels are built or laid out, so they use
                  // the current client size.
                  FitDesktopToClientArea();
                  DesktopArea().BuildForMode(args.a);
                  return 0;
              });
    steps.Set(ShellStep::DesktopResized,
              [](const ShellStepArgs&)
              {
                  FitDesktopToClientArea();
                  DesktopArea().LayoutPanels();
                  return 0;
              });
    // The pump is a safe point: no message and no script is under way. It runs from its timer
    // and when a socket is ready; a loop nested in it (a message box) does not run it again.
    steps.Set(ShellStep::NetworkPump,
              [](const ShellStepArgs&)
              {
                  static bool pumping = false;
                  if (pumping)
                      return 0;
                  // The SPumpEnd destructor clears the flag on every way out of the lambda,
                  // including an exception thrown from Pump.
                  pumping = true;
                  struct SPumpEnd
                  {
                      ~SPumpEnd() { pumping = false; }
                  } end;
                  // The watch is refreshed before pumping, so a manager created since the last
                  // pump already has the observer when it reports a disconnection.
                  ViewerWatch().WatchManager();
                  if (NetworkManager)
                      NetworkManager->Pump();
                  // Closed windows are deleted only here, after the pump, at the point where no
                  // message or script is under way.
                  WindowStack().DeleteClosedWindows();
                  return 0;
              });
}
