// A desktop for the lifetime tests: the window stack drawn into a recording device, the real
// input routing fed with mouse and key messages, the icons the radial menus need, and the safe
// point between messages where closed windows are deleted.
#pragma once

#include "database/DataBasePackage.h"
#include "desktop/InputRouting.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/KeyboardFocusTarget.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "render/RenderFrame.h"
#include "tests/windows/WindowStackFixtures.h"

#include <memory>

namespace qvtest
{
// The chat entry box as the focus falls back to it: takes every key.
class CFocusFallback : public IKeyboardFocusTarget
{
public:
    int OnKeyMessage(uint32_t, uint32_t, uint32_t) override { return 1; }
};

class CLifetimeFixture : public CWindowStackFixture
{
public:
    static constexpr int kWidth = 1024, kHeight = 768;

    CLifetimeFixture()
    {
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(kWidth, kHeight), kWidth,
                                         kHeight);
        CFrameLayers::Instance().Set(FrameLayer::Windows, [](CGraphics& g) { WindowStack().Draw(g); });
        CDataBasePackage::Register();
        KeyboardFocus().SetFallback(&fallback);
        ResetInput();
        for (const char* icon : {"menuhub", "menuback", "close", "closeremote", "minimize", "restore",
                                 "broadcast", "delete", "edit", "stopedit", "textnormal", "bold", "erase"})
            PutIcon(icon);
    }
    ~CLifetimeFixture()
    {
        ResetInput();
        WindowStack().CloseAll();
        KeyboardFocus().SetFallback(nullptr);
        SetNetSender(nullptr);
        CFrameLayers::Instance().Set(FrameLayer::Windows, nullptr);
        TheAssetManager().Clear();
        CDXCore::Instance().ReleaseDevice();
    }

    static void ResetInput()
    {
        MouseTargets().DeleteMenu();
        MouseTargets().SetCapture(nullptr);
        MouseTargets().SetHover(nullptr);
        MouseTargets().SetTooltipTarget(nullptr);
        KeyboardFocus().SetKeyboardFocus(nullptr);
        qv::InputState().Reset();
        InputRouting().Reset();
        InputRouting().SetHooks({});
        MouseCursor().ClearDragData();
    }
    static void PutIcon(const char* name)
    {
        auto bitmap = std::make_unique<CBitmap>();
        bitmap->Create(16, 16, false, false);
        TheAssetManager().Icons().PutObject(name, std::move(bitmap));
    }

    CFocusFallback fallback;

    // One frame drawn, then the safe point of the message loop.
    static void Frame()
    {
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        WindowStack().DeleteClosedWindows();
    }

    // Mouse messages through the routing, with the buttons held as the input state says.
    static void Send(uint32_t message, int x, int y, uint32_t keys = 0)
    {
        RouteInputMessage([&] { InputRouting().OnMouseMessage(message, keys, qv::PackPoint(x, y)); });
    }
    static void Move(int x, int y, uint32_t keys = 0) { Send(qv::kWmMouseMove, x, y, keys); }
    static void Press(int x, int y, bool right = false)
    {
        qv::InputState().SetDown(right ? qv::kVkRButton : qv::kVkLButton, true);
        Send(right ? qv::kWmRButtonDown : qv::kWmLButtonDown, x, y, right ? qv::kMkRButton : qv::kMkLButton);
    }
    static void Release(int x, int y, bool right = false)
    {
        qv::InputState().SetDown(right ? qv::kVkRButton : qv::kVkLButton, false);
        Send(right ? qv::kWmRButtonUp : qv::kWmLButtonUp, x, y);
    }
    static void Click(int x, int y, bool right = false)
    {
        Move(x, y);
        Press(x, y, right);
        Release(x, y, right);
    }
    // A left drag from one point to another, in steps, released at the end.
    static void Drag(int fromX, int fromY, int toX, int toY)
    {
        Move(fromX, fromY);
        Press(fromX, fromY);
        for (int step = 1; step <= 4; ++step)
            Move(fromX + (toX - fromX) * step / 4, fromY + (toY - fromY) * step / 4, qv::kMkLButton);
        Release(toX, toY);
    }
    // The radial menu opened by a right click at the point, and the slots chosen in turn
    // (each a left click on the slot of the level shown).
    static void ChooseFromMenu(int x, int y, std::initializer_list<int> slots)
    {
        Click(x, y, true);
        POINT level{x, y};
        for (int slot : slots)
        {
            CRadialMenu* menu = MouseTargets().Menu();
            ASSERT_NE(menu, nullptr) << "no menu open for slot " << slot;
            const CRadialMenu& shown = menu->ShownLevel();
            POINT origin = MouseTargets().MenuOrigin();
            POINT offset = shown.SlotOffset(slot);
            level = POINT{origin.x + shown.LevelOffset().x + offset.x,
                          origin.y + shown.LevelOffset().y + offset.y};
            Click(level.x, level.y);
        }
    }
    // A key pressed and let go at the keyboard focus holder.
    static void Key(uint32_t virtualKey)
    {
        RouteInputMessage([&] { InputRouting().SendToFocus(qv::kWmKeyDown, virtualKey, 0); });
        RouteInputMessage([&] { InputRouting().SendToFocus(qv::kWmKeyUp, virtualKey, 0); });
    }
    // Characters typed to the keyboard focus holder.
    static void Type(const std::string& text)
    {
        for (char c : text)
            RouteInputMessage([&] { InputRouting().SendToFocus(qv::kWmChar, uint32_t(uint8_t(c)), 0); });
    }
};
} // namespace qvtest
