// The frame render.
#include "render/RenderFrame.h"

#include "net/ProgramMode.h"
#include "platform/HeapReserve.h"
#include "render/BitmapFrame.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"

namespace
{
// A layer with no drawer registered converts to false and is skipped, so a frame can be drawn with
// only some layers installed.
void DrawLayer(FrameLayer layer, CGraphics& graphics)
{
    if (const CFrameLayers::Layer& draw = CFrameLayers::Instance().Get(layer))
        draw(graphics);
}
} // namespace

int RenderFrame()
{
    CDXCore& core = CDXCore::Instance();
    qv::gfx::Device* device = core.Device();
    // Returns 0 without taking the dirty rectangle when there is no device, the device is being
    // reset, or nothing is dirty, so pending damage waits for a later frame.
    if (!device || core.IsResetting() || core.DirtyRect().IsEmpty())
        return 0;
    const CFrameLayers& layers = CFrameLayers::Instance();

    // Drawing during this frame may dirty the next one.
    RECT dirty = core.TakeDirtyRect();
    // Every draw of this frame is cut to the dirty rectangle until the scissor is removed after
    // the scene.
    device->SetFrameScissor(&dirty);
    device->Clear(&dirty, 0, true, false);
    // The second clear passes no rectangle, the other pair of flags and 1.0, so unlike the first
    // it is not bounded by the dirty area.
    device->Clear(nullptr, 0, false, true, 1.0f);

    {
        CGraphics graphics(core.ClientWidth(), core.ClientHeight());
        graphics.SetDirtyRect(dirty);
        graphics.BeginScene();
        graphics.BeginSprites();
        // Sprites start with the depth state's first argument false; the current depth-write
        // setting is passed back unchanged.
        device->SetDepthState(false, device->DepthWrite());

        // The desktop frame is asked to cover the whole client area; the scissor still limits what
        // actually changes to the dirty rectangle.
        if (const CBitmapFrame* desktop = layers.DesktopFrame())
            desktop->Draw(graphics, RECT{0, 0, core.ClientWidth(), core.ClientHeight()}, layers.DesktopTint(),
                          nullptr);
        // Layers are drawn back to front, each over the ones before it; the hot key bar is left
        // out in local mode.
        if (ProgramMode != ModeLocal)
            DrawLayer(FrameLayer::HotKeyBar, graphics);
        DrawLayer(FrameLayer::Desktop, graphics);
        DrawLayer(FrameLayer::FloatingTokens, graphics);
        DrawLayer(FrameLayer::Windows, graphics);
        DrawLayer(FrameLayer::DieBox, graphics);
        // When a modal is pinned, the modifier box and dice are skipped; otherwise dice are drawn
        // between sprite batches with the depth state switched on, and sprites resume with it off
        // for the layers above.
        if (!layers.ModalPinned())
        {
            DrawLayer(FrameLayer::ModifierBox, graphics);
            graphics.EndSprites();
            device->SetDepthState(true, device->DepthWrite());
            DrawLayer(FrameLayer::Dice, graphics);
            graphics.BeginSprites();
            device->SetDepthState(false, device->DepthWrite());
        }
        // Tooltip, drag image and radial menu come last so they lie above every other layer.
        DrawLayer(FrameLayer::Tooltip, graphics);
        DrawLayer(FrameLayer::DragImage, graphics);
        DrawLayer(FrameLayer::RadialMenu, graphics);

        graphics.EndSprites();
        graphics.EndScene();
    }
    // The graphics object has been destroyed at the closing brace above, so the scene is ended
    // before the scissor is lifted.
    device->SetFrameScissor(nullptr);

    // Windowed, only the dirty rectangle is presented; full screen presents the whole surface.
    qv::gfx::DeviceResult result = device->Present(core.IsFullScreen() ? nullptr : &dirty);
    if (result == qv::gfx::DeviceResult::Lost)
        core.HandleDeviceLost();
    // What start-up or a map just opened took is shown: its reserve goes back, as do the pages
    // of a map just closed.
    qv::HeapFrameShown();
    // A lost device still counts as a drawn frame; recovery is left to the core.
    return 1;
}
