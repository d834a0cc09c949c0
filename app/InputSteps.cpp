// Wires the input subsystem into the program: shell steps, frame layers, the script package,
// the tooltip readers and the cursor pictures.
#include "app/InputSteps.h"

#include "app/DesktopMenu.h"
#include "app/MainWindow.h"
#include "app/MainWindowTimers.h"
#include "app/ShellSteps.h"
#include "chat/SceneMouse.h"
#include "desktop/ClipboardPaste.h"
#include "desktop/InputRouting.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "desktop/Tooltip.h"
#include "platform/gfx/Image.h"
#include "platform/sdl/Cursor.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "resources/Resources.h"
#include "ruleset/ProgramScripts.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "windows/DesktopDrop.h"

// The routing's timer ids and menu delay must match the main window's, because the setTimer and
// killTimer hooks below pass the ids to the main window timers unchanged. A mismatch stops the
// build.
static_assert(CInputRouting::kRadialMenuTimer == TimerRadialMenu);
static_assert(CInputRouting::kTooltipTimer == TimerTooltip);
static_assert(CInputRouting::kRadialMenuDelayMs == kRadialMenuDelayMs);

namespace
{
// A cursor the platform already knows by id is shown at once. Otherwise the cursor's PNG is
// decoded and shown with its hot spot. When the lookup or the decode fails, nothing is shown.
void ShowCursorPicture(int id)
{
    if (qv::ShowKnownCursor(id))
        return;
    SCursorPicture cursor;
    if (!FindCursorPicture(id, cursor))
        return;
    if (auto image = qv::gfx::DecodeImageFromMemory(cursor.png, cursor.size))
        qv::ShowPictureCursor(id, image->width, image->height, image->bgra, cursor.hotX, cursor.hotY);
}

void InstallRoutingHooks()
{
    InputRoutingHooks hooks;
    // Each hook looks up the main window when it is called and does nothing when there is none.
    hooks.setTimer = [](unsigned id, unsigned ms)
    {
        if (CMainWindow* window = CMainWindow::Instance())
            window->Timers().SetTimer(id, ms);
    };
    hooks.killTimer = [](unsigned id)
    {
        if (CMainWindow* window = CMainWindow::Instance())
            window->Timers().KillTimer(id);
    };
    hooks.buildDesktopMenu = []
    {
        CMainWindow* window = CMainWindow::Instance();
        // Without a main window, the menu is built as if the window were not maximized.
        return BuildDesktopRadialMenu(window && window->IsMaximized(), DiceArrangeLocked());
    };
    hooks.desktopMenuCommand = [](int command) { OnDesktopMenuCommand(command); };
    hooks.movePointer = [](int dx, int dy)
    {
        if (CMainWindow* window = CMainWindow::Instance())
            qv::MovePointerBy(window->SdlWindow(), dx, dy);
    };
    // The first two message values are ignored; only the point and the dragged data reach
    // DropOnDesktop.
    hooks.dropOnDesktop = [](uint32_t, uint32_t, intptr_t point, CDragDropToken* data)
    { return DropOnDesktop(point, data); };
    // The scene's mouse hooks are added to the set before it is moved into the routing, which
    // keeps the whole set.
    ConnectSceneToMouse(hooks, InsideChatWindow);
    InputRouting().SetHooks(std::move(hooks));
}

void InstallFrameLayers()
{
    CFrameLayers& layers = CFrameLayers::Instance();
    layers.Set(FrameLayer::Tooltip,
               [](CGraphics& graphics)
               {
                   CMouseTargetList& targets = MouseTargets();
                   // The tooltip is drawn only while a target holds it and it is marked shown. The
                   // radial menu is drawn at the menu origin the targets recorded.
                   if (targets.TooltipTarget() && targets.TooltipShown())
                       Tooltip().Draw(graphics, *targets.TooltipTarget());
               });
    layers.Set(FrameLayer::DragImage, [](CGraphics& graphics) { MouseCursor().DrawDragImage(graphics); });
    layers.Set(FrameLayer::RadialMenu,
               [](CGraphics& graphics)
               {
                   CMouseTargetList& targets = MouseTargets();
                   if (CRadialMenu* menu = targets.Menu())
                       menu->Draw(graphics, targets.MenuOrigin().x, targets.MenuOrigin().y);
               });
}

void InstallScriptPackage()
{
    // The cast requires the ruleset scripts object to be a CProgramScripts.
    auto& scripts = static_cast<CProgramScripts&>(TheRulesetScripts());
    scripts.AddPackageObject([] { MouseCursor().CreateFreshScriptObject(); });
    scripts.AddPackageRegistration([] { MouseCursor().RegisterPackage(); });
}

// Both elements set the one tooltip look; whatever kept them before still does.
void InstallTooltipReaders()
{
    // For each element, the reader registered before (or an empty one) is captured and run first,
    // then the tooltip definition is read. Wiring this twice would chain two tooltip reads, which
    // is why the call below is guarded.
    CRulesetReaderRegistry& readers = TheRulesetLoader().Readers();
    for (const char* name : {"tooltip", "numbercontrolsettings"})
    {
        const RulesetElementReader* found = readers.Find(name);
        RulesetElementReader before = found ? *found : RulesetElementReader();
        readers.SetReader(name,
                          [before](const SRulesetElement& in)
                          {
                              if (before)
                                  before(in);
                              Tooltip().ReadTooltipDefinition(in.element);
                          });
    }
}

// Runs the body inside RouteInputMessage and returns the body's value. The result is 0 if the body
// never ran.
int Routed(const std::function<int()>& body)
{
    int result = 0;
    RouteInputMessage([&] { result = body(); });
    return result;
}
} // namespace

void InstallInputSteps(CShellSteps& steps)
{
    MouseTargets().SetTooltipReset([] { Tooltip().Reset(); });
    MouseCursor().SetCursorHook(ShowCursorPicture);
    InstallRoutingHooks();
    InstallFrameLayers();
    // The package and the readers join the program's one ruleset once, however often the
    // steps are wired.
    static const bool joined = (InstallScriptPackage(), InstallTooltipReaders(), true);
    (void)joined;
    // The step lambdas capture this object by reference, so it must outlive the steps.
    CInputRouting& routing = InputRouting();

    steps.Set(ShellStep::MouseMessage,
              [&routing](const ShellStepArgs& args)
              {
                  return Routed(
                      [&]
                      {
                          // Only the low 32 bits of c are kept, and they are zero-extended. On a
                          // 64-bit build, a c of -1 arrives as 4294967295, not -1.
                          routing.OnMouseMessage(static_cast<uint32_t>(args.a), static_cast<uint32_t>(args.b),
                                                 static_cast<intptr_t>(static_cast<uint32_t>(args.c)));
                          return 0;
                      });
              });
    // Key and character messages share one handler that returns what SendToFocus returns.
    auto toFocus = [&routing](const ShellStepArgs& args)
    {
        return Routed(
            [&]
            {
                return routing.SendToFocus(static_cast<uint32_t>(args.a), static_cast<uint32_t>(args.b),
                                           static_cast<uint32_t>(args.c));
            });
    };
    steps.Set(ShellStep::KeyToFocus, toFocus);
    steps.Set(ShellStep::CharToFocus, toFocus);
    steps.Set(ShellStep::ModifierChanged,
              [](const ShellStepArgs& args)
              {
                  // The display is redrawn and the modifier event fired with a and whether b is
                  // nonzero. This step does not go through Routed.
                  CDXCore::Instance().Invalidate(nullptr);
                  MouseCursor().FireModifierEvent(static_cast<uint32_t>(args.a), args.b != 0);
                  return 0;
              });
    // A paste whose text came late lands as its key would have.
    steps.Set(ShellStep::DeliverPastes,
              [](const ShellStepArgs&) { return Routed([] { return CClipboardPaste::DeliverFinished(), 0; }); });
    // This step only queries the routing and returns 1 or 0, so it is not routed.
    steps.Set(ShellStep::DragInProgress,
              [&routing](const ShellStepArgs&) { return routing.DragInProgress() ? 1 : 0; });
    steps.Set(ShellStep::CancelDrag,
              [&routing](const ShellStepArgs&) { return Routed([&] { return routing.CancelDrag(), 0; }); });
    steps.Set(ShellStep::OpenRadialMenuAtCursor, [&routing](const ShellStepArgs&)
              { return Routed([&] { return routing.OnRadialMenuTimer(), 0; }); });
    // Unlike the radial menu timer, the tooltip timer is handled outside Routed.
    steps.Set(ShellStep::ShowTooltip,
              [&routing](const ShellStepArgs&) { return routing.OnTooltipTimer(), 0; });
    steps.Set(ShellStep::ResetMouseTargets,
              [&routing](const ShellStepArgs&)
              {
                  // Mouse targets are reset before the routing's own state.
                  MouseTargets().ResetMouseTargets();
                  routing.Reset();
                  return 0;
              });
    steps.Set(ShellStep::DeleteRadialMenu,
              [](const ShellStepArgs&)
              {
                  MouseTargets().DeleteMenu();
                  return 0;
              });
    steps.Set(ShellStep::ReleasePackageObjects,
              [](const ShellStepArgs&) { return MouseCursor().Reset(), 0; });
    // The chat entry box becomes the fallback target when it exists.
    steps.Set(ShellStep::FocusChatEntry,
              [](const ShellStepArgs&) { return KeyboardFocus().FocusFallback() ? 0 : -1; });
    // The cursor is set after SetCursorHook above, so the hook is in place when the first cursor
    // is chosen.
    MouseCursor().SetCursor(kCursorArrow);
}
