// Fixtures for the input tests: the recording device, a clean input state, icons and a font
// in the asset registry, and a mouse target that answers as a test tells it.
#pragma once

#include "desktop/InputRouting.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/KeyboardFocusTarget.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "desktop/Tooltip.h"
#include "platform/Files.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "tests/support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

// Puts every piece of input state back to its start.
inline void ResetInputState()
{
    // Runs both before and after each DesktopTest, so a menu, a pinned modal, keyboard focus, a
    // tooltip, routing hooks, a cursor hook or drag data from one test never reaches the next.
    CMouseTargetList& targets = MouseTargets();
    targets.DeleteMenu();
    targets.ResetMouseTargets();
    targets.SetTooltipTarget(nullptr);
    targets.SetModalPinned(nullptr);
    KeyboardFocus().SetFallback(nullptr);
    KeyboardFocus().SetKeyboardFocus(nullptr);
    qv::InputState().Reset();
    InputRouting().Reset();
    // Empty hooks replace the fixture's hooks, whose lambdas capture the test object, so nothing
    // calls them after TearDown.
    InputRouting().SetHooks({});
    MouseCursor().SetCursorHook(nullptr);
    MouseCursor().ClearDragData();
    MouseCursor().SetPointerPosition(0, 0);
    Tooltip().Reset();
}

// The base fixture attaches a 320 by 240 recording device to CDXCore and resets input. Its routing
// hooks record timers, desktop menu commands and pointer moves into the members below.
class DesktopTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 320, kHeight = 240;
    void SetUp() override
    {
        // The device is attached before anything else, so icons and fonts made in tests have a
        // device to create textures on.
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(kWidth, kHeight), kWidth,
                                         kHeight);
        ResetInputState();
        InputRoutingHooks hooks;
        // Only the latest interval per timer id is kept, and killTimer removes the id, so timers
        // holds exactly the timers currently set.
        hooks.setTimer = [this](unsigned id, unsigned ms) { timers[id] = ms; };
        hooks.killTimer = [this](unsigned id) { timers.erase(id); };
        hooks.desktopMenuCommand = [this](int command) { desktopCommands.push_back(command); };
        hooks.movePointer = [this](int dx, int dy) { pointerMoves.push_back({dx, dy}); };
        InputRouting().SetHooks(hooks);
    }
    void TearDown() override
    {
        // Teardown runs in reverse of SetUp: input state, then the registry's icons and fonts,
        // then the device.
        ResetInputState();
        TheAssetManager().Clear();
        CDXCore::Instance().ReleaseDevice();
    }

    // An icon of the registry of a size (the drawing device makes its texture).
    static CBitmap* PutIcon(const std::string& name, int width = 32, int height = 32)
    {
        auto bitmap = std::make_unique<CBitmap>();
        bitmap->Create(width, height, false, false);
        // The registry takes ownership of the bitmap, and the returned pointer belongs to the
        // registry.
        return TheAssetManager().Icons().PutObject(name, std::move(bitmap));
    }
    // A font of the registry made from the sample ruleset's glyph file.
    static CTextState* PutFont(const std::string& name)
    {
        auto font = std::make_unique<CTextState>();
        std::optional<std::string> data = qv::ReadWholeFile(QV_DESKTOP_FONT);
        // A missing glyph file fails the test but still registers an empty font, so the test can
        // run on.
        EXPECT_TRUE(data) << QV_DESKTOP_FONT;
        if (data)
            font->LoadGlyphData(*data);
        return TheAssetManager().Fonts().PutObject(name, std::move(font));
    }

    // A mouse message through the routing, with the buttons of the message held as the
    // input state says.
    static void Send(uint32_t message, int x, int y, uint32_t keys = 0)
    {
        RouteInputMessage([&] { InputRouting().OnMouseMessage(message, keys, qv::PackPoint(x, y)); });
    }
    static void Press(uint32_t message, uint32_t button, int x, int y)
    {
        // The input state changes before the message is routed, so routing sees the button held on
        // a press and released on a release.
        qv::InputState().SetDown(button, true);
        Send(message, x, y);
    }
    static void Release(uint32_t message, uint32_t button, int x, int y)
    {
        qv::InputState().SetDown(button, false);
        Send(message, x, y);
    }

    std::map<unsigned, unsigned> timers;
    std::vector<int> desktopCommands;
    std::vector<std::pair<int, int>> pointerMoves;
};

// A target that answers presses, drags and drops as told and records what reached it.
class CTestTarget : public IMouseTarget
{
public:
    // With a null log, Note records nothing. Entries read as the target's name followed by the
    // event, such as "name press".
    CTestTarget(std::string name, RECT r, std::vector<std::string>* log = nullptr)
        : name(std::move(name)), m_log(log)
    {
        rect = r;
    }
    MouseResult OnMouseButton(uint32_t message, uint32_t, intptr_t) override
    {
        // Only a left-button press is logged as "press"; every other button message is logged as
        // "button".
        Note(message == qv::kWmLButtonDown ? "press" : "button");
        // onPress, when set, overrides pressResult, just as onDrop overrides dropResult.
        return onPress ? onPress() : pressResult;
    }
    MouseResult OnDrag(uint32_t, uint32_t, intptr_t, intptr_t) override
    {
        Note("drag");
        return dragResult;
    }
    MouseResult OnDrop(uint32_t, uint32_t, intptr_t, CDragDropToken* data) override
    {
        Note("drop");
        return onDrop ? onDrop(data) : dropResult;
    }
    void OnMenuCommand(int command) override { Note("command " + std::to_string(command)); }
    void OnScriptMenuSelection(const std::vector<int>& path) override
    {
        std::string text = "path";
        for (int slot : path)
            text += " " + std::to_string(slot);
        Note(text);
    }
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override
    {
        // No radial menu is built when the target has no menu items; otherwise the menu is filled
        // from menuItems.
        if (!HasMenuItems())
            return nullptr;
        auto menu = std::make_unique<CRadialMenu>();
        AddScriptMenuItems(*menu, menuItems);
        return menu;
    }
    bool GetTooltip(TooltipContent& out) override
    {
        // An empty tooltip text means the target offers no tooltip.
        if (tooltip.text.empty())
            return false;
        out = tooltip;
        return true;
    }
    void OnHover(bool entering) override { Note(entering ? "enter" : "leave"); }
    void Note(const std::string& what)
    {
        if (m_log)
            m_log->push_back(name + " " + what);
    }

    std::string name;
    MouseResult pressResult = kMouseNotHandled;
    MouseResult dragResult = kMouseNotHandled;
    MouseResult dropResult = kMouseNotHandled;
    std::function<MouseResult()> onPress;
    std::function<MouseResult(CDragDropToken*)> onDrop;
    TooltipContent tooltip;

private:
    std::vector<std::string>* m_log;
};
