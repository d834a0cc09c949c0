// What the dialog toolkit draws with: the program gives a painter over its drawing device.
#pragma once

#include "platform/gfx/GfxTypes.h"

#include <cstdint>
#include <string>

namespace qv::ui
{
// Colours are 0xAARRGGBB.
class IUiPainter
{
public:
    virtual ~IUiPainter() = default;
    virtual void FillRect(const gfx::Rect& rect, uint32_t colour) = 0;
    // A one-pixel frame inside rect (by default its four edges filled).
    virtual void FrameRect(const gfx::Rect& r, uint32_t colour)
    {
        FillRect({r.left, r.top, r.right, r.top + 1}, colour);
        FillRect({r.left, r.bottom - 1, r.right, r.bottom}, colour);
        FillRect({r.left, r.top, r.left + 1, r.bottom}, colour);
        FillRect({r.right - 1, r.top, r.right, r.bottom}, colour);
    }
    virtual void DrawText(int x, int y, const std::string& text, uint32_t colour) = 0;
    virtual int TextWidth(const std::string& text) = 0;
    virtual int LineHeight() = 0;
    // A skin picture cut into bandCount bands stacked top to bottom, band drawn as a
    // nine-part frame over rect; false when the picture is missing (the caller draws flat).
    virtual bool DrawSkin(int picture, int band, int bandCount, const gfx::Rect& rect) = 0;
    // A picture tiled over rect with its tile grid starting at (originX, originY).
    virtual bool DrawTiled(int picture, const gfx::Rect& rect, int originX, int originY) = 0;
    // Part of a picture (source rectangle) at (x, y), unscaled.
    virtual bool DrawPicture(int picture, const gfx::Rect& source, int x, int y) = 0;
    // A picture from its encoded file bytes, unscaled at rect's corner and clipped to it;
    // false when it cannot be decoded (or the painter draws no such pictures).
    virtual bool DrawEncoded(const std::string& encoded, const gfx::Rect& rect)
    {
        (void)encoded;
        (void)rect;
        return false;
    }
};
} // namespace qv::ui
