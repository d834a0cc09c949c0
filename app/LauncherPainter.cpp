// Drawing the launcher's controls with the graphics layer.
#include "app/LauncherPainter.h"

#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "resources/Resources.h"

#include <algorithm>

namespace
{
// The resource number under which the launcher font is looked up among the "FONT" resources.
constexpr int kLauncherFont = 1;
// Side in pixels of the corner squares cut from each skin band; DrawSkin tiles the strips between
// them.
constexpr int kSkinCorner = 12;
} // namespace

// Without a "FONT" resource no glyph data is loaded into the text state. Otherwise the resource's
// bytes are handed over as a view.
CLauncherPainter::CLauncherPainter() : m_font(std::make_unique<CTextState>())
{
    if (const SResource* font = FindResource("FONT", kLauncherFont))
        m_font->LoadGlyphData(std::string_view(reinterpret_cast<const char*>(font->data), font->size));
}

CLauncherPainter::~CLauncherPainter() = default;

// Each "UI" picture is looked up once and kept by number. A failed load is kept too, as a null
// entry, so a missing picture is not searched for again on every frame.
const CBitmap* CLauncherPainter::Picture(int number)
{
    auto it = m_pictures.find(number);
    if (it == m_pictures.end())
    {
        std::unique_ptr<CBitmap> bitmap;
        // A missing or unreadable picture stays empty; its items are drawn flat.
        if (const SResource* resource = FindResource("UI", number))
        {
            bitmap = std::make_unique<CBitmap>();
            if (!bitmap->LoadFromMemory(resource->data, resource->size, true))
                bitmap.reset();
        }
        it = m_pictures.emplace(number, std::move(bitmap)).first;
    }
    return it->second.get();
}

// Takes 0xAARRGGBB, keeps alpha and green and swaps red with blue. For example, 0xFF3A2A1E becomes
// 0xFF002A00 | 0x1E0000 | 0x3A = 0xFF1E2A3A. Nothing is drawn while only measuring or for an empty
// rectangle.
void CLauncherPainter::FillRect(const qv::gfx::Rect& rect, uint32_t colour)
{
    if (m_graphics && !rect.IsEmpty())
        // The rectangle colour of the graphics layer is 0xAABBGGRR.
        m_graphics->DrawRect(rect.left, rect.top, rect.right, rect.bottom,
                             (colour & 0xFF00FF00u) | (colour & 0xFFu) << 16 | (colour >> 16 & 0xFFu), true);
}

// Nothing is drawn while only measuring or for empty text.
void CLauncherPainter::DrawText(int x, int y, const std::string& text, uint32_t colour)
{
    if (m_graphics && !text.empty())
        m_font->DrawTextColor(*m_graphics, x, y, text.c_str(), static_cast<int>(text.size()), colour);
}

// Measuring uses the font alone, so this works between frames, when no graphics context is set.
int CLauncherPainter::TextWidth(const std::string& text)
{
    SIZE size{};
    m_font->MeasureText(text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

int CLauncherPainter::LineHeight()
{
    return m_font->GetLineHeight();
}

// Draws the w by h piece at (sx, sy) of the bitmap at (x, y), with colour 0xFFFFFFFF. Empty or
// negative sizes, which clipped strips produce, are skipped. Callers check m_graphics first.
void CLauncherPainter::Section(const CBitmap& bitmap, int sx, int sy, int w, int h, int x, int y)
{
    if (w > 0 && h > 0)
        m_graphics->DrawBitmapSection(&bitmap, RECT{sx, sy, sx + w, sy + h}, x, y, 0xFFFFFFFF, nullptr);
}

// The picture is split from top to bottom into bandCount equal bands, and band picks one. The
// result only says whether the picture exists, so it is true even while measuring.
bool CLauncherPainter::DrawSkin(int picture, int band, int bandCount, const qv::gfx::Rect& r)
{
    const CBitmap* bitmap = Picture(picture);
    if (!bitmap || !m_graphics)
        return bitmap != nullptr;
    // For example, a picture 96 high with 4 bands gives bh = 24, and band 2 starts at row 48.
    int pw = bitmap->GetWidth(), bh = bitmap->GetHeight() / std::max(bandCount, 1);
    int top = band * bh;
    // Corners shrink to fit small rectangles: a 20 by 40 rectangle gets c = min(12, 10, 20) = 10.
    // The outer 10 pixels of each corner square are then used.
    int c = std::min({kSkinCorner, r.Width() / 2, r.Height() / 2});
    // The strips between the corners: a picture 40 wide with 24-pixel bands gives edgeW = 16 and
    // edgeH = 0.
    int edgeW = pw - 2 * kSkinCorner, edgeH = bh - 2 * kSkinCorner;
    // The middle and the edges are tiled from the band, nothing is stretched.
    for (int y = r.top + c; y < r.bottom - c; y += edgeH)
    {
        // The last row of tiles is cut so it stops c above the bottom.
        int h = std::min(edgeH, r.bottom - c - y);
        for (int x = r.left + c; x < r.right - c; x += edgeW)
            Section(*bitmap, kSkinCorner, top + kSkinCorner, std::min(edgeW, r.right - c - x), h, x, y);
        // The left and right edges come from the band's outer c columns, level with the tile row.
        Section(*bitmap, 0, top + kSkinCorner, c, h, r.left, y);
        Section(*bitmap, pw - c, top + kSkinCorner, c, h, r.right - c, y);
    }
    // The top and bottom edges take the band's first and last c rows.
    for (int x = r.left + c; x < r.right - c; x += edgeW)
    {
        int w = std::min(edgeW, r.right - c - x);
        Section(*bitmap, kSkinCorner, top, w, c, x, r.top);
        Section(*bitmap, kSkinCorner, top + bh - c, w, c, x, r.bottom - c);
    }
    // The four corners are drawn last, from the band's outer c by c squares.
    Section(*bitmap, 0, top, c, c, r.left, r.top);
    Section(*bitmap, pw - c, top, c, c, r.right - c, r.top);
    Section(*bitmap, 0, top + bh - c, c, c, r.left, r.bottom - c);
    Section(*bitmap, pw - c, top + bh - c, c, c, r.right - c, r.bottom - c);
    return true;
}

// Tiles are laid from (originX, originY), so the pattern lines up across areas sharing an origin,
// and each tile is clipped to r. For example, w = 64, origin 0 and r.left = 100: the tile at x = 0
// clips to nothing, and the tile at x = 64 gives sx = 36 and is drawn from x = 100.
bool CLauncherPainter::DrawTiled(int picture, const qv::gfx::Rect& r, int originX, int originY)
{
    const CBitmap* bitmap = Picture(picture);
    if (!bitmap || !m_graphics)
        return bitmap != nullptr;
    int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    // A picture with no pixels cannot be tiled and counts as a failure.
    if (w <= 0 || h <= 0)
        return false;
    for (int y = originY; y < r.bottom; y += h)
        for (int x = originX; x < r.right; x += w)
        {
            int sx = std::max(0, r.left - x), sy = std::max(0, r.top - y);
            int cw = std::min(w, r.right - x) - sx, ch = std::min(h, r.bottom - y) - sy;
            if (cw > 0 && ch > 0)
                Section(*bitmap, sx, sy, cw, ch, x + sx, y + sy);
        }
    return true;
}

// Copies the source part of the picture unscaled with its top-left at (x, y). The result is true
// whenever the picture loaded.
bool CLauncherPainter::DrawPicture(int picture, const qv::gfx::Rect& source, int x, int y)
{
    const CBitmap* bitmap = Picture(picture);
    if (bitmap && m_graphics)
        Section(*bitmap, source.left, source.top, source.Width(), source.Height(), x, y);
    return bitmap != nullptr;
}

// The bitmap is decoded only when the bytes differ from the last call. A failed decode is
// remembered as null until other bytes come. The bitmap is drawn at its own size from the
// rectangle's top-left, cropped to the rectangle, never scaled.
bool CLauncherPainter::DrawEncoded(const std::string& encoded, const qv::gfx::Rect& rect)
{
    if (encoded != m_encodedBytes)
    {
        m_encodedBytes = encoded;
        m_encoded = std::make_unique<CBitmap>();
        if (!m_encoded->LoadFromMemory(encoded.data(), encoded.size(), true))
            m_encoded.reset();
    }
    if (!m_encoded)
        return false;
    if (m_graphics)
        Section(*m_encoded, 0, 0, std::min(m_encoded->GetWidth(), rect.Width()),
                std::min(m_encoded->GetHeight(), rect.Height()), rect.left, rect.top);
    return true;
}
