// The 2D drawing context.
#include "render/Graphics.h"

#include "platform/gfx/Device.h"
#include "platform/gfx/LineDrawer.h"
#include "platform/gfx/SpriteBatch.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/TextState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
constexpr float kTwoPi = 6.28318f;
// An arc never needs more segments than this, however large its radius or sweep.
constexpr int kMaxArcSegments = 1024;
} // namespace

// A registered context: drawers are made on the current device, and registration lets the core
// drop and remake them across device loss.
CGraphics::CGraphics(int width, int height) : m_bounds{0, 0, width, height}
{
    MakeDrawers();
    CDXCore::RegisterObject(this);
    m_registered = true;
}

// Without drawers, the sprite and line draws below return at once.
CGraphics::CGraphics() = default;

CGraphics::~CGraphics()
{
    // Sprites still queued are sent before the batch is destroyed.
    if (m_sprites)
        m_sprites->Flush();
    if (m_registered)
        CDXCore::UnregisterObject(this);
}

void CGraphics::MakeDrawers()
{
    m_device = CDXCore::Instance().Device();
    // Without a device the drawers stay null, and sprite and line draws do nothing until a reset
    // makes them.
    if (!m_device)
        return;
    m_sprites = std::make_unique<qv::gfx::SpriteBatch>(*m_device);
    m_lines = std::make_unique<qv::gfx::LineDrawer>(*m_device);
    m_lines->SetAntialias(true);
}

void CGraphics::OnDeviceLost()
{
    // The drawers were made on the lost device, so they are dropped with it.
    m_sprites.reset();
    m_lines.reset();
    m_device = nullptr;
}

void CGraphics::OnDeviceReset()
{
    if (m_registered)
        MakeDrawers();
}

void CGraphics::BeginScene()
{
    if (m_device)
        m_device->BeginScene();
}

void CGraphics::EndScene()
{
    if (m_sprites)
        m_sprites->Flush();
    if (m_device)
        m_device->EndScene();
}

void CGraphics::BeginSprites()
{
    if (m_sprites)
        m_sprites->Begin();
}

void CGraphics::EndSprites()
{
    if (m_sprites)
        m_sprites->End();
}

void CGraphics::BeginDraw()
{
    // Sprites begin inside the scene and end before it, which is the reverse of EndDraw's order.
    BeginScene();
    BeginSprites();
}

void CGraphics::EndDraw()
{
    EndSprites();
    EndScene();
}

void CGraphics::Clear(uint32_t colour)
{
    if (!m_device)
        return;
    // Queued sprites are flushed first so they reach the device before the clear and do not land
    // on top of it.
    if (m_sprites)
        m_sprites->Flush();
    m_device->Clear(nullptr, colour, true, true, 1.0f);
}

void CGraphics::DrawBitmap(const CBitmap* bitmap, int x, int y, uint32_t tint, const RECT* clip)
{
    if (!m_sprites || !bitmap)
        return;
    // What may be drawn is the current clip, narrowed by the given clip.
    RECT visible = clip ? qv::gfx::Intersect(CurrentClip(), *clip) : CurrentClip();
    if (visible.IsEmpty())
        return;
    // A picture in an atlas is drawn from there: one texture for the frames and icons.
    POINT at;
    if (std::shared_ptr<const CBitmap> page = bitmap->AtlasPage(at))
        if (page->Tile(0) && page->Tile(0)->GetDevice() == m_device)
        {
            RECT place =
                qv::gfx::Intersect(visible, RECT{x, y, x + bitmap->GetWidth(), y + bitmap->GetHeight()});
            if (!place.IsEmpty())
                DrawBitmap(page.get(), x - at.x, y - at.y, tint, &place);
            return;
        }
    // Tiles are drawn one by one, each only where its place meets the visible area, with its
    // source cropped by the same amount.
    for (int row = 0; row < bitmap->TilesDown(); ++row)
        for (int column = 0; column < bitmap->TilesAcross(); ++column)
        {
            const qv::gfx::Texture* texture = bitmap->Tile(row * bitmap->TilesAcross() + column);
            if (!texture)
                continue;
            RECT tile = bitmap->TileRect(column, row);
            RECT place{x + tile.left, y + tile.top, x + tile.right, y + tile.bottom};
            RECT part = qv::gfx::Intersect(place, visible);
            if (part.IsEmpty())
                continue;
            bitmap->PrepareTile(row * bitmap->TilesAcross() + column);
            // Example: a tile placed at x 256 whose visible part starts at x 300 takes its source
            // from column 44.
            RECT source{part.left - place.left, part.top - place.top, part.right - place.left,
                        part.bottom - place.top};
            m_sprites->Draw(*texture, &source, static_cast<float>(part.left), static_cast<float>(part.top),
                            tint);
        }
    // Quads of one texture stay batched; the batch is flushed when the texture changes,
    // before lines and clears, and at the end of the sprites.
}

void CGraphics::DrawBitmapSection(const CBitmap* bitmap, const RECT& source, int x, int y, uint32_t tint,
                                  const RECT* clip)
{
    if (!m_sprites || !bitmap || source.IsEmpty())
        return;
    // Placing the whole bitmap so that the source lands at (x, y), clipped to the source's
    // place, draws exactly the source.
    RECT place{x, y, x + source.Width(), y + source.Height()};
    RECT limit = clip ? qv::gfx::Intersect(place, *clip) : place;
    if (limit.IsEmpty())
        return;
    DrawBitmap(bitmap, x - source.left, y - source.top, tint, &limit);
}

void CGraphics::DrawBitmapRepeated(const CBitmap* bitmap, const RECT& region, uint32_t tint, const RECT* clip)
{
    // Only a picture held in one tile can be repeated, as the copies come from one texture.
    if (!m_sprites || !bitmap || bitmap->TilesAcross() != 1 || bitmap->TilesDown() != 1)
        return;
    const qv::gfx::Texture* texture = bitmap->Tile(0);
    RECT visible =
        qv::gfx::Intersect(region, clip ? qv::gfx::Intersect(CurrentClip(), *clip) : CurrentClip());
    if (!texture || visible.IsEmpty())
        return;
    // The offsets keep the copies aligned to the region's corner when the clip cuts into it: a
    // region starting at x 10 but visible from x 25 starts 15 pixels into the pattern.
    m_sprites->DrawRepeated(*texture, visible, visible.left - region.left, visible.top - region.top, tint);
}

void CGraphics::DrawTiles(const CBitmap& bitmap, float x, float y, uint32_t tint, const RECT& visible)
{
    // Called with the sprite transform set. Each tile's four corners are mapped through it to
    // bound where the tile lands on screen, with a pixel of slack on each side.
    const qv::gfx::Affine2D& transform = m_sprites->GetTransform();
    for (int row = 0; row < bitmap.TilesDown(); ++row)
        for (int column = 0; column < bitmap.TilesAcross(); ++column)
            if (const qv::gfx::Texture* texture = bitmap.Tile(row * bitmap.TilesAcross() + column))
            {
                RECT tile = bitmap.TileRect(column, row);
                // A tile that lands wholly outside what may be drawn has no pixel to draw.
                const float left = x + tile.left, top = y + tile.top, right = x + tile.right,
                            bottom = y + tile.bottom;
                const qv::gfx::PointF corners[] = {transform.Apply(left, top), transform.Apply(right, top),
                                                   transform.Apply(left, bottom),
                                                   transform.Apply(right, bottom)};
                float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
                for (const qv::gfx::PointF& c : corners)
                    minX = std::min(minX, c.x), maxX = std::max(maxX, c.x), minY = std::min(minY, c.y),
                    maxY = std::max(maxY, c.y);
                if (maxX < float(visible.left) - 1 || minX > float(visible.right) + 1 ||
                    maxY < float(visible.top) - 1 || minY > float(visible.bottom) + 1)
                    continue;
                bitmap.PrepareTile(row * bitmap.TilesAcross() + column);
                // A null source draws the whole tile, and the transform the caller set on the
                // batch places it.
                m_sprites->Draw(*texture, nullptr, left, top, tint);
            }
}

void CGraphics::DrawBitmapScaled(const CBitmap* bitmap, int x, int y, float scale, uint32_t tint,
                                 const RECT* clip)
{
    // Scaling is rotation by zero.
    DrawBitmapRotated(bitmap, x, y, scale, 0.0f, tint, clip);
}

void CGraphics::DrawBitmapRotated(const CBitmap* bitmap, int x, int y, float scale, float angle,
                                  uint32_t tint, const RECT* clip)
{
    // A non-finite scale or angle draws nothing.
    if (!m_sprites || !bitmap || !std::isfinite(scale) || !std::isfinite(angle))
        return;
    RECT visible = clip ? qv::gfx::Intersect(CurrentClip(), *clip) : CurrentClip();
    if (visible.IsEmpty())
        return;
    // Transformed quads are not cropped here, so the visible area is set on the device as the clip
    // while they are queued.
    ApplyClip(&visible);
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // The rotation turns about the centre of the scaled picture: a 64-wide picture at x 10 with
    // scale 2 turns about x 74.
    float rx = fx + bitmap->GetWidth() * scale / 2, ry = fy + bitmap->GetHeight() * scale / 2;
    m_sprites->SetTransform(qv::gfx::ScaleRotate(fx, fy, scale, rx, ry, angle));
    DrawTiles(*bitmap, fx, fy, tint, visible);
    // The identity transform and the stack's own clip are restored for later draws.
    m_sprites->SetTransform(qv::gfx::Affine2D{});
    ApplyClip(nullptr);
}

CGraphics::Sampling CGraphics::SetSampling(const Sampling& sampling)
{
    if (!m_device)
        return Sampling{};
    // The previous sampling is returned for the caller to restore. An unchanged sampling costs no
    // flush. A change flushes first, so queued sprites keep the sampling they were queued with.
    Sampling before = m_device->GetSampling();
    if (before == sampling)
        return before;
    if (m_sprites)
        m_sprites->Flush();
    m_device->SetSampling(sampling);
    return before;
}

void CGraphics::PushClip(const RECT& clip)
{
    // Each clip is intersected with the one under it, so nested clips only shrink.
    m_clips.push_back(qv::gfx::Intersect(CurrentClip(), clip));
    ApplyClip(nullptr);
}

void CGraphics::PopClip()
{
    // Popping an empty stack is ignored.
    if (m_clips.empty())
        return;
    m_clips.pop_back();
    ApplyClip(nullptr);
}

RECT CGraphics::CurrentClip() const
{
    return m_clips.empty() ? m_bounds : m_clips.back();
}

void CGraphics::ApplyClip(const RECT* extra)
{
    if (!m_device)
        return;
    std::optional<RECT> clip;
    // With no stacked clip and no extra rectangle, the device clip is lifted altogether.
    if (!m_clips.empty() || extra)
    {
        clip = extra ? qv::gfx::Intersect(CurrentClip(), *extra) : CurrentClip();
        // An empty intersection must still clip everything away, not lift the clip.
        if (clip->IsEmpty())
            clip = RECT{0, 0, 0, 0};
    }
    // Queued sprites keep the clip they were queued under.
    m_device->SetClip(clip ? &*clip : nullptr);
}

uint32_t CGraphics::LineColourToDevice(uint32_t colour)
{
    uint32_t alpha = colour >> 24;
    if (alpha == 0)
        alpha = 0xFF;
    // Swaps the first and third bytes and makes an alpha of 0 opaque: 0x00112233 becomes
    // 0xFF332211.
    return (alpha << 24) | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// Cohen–Sutherland clipping: each end gets a code of the sides it lies beyond, and each pass moves
// one outside end onto the edge it crosses. With clip {0, 0, 100, 100}, a line from (-50, 50) to
// (50, 50) has its first end moved to (0, 50).
bool CGraphics::ClipLine(float& x1, float& y1, float& x2, float& y2, const RECT& clip)
{
    const float left = static_cast<float>(clip.left), right = static_cast<float>(clip.right);
    const float top = static_cast<float>(clip.top), bottom = static_cast<float>(clip.bottom);
    auto code = [&](float x, float y)
    {
        int c = 0;
        if (x < left)
            c |= 1;
        else if (x > right)
            c |= 2;
        if (y > bottom)
            c |= 4;
        else if (y < top)
            c |= 8;
        return c;
    };
    int c1 = code(x1, y1), c2 = code(x2, y2);
    // The guard bounds the number of passes; a line still outside after them is rejected.
    for (int guard = 0; guard < 8; ++guard)
    {
        if (!(c1 | c2))
            return true;
        // When both ends lie beyond one side, the line misses the clip.
        if (c1 & c2)
            return false;
        int out = c1 ? c1 : c2;
        float x = 0, y = 0;
        if (out & 8)
            x = x1 + (x2 - x1) * (top - y1) / (y2 - y1), y = top;
        else if (out & 4)
            x = x1 + (x2 - x1) * (bottom - y1) / (y2 - y1), y = bottom;
        else if (out & 2)
            y = y1 + (y2 - y1) * (right - x1) / (x2 - x1), x = right;
        else
            y = y1 + (y2 - y1) * (left - x1) / (x2 - x1), x = left;
        if (out == c1)
            x1 = x, y1 = y, c1 = code(x1, y1);
        else
            x2 = x, y2 = y, c2 = code(x2, y2);
    }
    return !(c1 | c2);
}

void CGraphics::DrawSegments(const float* xy, int points, uint32_t colour, float width, const RECT* clip,
                             bool joined, int runOn)
{
    if (!m_lines || points < 2)
        return;
    // Flushing queued sprites keeps them drawn before these lines, in call order.
    if (m_sprites)
        m_sprites->Flush();
    m_lines->SetWidth(width);
    uint32_t argb = LineColourToDevice(colour);
    // Segments that reach no pixel the device draws now are left out: a zoomed-in map's
    // pointers lie mostly outside its control, and their vertices cost as if they showed.
    // A segment reaches half its width to each side, half its width on past its end, and
    // a pixel of smoothing and of pixel centring beyond that.
    const RECT drawn = m_device ? m_device->EffectiveScissor() : m_bounds;
    // Example: width 3 reaches 5 pixels past a segment's bounds. A width that is not positive or
    // not finite counts as 1.
    const float reach = (width > 0 && std::isfinite(width) ? width : 1.0f) + 2.0f;
    auto reaches = [&](float minX, float minY, float maxX, float maxY)
    {
        return maxX + reach >= static_cast<float>(drawn.left) &&
               minX - reach <= static_cast<float>(drawn.right) &&
               maxY + reach >= static_cast<float>(drawn.top) &&
               minY - reach <= static_cast<float>(drawn.bottom);
    };
    // A joined line without a clip goes to the drawer as one polyline so that its joins are drawn.
    // With a clip, it falls through to separate segments.
    if (joined && !clip)
    {
        // Points that are not numbers draw nothing and bound nothing.
        float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        for (int i = 0; i < points; ++i)
        {
            minX = std::min(minX, xy[2 * i]), maxX = std::max(maxX, xy[2 * i]);
            minY = std::min(minY, xy[2 * i + 1]), maxY = std::max(maxY, xy[2 * i + 1]);
        }
        // A line is drawn whole or not at all: its joins run on into the next segment.
        if (!reaches(minX, minY, maxX, maxY))
            return;
        std::vector<qv::gfx::PointF> line(static_cast<size_t>(points));
        for (int i = 0; i < points; ++i)
            line[i] = qv::gfx::PointF{xy[2 * i], xy[2 * i + 1]};
        m_lines->Draw(line.data(), line.size(), argb);
        return;
    }
    // The segments that show go to the device in one draw: an ellipse is tens of them.
    std::vector<qv::gfx::PointF> ends;
    for (int i = 1; i < points; ++i)
    {
        float x1 = xy[2 * i - 2], y1 = xy[2 * i - 1], x2 = xy[2 * i], y2 = xy[2 * i + 1];
        // Segment i runs on while i is below runOn. The ellipse passes n + 1, so all its segments
        // run on; the arc passes n, so its last segment ends where the arc ends. With width 4, a
        // segment from (0, 0) to (10, 0) runs on to (12, 0).
        if (runOn > i)
        {
            // Where the next segment starts, this one runs on by half its width, so that the
            // outer side of the corner is not left open.
            float dx = x2 - x1, dy = y2 - y1, length = std::sqrt(dx * dx + dy * dy);
            float half = (width > 0 && std::isfinite(width) ? width : 1.0f) * 0.5f;
            if (length > 0)
                x2 += dx / length * half, y2 += dy / length * half;
        }
        // Clipping comes after the run-on, so the lengthened end is clipped too.
        if (clip && !ClipLine(x1, y1, x2, y2, *clip))
            continue;
        if (!reaches(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)))
            continue;
        ends.insert(ends.end(), {{x1, y1}, {x2, y2}});
    }
    // ends holds two points per segment.
    m_lines->DrawSegments(ends.data(), ends.size() / 2, argb);
}

void CGraphics::DrawLine(int x1, int y1, int x2, int y2, uint32_t colour, float width, const RECT* clip)
{
    float xy[4] = {float(x1), float(y1), float(x2), float(y2)};
    // Drawn unjoined, so a clip can be applied.
    DrawSegments(xy, 2, colour, width, clip, false);
}

void CGraphics::DrawRect(int left, int top, int right, int bottom, uint32_t colour, bool filled)
{
    if (filled)
    {
        // A filled rectangle is one horizontal segment along its middle row, as thick as the
        // rectangle is tall: top 10 and bottom 30 draw at y 20 with width 20.
        int middle = (top + bottom) >> 1;
        float xy[4] = {float(left), float(middle), float(right), float(middle)};
        DrawSegments(xy, 2, colour, static_cast<float>(std::abs(bottom - top)), nullptr, true);
        return;
    }
    // The outline runs down the left side, along the bottom, up the right side and back along the
    // top. It lies one pixel inside right and bottom, so it stays within the rectangle.
    float xy[10] = {float(left),       float(top),       float(left), float(bottom - 1), float(right - 1),
                    float(bottom - 1), float(right - 1), float(top),  float(left),       float(top)};
    DrawSegments(xy, 5, colour, 1.0f, nullptr, true);
}

void CGraphics::DrawPolyline(const POINT* points, int count, uint32_t colour, float width, const RECT* clip)
{
    if (!points || count < 2)
        return;
    std::vector<float> xy(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i)
        xy[2 * i] = static_cast<float>(points[i].x), xy[2 * i + 1] = static_cast<float>(points[i].y);
    // Drawn joined, so with no clip the polyline is drawn whole with its joins.
    DrawSegments(xy.data(), count, colour, width, clip, true);
}

void CGraphics::DrawEllipse(int left, int top, int right, int bottom, uint32_t colour, float width,
                            const RECT* clip)
{
    float rx = std::abs(static_cast<float>(left) - static_cast<float>(right)) * 0.5f;
    float ry = std::abs(static_cast<float>(top) - static_cast<float>(bottom)) * 0.5f;
    // The centre is summed in 64 bits so that large coordinates do not overflow.
    int cx = static_cast<int>((static_cast<int64_t>(left) + right) / 2);
    int cy = static_cast<int>((static_cast<int64_t>(top) + bottom) / 2);
    // The segment count grows with the larger radius at one per 3 pixels, kept between 20 and 40:
    // radius 90 gives 30, radius 300 gives 40.
    int n = std::clamp(static_cast<int>(std::max(rx, ry)) / 3, 20, 40);
    std::vector<float> xy;
    xy.reserve(static_cast<size_t>(n + 1) * 2);
    // The points start at the top and go clockwise on screen, x from the sine and y from minus the
    // cosine; the last point comes back to the top.
    xy.push_back(static_cast<float>(cx));
    xy.push_back(cy - ry);
    for (int i = 1; i <= n; ++i)
    {
        float a = i * kTwoPi / n;
        xy.push_back(cx + std::sin(a) * rx);
        xy.push_back(cy - std::cos(a) * ry);
    }
    DrawSegments(xy.data(), n + 1, colour, width, clip, false, n + 1);
}

void CGraphics::DrawArc(int cx, int cy, int radius, float start, float end, uint32_t colour, float width,
                        const RECT* clip)
{
    if (!std::isfinite(start) || !std::isfinite(end))
        return;
    // Angles are in radians, clockwise from the top; an end before the start wraps by one turn.
    if (end < start)
        end += kTwoPi;
    float sweep = end - start;
    // The factors of 100 cancel: the count is the fraction of a turn times the radius divided by 3
    // in whole numbers. Half a turn at radius 60 gives 10.
    double segments = static_cast<double>(sweep) / kTwoPi * 100.0 * (radius / 3) / 100.0;
    int n = segments > kMaxArcSegments ? kMaxArcSegments : std::max(10, static_cast<int>(segments));
    std::vector<float> xy;
    xy.reserve(static_cast<size_t>(n + 1) * 2);
    xy.push_back(cx + std::sin(start) * radius);
    xy.push_back(cy - std::cos(start) * radius);
    for (int i = 1; i <= n; ++i)
    {
        float a = start + i * sweep / n;
        xy.push_back(cx + std::sin(a) * radius);
        xy.push_back(cy - std::cos(a) * radius);
    }
    DrawSegments(xy.data(), n + 1, colour, width, clip, false, n);
}

void CGraphics::PopFont()
{
    // Popping with no saved font keeps the current one.
    if (m_fontStack.empty())
        return;
    m_font = m_fontStack.back();
    m_fontStack.pop_back();
}

void CGraphics::DrawText(int x, int y, const char* text, int length)
{
    // Text goes through the current font; with none, nothing is drawn.
    if (m_font)
        m_font->DrawText(*this, x, y, text, length);
}

void CGraphics::DrawTextColor(int x, int y, const char* text, int length, uint32_t colour)
{
    if (m_font)
        m_font->DrawTextColor(*this, x, y, text, length, colour);
}

void CGraphics::DrawTextClipped(int x, int y, const RECT* clip, const char* text, int length)
{
    if (m_font)
        m_font->DrawTextClipped(*this, x, y, clip, text, length);
}

void CGraphics::DrawTextClippedColor(int x, int y, const RECT* clip, const char* text, int length,
                                     uint32_t colour)
{
    if (m_font)
        m_font->DrawTextClippedColor(*this, x, y, clip, text, length, colour);
}

int CGraphics::MeasureText(const char* text, int length, SIZE* size)
{
    // Without a font, measuring and fitting return 0 and fill nothing.
    return m_font ? m_font->MeasureText(text, length, size) : 0;
}

int CGraphics::FitText(const char* text, int length, int maxWidth, int* count, int* positions, SIZE* size)
{
    return m_font ? m_font->FitText(text, length, maxWidth, count, positions, size) : 0;
}

int CGraphics::GetLineHeight() const
{
    return m_font ? m_font->GetLineHeight() : 0;
}

uint32_t CGraphics::GetFontColor() const
{
    return m_font ? m_font->GetColor() : 0;
}
