// An image control in a window on the host, drawn on the recording device, with a token
// picture registered under "tokens/shared/orc.png".
#pragma once

#include "platform/gfx/RecordingDevice.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"
#include "ruleset/TokenPrototype.h"
#include "table/ImageControl.h"
#include "table/ImageMessages.h"
#include "table/ImageValue.h"
#include "table/TokenInstance.h"
#include "tests/windows/WindowStackFixtures.h"

#include <memory>
#include <string>

namespace qvtest
{
// Whether a quad drawn shows the picture: from its own texture, or from the part of the shared
// page the tokens' pictures are gathered in that holds it.
inline bool DrawnFrom(const qv::gfx::RecordingDevice::Quad& quad, const CBitmap& picture)
{
    if (quad.texture == picture.Tile(0))
        return true;
    POINT at{};
    std::shared_ptr<const CBitmap> page = picture.AtlasPage(at);
    const RECT place{at.x, at.y, at.x + picture.GetWidth(), at.y + picture.GetHeight()};
    return page && quad.texture == page->Tile(0) && qv::gfx::Intersect(quad.source, place) == quad.source;
}

struct CImageControlFixture : CWindowStackFixture
{
    static constexpr SIZE kScreen{640, 480};
    CImageControlFixture()
    {
        // Composites are bitmaps of the drawing device; the map's window lies wholly on its
        // screen (what lies outside is not drawn).
        auto device = std::make_unique<qv::gfx::RecordingDevice>(kScreen.cx, kScreen.cy);
        recorder = device.get();
        CDXCore::Instance().AttachDevice(std::move(device), kScreen.cx, kScreen.cy);
        RegisterImageMessages();
        CImageControl::RegisterMaker();
    }
    ~CImageControlFixture()
    {
        WindowStack().CloseAll();
        WindowStack().DeleteClosedWindows();
        CDXCore::Instance().ReleaseDevice();
    }
    CImageControl* Open(const std::string& children, int width = 200, int height = 200, bool sharable = false)
    {
        AddClasses(std::string(R"(<windowclass name="map">)") + (sharable ? "<sharable/>" : "") +
                   R"(<placement><size width="400" height="400"/></placement>
            <sheetdata><imagecontrol name="image"><bounds>0,0,)" +
                   std::to_string(width) + "," + std::to_string(height) + ")</bounds>" + children +
                   R"(</imagecontrol></sheetdata></windowclass>)");
        CampaignRoot().CreateChild("map1", 0);
        CWindowInstance* window = WindowStack().OpenWindow("map", "map1", nullptr, false);
        auto* control = window ? dynamic_cast<CImageControl*>(window->FindControl("image")) : nullptr;
        if (control)
            SetGlobal("image", control);
        return control;
    }
    // A token picture of the given size, registered by name.
    CTokenPrototype* AddPrototype(const std::string& name, int width, int height)
    {
        CBitmap bitmap;
        if (!bitmap.Create(width, height, false, false))
            return nullptr;
        auto prototype = std::make_unique<CTokenPrototype>(name, 0, std::string(), "tokens/shared", name);
        if (!prototype->CopyBitmapFrom(bitmap))
            return nullptr;
        return RegisterTokenPrototype(TheAssetManager().TokenPictures(), std::move(prototype));
    }
    // One frame of the control on the recording device.
    void DrawFrame(CImageControl& control)
    {
        recorder->ClearCalls();
        CGraphics graphics(kScreen.cx, kScreen.cy);
        graphics.BeginDraw();
        control.Draw(graphics, nullptr);
        graphics.EndDraw();
    }
    qv::gfx::RecordingDevice* recorder = nullptr;
};
} // namespace qvtest
