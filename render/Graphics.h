// The 2D drawing context of one frame or one render target: bitmaps (plain, scaled,
// rotated, tinted, clipped), lines, rectangles, polylines, ellipses and arcs, and text in
// the current glyph font with a font stack. A context made without a size only measures.
#pragma once

#include "platform/gfx/Device.h"
#include "render/DXObject.h"
#include "render/RenderTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::gfx
{
class SpriteBatch;
class LineDrawer;
} // namespace qv::gfx

class CBitmap;
class CTextState;

class CGraphics : public CDXObject
{
public:
    CGraphics(int width, int height); // drawing context
    CGraphics();                      // measuring context
    ~CGraphics() override;
    CGraphics(const CGraphics&) = delete;
    CGraphics& operator=(const CGraphics&) = delete;

    void OnDeviceLost() override;
    void OnDeviceReset() override;

    void BeginScene();
    void EndScene();
    void BeginSprites();
    void EndSprites();
    void BeginDraw();
    void EndDraw();
    // Clears the whole current target (colour 0xAARRGGBB, depth 1).
    void Clear(uint32_t colour);

    // Tints and text colours are 0xAARRGGBB.
    void DrawBitmap(const CBitmap* bitmap, int x, int y, uint32_t tint, const RECT* clip);
    // Only the source area of the bitmap, with its top-left at (x, y) (frames and glyphs).
    void DrawBitmapSection(const CBitmap* bitmap, const RECT& source, int x, int y, uint32_t tint,
                           const RECT* clip);
    // Fills the region with copies of a single-texture bitmap made repeating, the first at
    // the region's top-left, as one quad cut to the region, the bounds and the clip.
    void DrawBitmapRepeated(const CBitmap* bitmap, const RECT& region, uint32_t tint, const RECT* clip);
    void DrawBitmapScaled(const CBitmap* bitmap, int x, int y, float scale, uint32_t tint, const RECT* clip);
    void DrawBitmapRotated(const CBitmap* bitmap, int x, int y, float scale, float angle, uint32_t tint,
                           const RECT* clip);

    // Line colours are 0xAABBGGRR, alpha 0 meaning opaque.
    void DrawLine(int x1, int y1, int x2, int y2, uint32_t colour, float width, const RECT* clip);
    void DrawRect(int left, int top, int right, int bottom, uint32_t colour, bool filled);
    void DrawPolyline(const POINT* points, int count, uint32_t colour, float width, const RECT* clip);
    void DrawEllipse(int left, int top, int right, int bottom, uint32_t colour, float width,
                     const RECT* clip);
    void DrawArc(int cx, int cy, int radius, float start, float end, uint32_t colour, float width,
                 const RECT* clip);

    void SetFont(CTextState* font) { m_font = font; }
    CTextState* GetFont() const { return m_font; }
    void PushFont() { m_fontStack.push_back(m_font); }
    void PopFont();

    void DrawText(int x, int y, const char* text, int length);
    void DrawTextColor(int x, int y, const char* text, int length, uint32_t colour);
    void DrawTextClipped(int x, int y, const RECT* clip, const char* text, int length);
    void DrawTextClippedColor(int x, int y, const RECT* clip, const char* text, int length, uint32_t colour);
    int MeasureText(const char* text, int length, SIZE* size);
    int FitText(const char* text, int length, int maxWidth, int* count, int* positions, SIZE* size);
    int GetLineHeight() const;
    uint32_t GetFontColor() const;

    // Texture filters for the bitmaps drawn until they are set again (empty: each texture's
    // own). Gives the ones set before, to put back.
    using Sampling = qv::gfx::Device::Sampling;
    Sampling SetSampling(const Sampling& sampling);
    // A clip on everything drawn until it is popped (lines, text and bitmaps alike, cut at
    // the pixel rather than at the geometry), within the clip pushed before.
    void PushClip(const RECT& clip);
    void PopClip();
    // The pushed clip, or the bounds.
    RECT CurrentClip() const;

    const RECT& GetBounds() const { return m_bounds; }
    bool CanDraw() const { return m_sprites != nullptr; }
    // The part of the window this frame redraws; layers may skip what lies outside it.
    void SetDirtyRect(const RECT& rect) { m_dirty = rect; }
    const RECT& GetDirtyRect() const { return m_dirty; }

    // The Cohen-Sutherland clip of a segment against a rectangle (edges inside); false
    // when nothing of it is inside.
    static bool ClipLine(float& x1, float& y1, float& x2, float& y2, const RECT& clip);
    // Line colour 0xAABBGGRR (alpha 0 opaque) to a device colour 0xAARRGGBB.
    static uint32_t LineColourToDevice(uint32_t colour);

private:
    void MakeDrawers();
    // Segments before the one numbered runOn (from 1) run on into the next by half the width.
    void DrawSegments(const float* xy, int points, uint32_t colour, float width, const RECT* clip,
                      bool joined, int runOn = 0);
    void DrawTiles(const CBitmap& bitmap, float x, float y, uint32_t tint, const RECT& visible);
    // Gives the device the pushed clip, or that within extra.
    void ApplyClip(const RECT* extra);

    bool m_registered = false;
    std::unique_ptr<qv::gfx::SpriteBatch> m_sprites;
    std::unique_ptr<qv::gfx::LineDrawer> m_lines;
    qv::gfx::Device* m_device = nullptr;
    RECT m_bounds;
    RECT m_dirty;
    CTextState* m_font = nullptr;
    std::vector<CTextState*> m_fontStack;
    std::vector<RECT> m_clips;
};
