// Draws the frames, icons and token pictures of the sample ruleset "Starter" as PNG files; the
// numbers and letters on them are drawn with DejaVu through FreeType.
#include "tools/common/FreeTypeText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace
{
// Straight, not premultiplied, 8-bit channels: Blend mixes r, g and b by the coverage-scaled alpha
// alone, and an a of 0 means fully transparent.
struct SRgba
{
    uint8_t r, g, b, a;
};

// An RGBA picture stored row by row, top row first, every pixel starting as {0, 0, 0, 0}. Set, Get
// and Blend ignore coordinates outside the picture (Get answers transparent there), so shapes may
// be drawn partly off the edge without checks by the callers.
class CCanvas
{
public:
    CCanvas(int width, int height)
        : m_width(width), m_height(height), m_pixels(size_t(width) * height, {0, 0, 0, 0})
    {
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Replaces the pixel outright, alpha included, with no blending, so the last write wins.
    void Set(int x, int y, SRgba colour)
    {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            m_pixels[size_t(y) * m_width + x] = colour;
    }
    SRgba Get(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < m_width && y < m_height ? m_pixels[size_t(y) * m_width + x] : SRgba{0, 0, 0, 0};
    }
    // Calls shade once for every pixel, row by row from the top left, and overwrites each one, so
    // anything drawn before a Fill is lost; most pictures start with it.
    void Fill(const std::function<SRgba(int, int)>& shade)
    {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                Set(x, y, shade(x, y));
    }
    // The colour laid over the pixel with the coverage (0..255) given.
    void Blend(int x, int y, SRgba colour, int coverage)
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height || coverage <= 0)
            return;
        SRgba& p = m_pixels[size_t(y) * m_width + x];
        // The effective opacity is the coverage scaled by the colour's own alpha: coverage 128 of
        // an opaque colour gives a = 128 and keep = 127, while coverage 255 of a colour with alpha
        // 230 gives a = 230.
        const int a = coverage * colour.a / 255, keep = 255 - a;
        auto mix = [&](uint8_t over, uint8_t under) { return uint8_t((over * a + under * keep) / 255); };
        // Colour channels are mixed without weighting by the old alpha, so over a pixel still at
        // {0, 0, 0, 0} they come out as colour × a / 255; the alpha follows the over rule, so a =
        // 128 over alpha 0 gives 128 and over alpha 255 gives 128 + 127 = 255.
        p = SRgba{mix(colour.r, p.r), mix(colour.g, p.g), mix(colour.b, p.b), uint8_t(a + p.a * keep / 255)};
    }
    // Another picture laid over this one with its corner at (x, y).
    void Paste(const CCanvas& over, int x, int y)
    {
        // Each pixel of the other picture is blended with its own alpha as the coverage and full
        // opacity, so its transparent pixels leave this picture untouched and its opaque ones
        // replace what lies below.
        for (int v = 0; v < over.Height(); ++v)
            for (int u = 0; u < over.Width(); ++u)
            {
                SRgba p = over.Get(u, v);
                Blend(x + u, y + v, SRgba{p.r, p.g, p.b, 255}, p.a);
            }
    }
    bool SavePng(const std::string& path) const;

private:
    int m_width, m_height;
    std::vector<SRgba> m_pixels;
};

// Appends one PNG chunk: the data length as a big-endian 32-bit number, the four type letters, the
// data, then the zlib CRC-32 of type and data together; an empty IEND comes to 12 bytes.
void PutChunk(std::string& out, const char* type, const std::string& data)
{
    auto put32 = [&](uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((v >> shift) & 0xFF);
    };
    put32(uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// Encodes the canvas as an 8-bit RGBA PNG with a single IDAT chunk holding the whole zlib stream,
// then writes it to path. It returns false when compression, opening, writing or closing fails,
// and a failed write may leave a partial file behind.
bool CCanvas::SavePng(const std::string& path) const
{
    std::string raw;
    for (int y = 0; y < m_height; ++y)
    {
        // Each scanline starts with filter type 0 (none), so the raw data is height × (1 + 4 ×
        // width) bytes: 32 × 129 = 4128 for a 32-pixel icon.
        raw += char(0);
        for (int x = 0; x < m_width; ++x)
        {
            const SRgba& p = m_pixels[size_t(y) * m_width + x];
            raw += char(p.r), raw += char(p.g), raw += char(p.b), raw += char(p.a);
        }
    }
    // compressBound is the largest output compress2 can make for this input, so one call into this
    // buffer is enough; compress2 then sets packedSize to the real length, which the resize below
    // keeps.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::string header;
    // IHDR opens with the width and the height, each a big-endian 32-bit number.
    for (uint32_t v : {uint32_t(m_width), uint32_t(m_height)})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += char((v >> shift) & 0xFF);
    // The last three zeros choose deflate compression, the standard filter set and no interlacing.
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA
    // The eight-byte PNG signature; it holds no zero byte, so building the string from the literal
    // keeps all eight.
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // The handle is closed even after a short write, and success needs both the full write and a
    // clean close.
    return std::fclose(file) == 0 && ok;
}

// A small deterministic noise so that the paper frames have grain.
int Grain(int x, int y)
{
    // Multiplies the coordinates by two large odd constants, stirs once with a shift and a
    // multiply, and keeps the top four bits: 0..15, shifted to -8..7. The same pixel always gets
    // the same value, so each run draws identical pictures.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return int((h >> 24) & 15) - 8;
}

uint8_t Clamp(int v)
{
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A nine-slice frame: a border of the given width around a paper middle.
CCanvas Frame(int size, int border, SRgba edge, SRgba paper, int alphaMiddle = 255)
{
    CCanvas c(size, size);
    c.Fill(
        [&](int x, int y)
        {
            // d is the pixel's distance to the nearest edge: in a 96-pixel frame, pixel (5, 40)
            // has d = 5, which lies in a 12-pixel border.
            int d = std::min(std::min(x, y), std::min(size - 1 - x, size - 1 - y));
            int g = Grain(x, y);
            if (d < border)
            {
                // The outermost ring (d = 0) and the innermost ring of the border (d = border - 1)
                // are 40 darker, outlining the border on both sides; grain is added on top.
                int shade = d == 0 || d == border - 1 ? -40 : 0;
                return SRgba{Clamp(edge.r + shade + g), Clamp(edge.g + shade + g), Clamp(edge.b + shade + g),
                             255};
            }
            // Only the paper middle takes alphaMiddle; the border is always opaque. The tooltip
            // frame passes 235 for a slightly see-through middle.
            return SRgba{Clamp(paper.r + g), Clamp(paper.g + g), Clamp(paper.b + g), uint8_t(alphaMiddle)};
        });
    return c;
}

// A die icon: a filled convex polygon of n corners with a dark outline.
CCanvas DieIcon(int corners, double turn, SRgba fill, int size = 32)
{
    CCanvas c(size, size);
    std::vector<std::pair<double, double>> p;
    // The corners lie on a circle of radius size / 2 - 2 around the picture's middle, starting at
    // angle turn; as the angle grows with y pointing down they run clockwise on screen, which the
    // sign in the edge test below relies on.
    const double centre = size / 2.0 - 0.5, radius = size / 2.0 - 2;
    for (int i = 0; i < corners; ++i)
    {
        double a = turn + 2 * M_PI * i / corners;
        p.emplace_back(centre + radius * std::cos(a), centre + radius * std::sin(a));
    }
    c.Fill(
        [&](int x, int y)
        {
            double px = x + 0.5, py = y + 0.5, inside = 1e9;
            for (size_t i = 0; i < p.size(); ++i)
            {
                auto [ax, ay] = p[i];
                auto [bx, by] = p[(i + 1) % p.size()];
                double ex = bx - ax, ey = by - ay, len = std::sqrt(ex * ex + ey * ey);
                // inside becomes the smallest signed distance from the pixel centre to any edge
                // line, positive on the inner side of corners that run clockwise on screen. A
                // pixel is outside when any edge has it on the wrong side, which matches the shape
                // only for convex polygons.
                inside = std::min(inside, ((px - ax) * ey - (py - ay) * ex) / len * -1);
            }
            if (inside < 0)
                return SRgba{0, 0, 0, 0};
            // Pixels within 1.5 of an edge form the dark outline.
            if (inside < 1.5)
                return SRgba{30, 24, 20, 255};
            // The light falls from 2 × size on the top row to 2 on the bottom one: a 32-pixel
            // icon's top row is 64 brighter than its fill colour, clamped at 255.
            int light = int((size - y) * 2);
            return SRgba{Clamp(fill.r + light), Clamp(fill.g + light), Clamp(fill.b + light), 255};
        });
    return c;
}

// The font the numbers and letters are drawn with; opened by main.
tooltext::Font g_font;

// A text centred on (cx, cy), its ink about size pixels high, with a one-pixel outline in
// the second colour unless that one is fully transparent.
void Label(CCanvas& c, const std::string& text, double cx, double cy, int size, SRgba ink,
           SRgba outline = {0, 0, 0, 0})
{
    tooltext::TextMask mask = g_font.Render(text, size);
    // The mask's box, not its ink, is centred on (cx, cy) and rounded to whole pixels: a mask 9
    // wide and 12 high at (16, 16) starts at column lround(11.5) = 12 and row 10.
    const int left = int(std::lround(cx - mask.width / 2.0)), top = int(std::lround(cy - mask.height / 2.0));
    auto stamp = [&](int dx, int dy, SRgba colour)
    {
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x)
                c.Blend(left + x + dx, top + y + dy, colour, mask.alpha[size_t(y) * mask.width + x]);
    };
    // The outline is the mask stamped at the eight one-pixel offsets before the ink, so the ink
    // lands on top of it; the default outline colour has alpha 0 and skips this step.
    if (outline.a)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dx || dy)
                    stamp(dx, dy, outline);
    stamp(0, 0, ink);
}

// A filled polygon (corners in pixels) with a dark outline, a band of the border colour
// inside it (when given) and light from above.
CCanvas Polygon(const std::vector<std::pair<double, double>>& p, SRgba fill, int size, SRgba border = {0, 0, 0, 0})
{
    // The same edge test as DieIcon's: the corners must run clockwise on screen (angle growing
    // with y down) and the polygon be convex; corners in the other order leave every pixel
    // transparent.
    CCanvas c(size, size);
    c.Fill(
        [&](int x, int y)
        {
            double px = x + 0.5, py = y + 0.5, inside = 1e9;
            for (size_t i = 0; i < p.size(); ++i)
            {
                auto [ax, ay] = p[i];
                auto [bx, by] = p[(i + 1) % p.size()];
                double ex = bx - ax, ey = by - ay, len = std::sqrt(ex * ex + ey * ey);
                inside = std::min(inside, ((px - ax) * ey - (py - ay) * ex) / len * -1);
            }
            if (inside < 0)
                return SRgba{0, 0, 0, 0};
            if (inside < 1.5)
                return SRgba{30, 24, 20, 255};
            // The border band runs from 1.5 to 3.5 pixels inside the edges, between the outline
            // and the lit fill; without a border colour the fill reaches the outline.
            if (border.a && inside < 3.5)
                return border;
            int light = int((size - y) * 2);
            return SRgba{Clamp(fill.r + light), Clamp(fill.g + light), Clamp(fill.b + light), 255};
        });
    return c;
}

// The corners of a regular polygon around a point (the middle of a 32-pixel picture).
std::vector<std::pair<double, double>> Regular(int corners, double turn, double radius = 14, double cx = 15.5,
                                               double cy = 15.5)
{
    // Corners start at angle turn and go clockwise on screen, the order Polygon needs. With the
    // defaults, Regular(4, M_PI / 4) gives a square whose corners lie about 9.9 pixels (14 × cos
    // 45°) from the middle on each axis.
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < corners; ++i)
    {
        double a = turn + 2 * M_PI * i / corners;
        p.emplace_back(cx + radius * std::cos(a), cy + radius * std::sin(a));
    }
    return p;
}


// An icon of a given size drawn by the painter onto transparency.
CCanvas Drawn(int size, const std::function<void(CCanvas&)>& paint)
{
    CCanvas c(size, size);
    // The canvas starts transparent, so the painter only sets the pixels its shapes cover.
    paint(c);
    return c;
}

// Fills the cells the predicate accepts (coordinates from the picture's middle).
void Shape(CCanvas& c, SRgba colour, const std::function<bool(double, double)>& inside)
{
    // Sets, without blending, every pixel whose centre passes the predicate, with coordinates
    // taken from the picture's middle: on a 28-pixel picture pixel (0, 0) is asked at (-13.5,
    // -13.5). Later calls overwrite earlier ones, so the order of Shape calls decides what lies on
    // top.
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            if (inside(x + 0.5 - c.Width() / 2.0, y + 0.5 - c.Height() / 2.0))
                c.Set(x, y, colour);
}

bool InBox(double dx, double dy, double left, double top, double right, double bottom)
{
    // Half-open: left and top belong to the box, right and bottom do not, so InBox(x, y, -8, -8,
    // 8, 8) takes exactly 16 pixel centres in each direction.
    return dx >= left && dx < right && dy >= top && dy < bottom;
}

bool OnBox(double dx, double dy, double left, double top, double right, double bottom, double width = 1.5)
{
    // A frame of the given width just inside the box: in it but not in the box shrunk by width on
    // each side. For a box from -8 to 8 with width 1.5, pixel centres at half steps give one pixel
    // on the left and top sides and two on the right and bottom.
    return InBox(dx, dy, left, top, right, bottom) && !InBox(dx, dy, left + width, top + width, right - width, bottom - width);
}

// A die of the tray: its shape in its colour with a light face, which keeps the middle for the
// result a roll writes on it, and its number of sides on a badge at the upper right.
CCanvas NumberedDie(const std::vector<std::pair<double, double>>& corners, SRgba colour, const std::string& sides)
{
    const int size = 32;
    // The face is the colour moved 70% of the way to white and then darkened by 20: a red channel
    // of 170 becomes 170 + 85 × 7 / 10 - 20 = 209.
    const SRgba face{Clamp(colour.r + (255 - colour.r) * 7 / 10 - 20), Clamp(colour.g + (255 - colour.g) * 7 / 10 - 20),
                     Clamp(colour.b + (255 - colour.b) * 7 / 10 - 20), 255};
    // The die's own colour becomes the band inside the outline, around the light face.
    CCanvas c = Polygon(corners, face, size, colour);
    // A pill as wide as the number needs, its right end at the picture's edge.
    const int text = sides.size() > 2 ? 8 : 9;
    // The pill is as wide as the rendered count plus 5 pixels, ends at the right edge (31.5) and
    // is 11.5 pixels tall from the top row.
    const double width = g_font.Render(sides, text).width + 5.0, right = 31.5, top = 0, bottom = 11.5;
    // left is at most right - bottom = 20, so the pill is never narrower than it is tall; round is
    // half its height, 5.75.
    const double left = std::min(right - bottom, right - width), round = (bottom - top) / 2;
    Shape(c, SRgba{30, 24, 20, 255}, [&](double x, double y) {
        // Shape gives coordinates from the middle of the 32-pixel picture; adding 16 turns them
        // back into pixel coordinates.
        x += 16, y += 16;
        // A point belongs to the pill when it lies within round of the nearest point on the
        // segment joining the two cap centres, both at height top + round: a stadium shape.
        double cx = std::clamp(x, left + round, right - round);
        return y >= top && y < bottom && std::hypot(x - cx, y - (top + round)) < round;
    });
    Label(c, sides, (left + right) / 2, (top + bottom) / 2, text, {255, 255, 255, 255});
    return c;
}

CCanvas Cross(int size, SRgba colour)
{
    CCanvas c(size, size);
    c.Fill(
        [&](int x, int y)
        {
            // Two diagonals three pixels thick, |x - y| <= 1 and its mirror across the vertical
            // middle, kept three pixels clear of every edge by inset.
            bool on = std::abs(x - y) <= 1 || std::abs(x + y - (size - 1)) <= 1;
            bool inset = x > 2 && y > 2 && x < size - 3 && y < size - 3;
            return on && inset ? colour : SRgba{0, 0, 0, 0};
        });
    return c;
}

// A small arrow pointing right, for the share button.
CCanvas Arrow(int size, SRgba colour)
{
    CCanvas c(size, size);
    c.Fill(
        [&](int x, int y)
        {
            // dy is twice the distance of the row centre from the middle, so for size 16 dy <= 2
            // keeps the shaft to rows 7 and 8.
            int dy = std::abs(2 * y - (size - 1));
            bool shaft = dy <= 2 && x > 2 && x < size - 6;
            // The head spans columns size - 8 to size - 3 and narrows toward the tip: for size 16,
            // column 13 keeps the two middle rows (dy <= 2) and column 8 keeps twelve (dy <= 12).
            bool head = x >= size - 8 && x < size - 2 && dy <= 2 * (size - 2 - x);
            return shaft || head ? colour : SRgba{0, 0, 0, 0};
        });
    return c;
}

CCanvas Marker(int size, SRgba colour)
{
    CCanvas c(size, size);
    // The disc's radius is size / 2 - 1; its outer 3 pixels form a light rim.
    double r = size / 2.0 - 1;
    c.Fill(
        [&](int x, int y)
        {
            double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0, d = std::sqrt(dx * dx + dy * dy);
            if (d > r)
                return SRgba{0, 0, 0, 0};
            if (d > r - 3)
                return SRgba{250, 245, 230, 255};
            // Inside the rim each channel darkens by one per pixel from the centre, so a 48-pixel
            // marker (r = 23) is about 20 darker at the rim's inner edge than in its middle.
            return SRgba{Clamp(colour.r - int(d)), Clamp(colour.g - int(d)), Clamp(colour.b - int(d)), 255};
        });
    return c;
}
// A round picture: outside the radius transparent, a ring of the given width, inside what the
// painter gives for the offset from the centre.
CCanvas Round(int size, double radius, int ringWidth, SRgba ring, const std::function<SRgba(double, double)>& paint)
{
    CCanvas c(size, size);
    c.Fill(
        [&](int x, int y)
        {
            // d is measured at pixel centres from the picture's middle: for size 40 and radius 19,
            // pixel (0, 20) has d of about 19.5 and stays transparent.
            double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0, d = std::sqrt(dx * dx + dy * dy);
            if (d > radius)
                return SRgba{0, 0, 0, 0};
            // The ring is the band of ringWidth just inside radius; the painter sees only pixels
            // inside it, given as offsets from the middle.
            if (d > radius - ringWidth)
                return ring;
            return paint(dx, dy);
        });
    return c;
}

// A radial menu button: a disc with a symbol (the cells the predicate accepts) in ink.
CCanvas MenuIcon(const std::function<bool(double, double)>& symbol)
{
    const int size = 40;
    // A 40-pixel disc of radius 19 with a 2-pixel dark ring. The symbol's cells are set hard, with
    // no antialiasing, and its predicate gets offsets from the middle, about -17 to 17 inside the
    // ring.
    return Round(size, size / 2.0 - 1, 2, SRgba{50, 36, 26, 255},
                 [&](double dx, double dy)
                 {
                     if (symbol(dx, dy))
                         return SRgba{60, 40, 28, 255};
                     // The ground darkens one step per pixel downward: about 17 lighter than its
                     // base at the top of the inside and 17 darker at the bottom.
                     return SRgba{Clamp(226 - int(dy)), Clamp(206 - int(dy)), Clamp(160 - int(dy)), 255};
                 });
}

// A round badge of the given size: a filled disc with an ink ring.
CCanvas Disc(int size, SRgba fill, SRgba ring)
{
    // The radius stops half a pixel short of size / 2, so a 16-pixel disc takes pixel centres up
    // to 7.5 from the middle. The same colour for fill and ring gives a plain disc, as the
    // portrait masks pass.
    return Round(size, size / 2.0 - 0.5, 2, ring, [&](double, double) { return fill; });
}

// A scroll handle: a rounded bar with two arrow heads.
CCanvas ScrollHandle(int width, int height, SRgba fill, SRgba ink)
{
    CCanvas c(width, height);
    c.Fill(
        [&](int x, int y)
        {
            double cx = x + 0.5 - width / 2.0, cy = y + 0.5 - height / 2.0;
            // The arrow heads are triangles that widen toward the middle: the upper one has zero
            // width at the top edge and grows 0.6 per pixel down to 2 above the centre, so for
            // height 40 at cy = -12 it covers |cx| < 4.8; the lower one mirrors it.
            bool arrowUp = cy < -2 && std::abs(cx) < (cy + height / 2.0) * 0.6;
            bool arrowDown = cy > 2 && std::abs(cx) < (height / 2.0 - cy) * 0.6;
            // The outermost pixels on all four sides are ink, framing the handle.
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
                return ink;
            return arrowUp || arrowDown ? ink : fill;
        });
    return c;
}

// A count shown as dots on a ring (the dice tray's "Roll N" entries).
std::function<bool(double, double)> Dots(int count)
{
    // count is captured by value, so the predicate stays valid after Dots returns.
    return [count](double dx, double dy)
    {
        // Up to five dots sit on a ring of radius 7 with dot radius 2.2; more sit on a ring of 11
        // with radius 1.6, where 20 dots of diameter 3.2 take 64 of the ring's 69 pixels.
        const double ring = count <= 5 ? 7.0 : 11.0, dot = count <= 5 ? 2.2 : 1.6;
        for (int i = 0; i < count; ++i)
        {
            // The first dot is at the top (angle -π/2) and the rest follow clockwise on screen at
            // equal steps.
            const double angle = 2 * M_PI * i / count - M_PI / 2;
            const double ex = dx - ring * std::cos(angle), ey = dy - ring * std::sin(angle);
            if (ex * ex + ey * ey < dot * dot)
                return true;
        }
        return false;
    };
}

// A category tab: a rounded-top card in a colour, darker along its edge; the selected form is
// lighter and a little taller.
CCanvas Tab(SRgba fill, bool selected)
{
    // The unselected tab leaves its top four rows transparent, so both forms share the 40 × 26
    // size and the selected one stands four pixels taller.
    const int width = 40, height = 26, top = selected ? 0 : 4;
    CCanvas c(width, height);
    c.Fill(
        [&](int x, int y)
        {
            if (y < top)
                return SRgba{0, 0, 0, 0};
            const int corner = 5, cy = top + corner;
            // The two top corners are rounded with radius 5: a pixel in a corner's 5 × 5 square is
            // cut when its centre lies more than 5 from the point (5, top + 5) or its mirror (35,
            // top + 5).
            if (y < cy && (x < corner || x >= width - corner))
            {
                double dx = x < corner ? corner - x - 0.5 : x - (width - corner) + 0.5, dy = cy - y - 0.5;
                if (dx * dx + dy * dy > corner * corner)
                    return SRgba{0, 0, 0, 0};
            }
            // The darker two-pixel edge runs down both sides and along the top, not along the
            // bottom.
            const bool edge = x < 2 || x >= width - 2 || y < top + 2;
            // The selected form is 40 lighter than fill; the edge colour, 70 darker, is the same
            // in both forms.
            const int light = selected ? 40 : 0;
            if (edge)
                return SRgba{Clamp(fill.r - 70), Clamp(fill.g - 70), Clamp(fill.b - 70), 255};
            return SRgba{Clamp(fill.r + light), Clamp(fill.g + light), Clamp(fill.b + light), 255};
        });
    return c;
}

// A head and shoulders on a coloured ground: the sample portraits players pick from.
CCanvas Face(int size, SRgba ground, SRgba skin, SRgba hair, SRgba cloth)
{
    CCanvas c(size, size);
    // Drawn in a 64-unit design space scaled by s, so the same portrait comes out at 32 or 96
    // pixels; px and py are the pixel centre in those units.
    const double s = size / 64.0;
    c.Fill(
        [&](int x, int y)
        {
            const double px = (x + 0.5) / s, py = (y + 0.5) / s;
            // head below 1 is inside an ellipse centred at (32, 28) with half-width 12 and
            // half-height 14 (144 = 12², 196 = 14²).
            const double head = (px - 32) * (px - 32) / 144.0 + (py - 28) * (py - 28) / 196.0;
            const double eyeL = (px - 27) * (px - 27) + (py - 28) * (py - 28);
            const double eyeR = (px - 37) * (px - 37) + (py - 28) * (py - 28);
            // Half the grain, -4..3 after the integer division, a softer texture than the frames'.
            int g = Grain(x, y) / 2;
            SRgba colour = ground;
            // The shoulders: from y 46 down, 10 units either side of the middle, widening 1.2 per
            // unit; the head is tested after, so it covers them.
            if (py > 46 && std::abs(px - 32) < 10 + (py - 46) * 1.2)
                colour = cloth;
            // Inside the head the tests go in order: eyes (squared distance under 3.2, radius
            // about 1.8), hair above y 22 in the middle and reaching lower toward the sides, a
            // mouth bar, else skin.
            if (head < 1.0)
                colour = eyeL < 3.2 || eyeR < 3.2 ? SRgba{40, 30, 24, 255}
                         : py < 22 + std::abs(px - 32) * 0.25 ? hair
                         : (py > 35 && py < 37 && std::abs(px - 32) < 5) ? SRgba{150, 70, 60, 255}
                                                                          : skin;
            return SRgba{Clamp(colour.r + g), Clamp(colour.g + g), Clamp(colour.b + g), 255};
        });
    return c;
}

// A tab's symbol: the cells the predicate accepts in ink, 16 pixels square.
CCanvas Decal(const std::function<bool(double, double)>& symbol)
{
    const int size = 16;
    // Pixels the symbol accepts get the dark ink; all others stay transparent.
    CCanvas c(size, size);
    c.Fill([&](int x, int y)
           { return symbol(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) ? SRgba{40, 30, 22, 255} : SRgba{0, 0, 0, 0}; });
    return c;
}

// A tied sack, 32 pixels square: a round body, a neck and a knot, in the given cloth.
CCanvas Sack(SRgba cloth, SRgba ink)
{
    const int size = 32;
    CCanvas c(size, size);
    c.Fill(
        [&](int x, int y)
        {
            // The body is an ellipse centred at (16, 19) with half-width 12 and half-height 11,
            // measured by body (below 1 inside).
            const double dx = x + 0.5 - 16, dy = y + 0.5 - 19;
            const double body = dx * dx / 144.0 + dy * dy / 121.0;
            // The neck spans rows 4 to 8, 4 pixels either side of the middle at row 4 and widening
            // 0.6 per row.
            const bool neck = y >= 4 && y < 9 && std::abs(dx) < 4 + (y - 4) * 0.6;
            const bool knot = y >= 8 && y < 10 && std::abs(dx) < 6;
            // The knot, rows 8 and 9, is tested first, so it lies over the neck.
            if (knot)
                return ink;
            if (body < 1.0 || neck)
            {
                // The outer band of the body, from 0.8 to 1 of the ellipse measure, is its ink
                // outline; the neck has none unless it reaches into that band.
                if (body > 0.8 && body < 1.0)
                    return ink;
                // shade grows 2 per row below y 19 and 1 per column right of the middle, darkening
                // the cloth toward the lower right and lightening it above and to the left.
                const int shade = int(dy * 2 + dx);
                return SRgba{Clamp(cloth.r - shade), Clamp(cloth.g - shade), Clamp(cloth.b - shade), 255};
            }
            return SRgba{0, 0, 0, 0};
        });
    return c;
}

// The sample map: a mill by a river, meadow, a road of flagstones and a few trees, seen from
// above; 768 x 576, so that a grid of 48 pixels fits it exactly.
CCanvas MillMap()
{
    // 768 = 16 × 48 and 576 = 12 × 48.
    const int width = 768, height = 576;
    CCanvas c(width, height);
    // The river's middle sways up to 40 pixels either side of x = 520 as y grows, one full wave
    // every 2π × 90, about 565 rows.
    auto riverX = [](double y) { return 520 + 40 * std::sin(y / 90.0); };
    // Each tree is {x, y, radius} in pixels.
    const double trees[][3] = {{90, 80, 34}, {170, 130, 26}, {70, 420, 40}, {640, 470, 30}, {700, 90, 36}, {250, 500, 24}};
    c.Fill(
        [&](int x, int y)
        {
            const int grain = Grain(x, y) % 9;
            // The river, with a darker bank.
            const double fromRiver = std::abs(x - riverX(y));
            // Water lies within 34 pixels of the river's middle; its blue falls one per pixel from
            // the middle, 170 down to 137.
            if (fromRiver < 34)
                return SRgba{Clamp(60 + grain), Clamp(110 + grain), Clamp(170 - int(fromRiver)), 255};
            if (fromRiver < 40)
                return SRgba{120, 100, 70, 255};
            // The mill: a stone floor with thick walls, by the river.
            if (x >= 300 && x < 444 && y >= 192 && y < 336)
            {
                // Walls are 12 pixels thick on every side of the 144-pixel square, leaving a
                // 120-pixel floor, five 24-pixel flags across.
                const bool wall = x < 312 || x >= 432 || y < 204 || y >= 324;
                // The door is a 24-pixel gap in the bottom wall, x 360 to 384, centred on the road
                // below it.
                const bool door = y >= 324 && x >= 360 && x < 384;
                if (wall && !door)
                    return SRgba{Clamp(96 + grain), Clamp(90 + grain), Clamp(84 + grain), 255};
                // Seams every 24 pixels, counted from the floor's top-left corner at (312, 204).
                const bool seam = (x - 312) % 24 == 0 || (y - 204) % 24 == 0;
                return seam ? SRgba{150, 130, 104, 255} : SRgba{Clamp(196 + grain), Clamp(176 + grain), Clamp(140 + grain), 255};
            }
            // The road of flagstones from the mill's door to the bottom edge.
            if (x >= 348 && x < 396 && y >= 336)
                return ((x - 348) % 16 == 0 || (y - 336) % 16 == 0) ? SRgba{110, 96, 80, 255}
                                                                    : SRgba{Clamp(170 + grain), Clamp(160 + grain), Clamp(140 + grain), 255};
            // Trees are tested in list order, so where two overlap the earlier one wins; each is
            // darkest at its middle and lightens toward its rim.
            for (const auto& tree : trees)
            {
                const double d = std::hypot(x - tree[0], y - tree[1]);
                if (d < tree[2])
                    return SRgba{Clamp(40 + int(d)), Clamp(90 + int(d) + grain), Clamp(40 + grain), 255};
            }
            // The meadow fills whatever is left.
            return SRgba{Clamp(110 + grain), Clamp(150 + grain), Clamp(80 + grain), 255};
        });
    return c;
}

bool SquareOutline(double dx, double dy, double half)
{
    // m is the larger of the two offsets, so its level lines are squares: the outline takes m from
    // half - 2 to half, a ring 2 wide; SquareOutline(dx, dy, 9) draws a square 18 across.
    double m = std::max(std::abs(dx), std::abs(dy));
    return m <= half && m >= half - 2;
}

// Colours shared by the desk, indicator and vote pictures; main's ink has the same value as kInk.
const SRgba kInk{70, 52, 38, 255};
const SRgba kDarkInk{40, 30, 22, 255};
const SRgba kPaper{244, 236, 214, 255};

// A sheet of paper with writing lines, for the desk's buttons.
void Page(CCanvas& c, double left, double top, double right, double bottom)
{
    // The paper first, then a one-pixel dark border over its edge.
    Shape(c, kPaper, [&](double x, double y) { return InBox(x, y, left, top, right, bottom); });
    Shape(c, kDarkInk, [&](double x, double y) { return OnBox(x, y, left, top, right, bottom, 1); });
}

void Lines(CCanvas& c, double left, double top, double right, double bottom, double step)
{
    // A line one pixel thick every step pixels: for Lines(c, -7, 2, 7, 12, 3), row centres 2.5 and
    // 3.5 give 100.5 and 101.5, whose remainders 1.5 and 2.5 fail, and 4.5 gives 0.5, so lines
    // fall at y 4.5, 7.5 and 10.5.
    Shape(c, kInk, [&](double x, double y)
          { return InBox(x, y, left, top, right, bottom) && std::fmod(y - top + 100, step) < 1; });
}

void Head(CCanvas& c, double x, double y, double r, SRgba colour)
{
    // A bust: a disc of radius r, then shoulders from 1.1 r to 2.6 r below its centre, 1.6 r
    // either side at the bottom and narrowing 0.3 per pixel upward.
    Shape(c, colour, [&](double dx, double dy) { return std::hypot(dx - x, dy - y) < r; });
    Shape(c, colour, [&](double dx, double dy)
          { return dy > y + r * 1.1 && dy < y + r * 2.6 && std::abs(dx - x) < r * 1.6 - (y + r * 2.6 - dy) * 0.3; });
}

// The desk's buttons, each showing what it opens.
CCanvas DeskCharacterSheet()
{
    return Drawn(28, [](CCanvas& c) {
        // The page, a portrait at its top left, lines of text below and short lines beside the
        // portrait.
        Page(c, -10, -13, 10, 13);
        Head(c, -4, -8, 3, SRgba{110, 80, 54, 255});
        Lines(c, -7, 2, 7, 12, 3);
        Lines(c, 1, -9, 7, -2, 3);
    });
}

CCanvas DeskNotes()
{
    return Drawn(28, [](CCanvas& c) {
        // A yellow note with a darker border and lines, pinned by a red dot near its top edge.
        Shape(c, SRgba{250, 226, 120, 255}, [](double x, double y) { return InBox(x, y, -11, -10, 11, 12); });
        Shape(c, SRgba{150, 120, 40, 255}, [](double x, double y) { return OnBox(x, y, -11, -10, 11, 12, 1); });
        Lines(c, -8, -2, 8, 10, 3);
        Shape(c, SRgba{200, 40, 30, 255}, [](double x, double y) { return std::hypot(x, y + 9) < 3.2; });
    });
}

CCanvas DeskCharacterList()
{
    return Drawn(28, [](CCanvas& c) {
        Page(c, -12, -12, 12, 12);
        // Three entries at y -7, 0 and 7, each a small portrait dot at x -7 and a bar of ink
        // beside it.
        for (int row = 0; row < 3; ++row)
        {
            const double y = -7 + row * 7;
            Shape(c, SRgba{110, 80, 54, 255}, [&](double dx, double dy) { return std::hypot(dx + 7, dy - y) < 2.4; });
            Shape(c, kInk, [&](double dx, double dy) { return InBox(dx, dy, -3, y - 0.5, 9, y + 1); });
        }
    });
}

CCanvas DeskNotebook()
{
    return Drawn(28, [](CCanvas& c) {
        const SRgba tabs[] = {{190, 90, 70, 255}, {90, 160, 90, 255}, {80, 120, 190, 255}};
        // The tabs are drawn first; the paper, ending at x = 9, then covers their left ends,
        // leaving four pixels of each showing on the right.
        for (int i = 0; i < 3; ++i)
            Shape(c, tabs[i], [&](double x, double y) { return InBox(x, y, 7, -10 + i * 7, 13, -5 + i * 7); });
        Shape(c, kPaper, [](double x, double y) { return InBox(x, y, -9, -12, 9, 12); });
        // The cover frames the paper on the left, top and bottom, then the spine darkens its left
        // four pixels.
        Shape(c, SRgba{120, 70, 40, 255}, [](double x, double y) { return InBox(x, y, -12, -13, 8, 13) && !InBox(x, y, -9, -12, 8, 12); });
        Shape(c, SRgba{90, 50, 28, 255}, [](double x, double y) { return InBox(x, y, -12, -13, -8, 13); });
        Lines(c, -5, -7, 6, 9, 4);
    });
}

CCanvas DeskIdentities()
{
    return Drawn(28, [](CCanvas& c) {
        // A round ground behind the figure, then the speaker's bust over it.
        Shape(c, SRgba{200, 184, 150, 255}, [](double x, double y) { return std::hypot(x + 2, y + 1) < 12; });
        Head(c, -2, -5, 4.5, SRgba{110, 80, 54, 255});
        // A speech bubble: the one the player speaks as.
        Shape(c, kPaper, [](double x, double y) { return std::hypot((x - 7) / 6.0, (y + 8) / 4.5) < 1; });
        // The bubble's outline is the band from 1 to 1.25 of the ellipse measure, just outside the
        // paper; three dots follow inside it.
        Shape(c, kDarkInk, [](double x, double y)
              { double d = std::hypot((x - 7) / 6.0, (y + 8) / 4.5); return d >= 1 && d < 1.25; });
        for (double dot : {4.5, 7.0, 9.5})
            Shape(c, kDarkInk, [dot](double x, double y) { return std::hypot(x - dot, y + 8) < 0.9; });
    });
}

CCanvas DeskStory()
{
    return Drawn(28, [](CCanvas& c) {
        Shape(c, SRgba{240, 222, 180, 255}, [](double x, double y) { return InBox(x, y, -9, -10, 9, 10); });
        // Writing lines on the scroll's sheet; the rolled ends drawn next cover its top and bottom
        // rows.
        Lines(c, -6, -6, 6, 8, 3);
        // The rolled ends of the scroll.
        for (double end : {-10.0, 10.0})
            Shape(c, SRgba{170, 130, 80, 255},
                  [&](double x, double y) { return std::abs(x) < 12 && std::abs(y - end) < 2.6; });
        // Each roll is outlined by two dark lines, 2.6 above and below its end's centre line and
        // 1.4 thick.
        for (double end : {-10.0, 10.0})
            Shape(c, kDarkInk, [&](double x, double y)
                  { return std::abs(x) < 12 && std::abs(std::abs(y - end) - 2.6) < 0.7; });
    });
}

// A bound adventure: the modules window.
CCanvas DeskModules()
{
    return Drawn(28, [](CCanvas& c) {
        // The pages' edge, then the cover over it, its spine and a title plate.
        Shape(c, kPaper, [](double x, double y) { return InBox(x, y, -8, -11, 11, 12); });
        // Dark lines one pixel wide along the pages' top, right and bottom sides mark their edge.
        Shape(c, kDarkInk, [](double x, double y) { return InBox(x, y, -8, -11, 11, 12) && !InBox(x, y, -8, -10, 10, 11); });
        // The cover, drawn after, leaves the pages showing only to its right (x 8 to 11) and below
        // it (y 10 to 12).
        Shape(c, SRgba{120, 40, 36, 255}, [](double x, double y) { return InBox(x, y, -11, -13, 8, 10); });
        Shape(c, SRgba{80, 24, 22, 255}, [](double x, double y) { return InBox(x, y, -11, -13, -7, 10); });
        // A gold title plate on the cover and a gold band across the spine.
        Shape(c, SRgba{220, 180, 90, 255}, [](double x, double y) { return InBox(x, y, -3, -8, 5, -3); });
        Shape(c, SRgba{220, 180, 90, 255}, [](double x, double y) { return InBox(x, y, -11, 3, -7, 5); });
    });
}

// The markers the game master puts into the chat: a prompt to act, a call to stop, and the
// flag of an imported separator.
CCanvas IndicatorPrompt()
{
    CCanvas c = Drawn(24, [](CCanvas& c) {
        // An amber disc of radius 11 with a dark ring from 10 to 11.5 over its edge, then an
        // exclamation mark centred on the 24-pixel picture.
        Shape(c, SRgba{200, 150, 40, 255}, [](double x, double y) { return std::hypot(x, y) < 11; });
        Shape(c, kDarkInk, [](double x, double y) { double d = std::hypot(x, y); return d >= 10 && d < 11.5; });
    });
    Label(c, "!", 12, 12, 16, kDarkInk);
    return c;
}

CCanvas IndicatorStop()
{
    std::vector<std::pair<double, double>> octagon;
    // Regular's default centre, 15.5, is the middle of a 32-pixel picture; moving each corner by
    // -4 puts it at 11.5, the middle of 24. A turn of π/8 gives flat sides at top and bottom.
    for (auto [x, y] : Regular(8, M_PI / 8, 12))
        octagon.emplace_back(x - 4, y - 4);
    CCanvas c = Polygon(octagon, SRgba{190, 40, 30, 255}, 24);
    // A white bar 4 high and 14 wide across the middle.
    Shape(c, SRgba{255, 255, 255, 255}, [](double x, double y) { return std::abs(y) < 2 && std::abs(x) < 7; });
    return c;
}

CCanvas IndicatorFlag()
{
    return Drawn(24, [](CCanvas& c) {
        // The pole, two pixels wide on the left.
        Shape(c, kDarkInk, [](double x, double y) { return x > -8 && x < -6 && y > -10 && y < 11; });
        // The flag's free edge comes to a point at y = -4.5 (x up to 9.1) and recedes 0.6 per
        // pixel above and below it.
        Shape(c, SRgba{60, 130, 70, 255}, [](double x, double y)
              { return x >= -6 && x < 9 && y > -10 && y < 1 && x - 9 < -std::abs(y + 4.5) * 0.6 + 0.1; });
    });
}

// The voting boxes of a poll in the chat: empty until the user voted, then ticked.
CCanvas VoteBox(bool ticked)
{
    return Drawn(20, [ticked](CCanvas& c) {
        Shape(c, kPaper, [](double x, double y) { return InBox(x, y, -8, -8, 8, 8); });
        Shape(c, kDarkInk, [](double x, double y) { return OnBox(x, y, -8, -8, 8, 8, 1.5); });
        // The tick: a short stroke down to the right along y = x + 2 from x -6 to -1, then a long
        // one up to the right, rising 1.4 per pixel of x.
        if (ticked)
            Shape(c, SRgba{40, 130, 50, 255}, [](double x, double y)
                  { return (std::abs(y - (x + 2)) < 1.8 && x > -6 && x < -1) || (std::abs(y + (x - 1) * 1.4 - 2) < 2 && x >= -1.5 && x < 7); });
    });
}

// The custom die "hit" in the tray's menu: a six-sided die marked with what counts.
CCanvas HitDie()
{
    // An empty menu disc to paste the die on; the predicate accepts nothing.
    CCanvas c = MenuIcon([](double, double) { return false; });
    // A square die about the default centre 15.5 of a 32-pixel canvas, pasted 4 pixels in so its
    // middle lands at 19.5, the middle of the 40-pixel disc.
    CCanvas die = Polygon(Regular(4, M_PI / 4, 15), SRgba{240, 200, 190, 255}, 32, SRgba{190, 40, 40, 255});
    Label(die, "5+", 16, 16, 11, SRgba{150, 20, 20, 255});
    c.Paste(die, 4, 4);
    return c;
}

// The map's pictures: the image control's, token and pointer menus, its indicators and the
// shortcut pin, and the sample tokens of the data folder. Symbols are sampled 4 x 4 per pixel,
// so that their slants and rings stay smooth at 40 pixels.
using Part = std::function<bool(double, double)>;

double ToSegment(double x, double y, double ax, double ay, double bx, double by)
{
    // t is the projection of the point onto the segment as a fraction of its length, clamped to
    // 0..1, so points beyond an end measure to that end; a zero-length segment measures to a.
    const double ex = bx - ax, ey = by - ay, length2 = ex * ex + ey * ey;
    const double t = length2 > 0 ? std::clamp(((x - ax) * ex + (y - ay) * ey) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(x - ax - t * ex, y - ay - t * ey);
}

Part Line(double ax, double ay, double bx, double by, double width = 3)
{
    // Within width / 2 of the segment: a bar width thick with round ends.
    return [=](double x, double y) { return ToSegment(x, y, ax, ay, bx, by) < width / 2; };
}

Part RingAt(double cx, double cy, double radius, double width = 2.5)
{
    // Within width / 2 of the circle of radius, on both sides.
    return [=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - radius) < width / 2; };
}

Part DiscAt(double cx, double cy, double radius)
{
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) < radius; };
}

Part Outline(double left, double top, double right, double bottom, double width = 2.5)
{
    return [=](double x, double y) { return OnBox(x, y, left, top, right, bottom, width); };
}

Part Any(std::vector<Part> parts)
{
    // The parts are moved into the closure, so the predicate can be kept after Any returns; a
    // point is in when any part accepts it, and an empty list accepts nothing.
    return [parts = std::move(parts)](double x, double y)
    { return std::any_of(parts.begin(), parts.end(), [&](const Part& part) { return part(x, y); }); };
}

// An arrow from a to b with its head at b.
Part ArrowPart(double ax, double ay, double bx, double by, double width = 3, double head = 7)
{
    // u is the unit direction from a to b, so a and b must differ. The shaft ends 0.6 × head
    // behind b, where the head is already 0.39 × head wide on each side, 2.73 against the shaft's
    // 1.5 for the defaults, so the shaft's round end stays inside the head.
    const double length = std::hypot(bx - ax, by - ay), ux = (bx - ax) / length, uy = (by - ay) / length;
    Part shaft = Line(ax, ay, bx - ux * head * 0.6, by - uy * head * 0.6, width);
    return [=](double x, double y)
    {
        // back is how far a point lies behind b along the arrow and side its distance from the
        // axis; the head is the triangle with back under head and side under 0.65 × back, tip at b
        // and 9.1 wide at its base for head 7.
        const double back = (bx - x) * ux + (by - y) * uy, side = std::abs((x - bx) * uy - (y - by) * ux);
        return shaft(x, y) || (back >= 0 && back < head && side < back * 0.65);
    };
}

// A padlock whose body's middle top is at (cx, cy); an open one has its shackle lifted.
Part Padlock(double cx, double cy, bool open, double scale = 1)
{
    // The body is a box 2w wide and h tall hanging down from (cx, cy); the shackle is an arc of
    // radius r whose centre is 1.5 × scale above cy, raised by lift when open.
    const double w = 5.5 * scale, h = 8 * scale, r = 3.6 * scale, lift = open ? 3.5 * scale : 0;
    return [=](double x, double y)
    {
        if (InBox(x, y, cx - w, cy, cx + w, cy + h))
            return !(std::hypot(x - cx, y - cy - h * 0.45) < 1.4 * scale);
        const double top = cy - 1.5 * scale - lift;
        const bool arc = y < top && std::abs(std::hypot(x - cx, y - top) - r) < 1.2 * scale;
        // The legs fill the gap from the arc's centre down to the body; the open lock keeps only
        // the left one.
        const bool legs = y >= top && y < cy && std::abs(std::abs(x - cx) - r) < 1.2 * scale && (!open || x < cx);
        return arc || legs;
    };
}

// A mask with two eye holes, as wide as 2 x half.
Part MaskShape(double cx, double cy, double half)
{
    return [=](double x, double y)
    {
        // u and v scale the point so the mask's outline is the unit circle: the mask is 2 × half
        // wide and 1.4 × half high.
        const double u = (x - cx) / half, v = (y - cy) / (half * 0.7);
        // Outside that ellipse, or in a notch at the bottom middle (v over 0.55, |u| under 0.18),
        // is not mask.
        if (u * u + v * v >= 1 || (v > 0.55 && std::abs(u) < 0.18))
            return false;
        // Two eye holes, ellipses 0.24 wide and 0.2 high in these units, at u = ±0.4 and a little
        // above the middle.
        auto hole = [&](double hx) { return std::pow((u - hx) / 0.24, 2) + std::pow((v + 0.1) / 0.2, 2) < 1; };
        return !hole(-0.4) && !hole(0.4);
    };
}

// An eye: its almond outline and the pupil.
Part Eye(double cx, double cy, double half)
{
    return [=](double x, double y)
    {
        // The lids are two parabolas lid = 0.55 × half × (1 - u²) above and below the centre,
        // meeting at u = ±1; the outline is 2.6 thick around them and the pupil has radius 0.3 ×
        // half.
        const double u = (x - cx) / half, lid = 0.55 * half * (1 - u * u), dy = std::abs(y - cy);
        const bool outline = std::abs(u) <= 1 && std::abs(dy - lid) < 1.3;
        return outline || std::hypot(x - cx, y - cy) < half * 0.3;
    };
}

// A map pin: a round head with a hole and a point below.
Part Pin(double cx, double cy, double scale = 1)
{
    return [=](double x, double y)
    {
        // The head is centred 4 × scale above (cx, cy); within 5.5 × scale of that centre only the
        // ring beyond 2 × scale is drawn, leaving a hole.
        const double head = std::hypot(x - cx, y - cy + 4 * scale);
        if (head < 5.5 * scale)
            return head > 2 * scale;
        // The point is a triangle from cy - 2 × scale down to its tip at cy + 9 × scale, narrowing
        // 0.38 per unit.
        return y >= cy - 2 * scale && y < cy + 9 * scale && std::abs(x - cx) < (cy + 9 * scale - y) * 0.38;
    };
}

// A token seen from above: a rim and a dot.
Part TokenPart(double cx, double cy, double radius)
{
    // A rim 2.4 thick at radius and a centre dot of 0.4 × radius.
    return Any({RingAt(cx, cy, radius, 2.4), DiscAt(cx, cy, radius * 0.4)});
}

Part Magnifier(double cx, double cy, double scale = 1)
{
    // A ring of radius 5.5 × scale and a handle from 4 to 9 × scale down and right of its centre;
    // the widths do not scale.
    return Any({RingAt(cx, cy, 5.5 * scale, 2.4), Line(cx + 4 * scale, cy + 4 * scale, cx + 9 * scale, cy + 9 * scale, 3.2)});
}

// A line drawn by hand, waving along y.
Part Scribble(double left, double right, double y0, double amplitude = 2.2)
{
    // A band 2.6 thick around a sine wave whose period is 2π × 2.2, about 13.8, between left and
    // right.
    return [=](double x, double y) { return x >= left && x <= right && std::abs(y - y0 - amplitude * std::sin(x / 2.2)) < 1.3; };
}

Part Mirrored(Part part)
{
    // Mirrors the part left to right; rotateccw.png is the clockwise symbol mirrored.
    return [part = std::move(part)](double x, double y) { return part(-x, y); };
}

const SRgba kAccent{196, 40, 30, 255};
const Part kNoAccent = [](double, double) { return false; };
// kSlash runs corner to corner from top left to bottom right across the symbol area; kSmallCross
// sits in the lower right quarter, so it overlaps only the corner of a symbol drawn left of and
// above it.
const Part kSlash = Line(-12, -12, 12, 12, 3.5);
const Part kSmallCross = Any({Line(3, 3, 12, 12, 3.2), Line(3, 12, 12, 3, 3.2)});

// A radial menu button of the map: the paper disc of the other menu icons, the symbol in ink and
// a mark (a slash for "off", a cross for "delete") in red over it.
CCanvas MapMenuIcon(const Part& symbol, const Part& accent = kNoAccent)
{
    // Starts from the blank menu disc; the symbol and mark are then blended in with 4 × 4
    // supersampling.
    CCanvas c = MenuIcon([](double, double) { return false; });
    const double middle = c.Width() / 2.0;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
        {
            // Pixels farther than middle - 3 = 17 from the middle are skipped, so the 2-pixel ring
            // stays untouched.
            if (std::hypot(x + 0.5 - middle, y + 0.5 - middle) > middle - 3)
                continue;
            int ink = 0, mark = 0;
            for (int v = 0; v < 4; ++v)
                for (int u = 0; u < 4; ++u)
                {
                    const double px = x + (u + 0.5) / 4 - middle, py = y + (v + 0.5) / 4 - middle;
                    mark += accent(px, py);
                    // Where the mark covers a sample, that sample is not counted as ink, so the
                    // red mark shows on its own rather than mixed over the symbol.
                    ink += !accent(px, py) && symbol(px, py);
                }
            // Coverage is the share of the 16 samples scaled to 0..255: 8 samples give 127; the
            // ink is blended first and the red mark over it.
            c.Blend(x, y, SRgba{60, 40, 28, 255}, ink * 255 / 16);
            c.Blend(x, y, kAccent, mark * 255 / 16);
        }
    return c;
}

// An indicator along the map's top edge: a dark rounded square with a light symbol (drawn at
// the 40-pixel scale of the menu symbols and shrunk to the badge).
CCanvas MapIndicator(int size, const Part& symbol)
{
    CCanvas c(size, size);
    // scale maps the badge's pixels into the 40-pixel symbol units: for size 20 one pixel is 1.7
    // units, so symbols drawn within about ±17 fill the badge. The corner radius is size / 5, 4
    // for 20.
    const double scale = 34.0 / size, corner = size / 5.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Clamping the pixel centre into the inner square and measuring from there rounds the
            // corners: only pixels near a corner get a distance above zero.
            const double cx = std::clamp(x + 0.5, corner, size - corner), cy = std::clamp(y + 0.5, corner, size - corner);
            const double out = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (out > corner)
                continue;
            // The background is set, not blended, and is slightly see-through: alpha 230 for the
            // outer 1.2 pixels, 215 inside.
            c.Set(x, y, out > corner - 1.2 ? SRgba{30, 22, 16, 230} : SRgba{70, 52, 38, 215});
            int ink = 0;
            for (int v = 0; v < 4; ++v)
                for (int u = 0; u < 4; ++u)
                    ink += symbol((x + (u + 0.5) / 4 - size / 2.0) * scale, (y + (v + 0.5) / 4 - size / 2.0) * scale);
            c.Blend(x, y, SRgba{250, 238, 200, 255}, ink * 255 / 16);
        }
    return c;
}

// The icon of a shortcut on the map: a red pin 16 x 24 whose point is at the bottom middle.
CCanvas ShortcutPin()
{
    // 16 × 24 with 4 × 4 samples per pixel; px is measured from the middle column and py from the
    // top.
    CCanvas c(16, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 16; ++x)
        {
            int body = 0, edge = 0, hole = 0;
            for (int v = 0; v < 4; ++v)
                for (int u = 0; u < 4; ++u)
                {
                    const double px = x + (u + 0.5) / 4 - 8, py = y + (v + 0.5) / 4;
                    const double head = std::hypot(px, py - 7.5);
                    // The head is a disc of radius 7 centred at (0, 7.5); the point runs from row
                    // 9 to its tip at row 24, narrowing 0.33 per unit.
                    const bool point = py >= 9 && py < 24 && std::abs(px) < (24 - py) * 0.33;
                    const bool inside = head < 7 || point;
                    // inner is the same shape shrunk, a head radius of 5.6 and a point ending at
                    // 21; the band between inside and inner is the dark edge.
                    const bool inner = head < 5.6 || (py >= 9 && py < 21 && std::abs(px) < (21 - py) * 0.22);
                    // Each sample falls in at most one of hole, body and edge, so the three
                    // coverages add to at most 16 samples; they are blended edge first, then body,
                    // then hole.
                    hole += head < 2.2;
                    body += inner && head >= 2.2;
                    edge += inside && !inner;
                }
            c.Blend(x, y, SRgba{40, 20, 16, 255}, edge * 255 / 16);
            c.Blend(x, y, SRgba{200, 50, 40, 255}, body * 255 / 16);
            c.Blend(x, y, SRgba{250, 240, 220, 255}, hole * 255 / 16);
        }
    return c;
}

// A sample token: a marker in a colour with a letter on it.
CCanvas LetteredToken(int size, SRgba colour, const std::string& letter)
{
    CCanvas c = Marker(size, colour);
    // The letter is half the marker's size, light on a dark one-pixel outline, centred on the
    // marker.
    Label(c, letter, size / 2.0, size / 2.0, size / 2, SRgba{250, 245, 230, 255}, SRgba{30, 22, 16, 255});
    return c;
}

std::vector<std::pair<std::string, CCanvas>> MapIcons()
{
    // A wavy line across the bottom of the symbol, shared by the two drawing-lock icons.
    const Part scribble = Scribble(-11, 11, 9);
    const Part grid = [](double x, double y)
    {
        const bool inside = std::abs(x) < 11 && std::abs(y) < 11;
        auto onLine = [](double v) { return std::abs(std::abs(v) - 3.5) < 0.9 || std::abs(std::abs(v) - 10.5) < 0.9; };
        return inside && (onLine(x) || onLine(y));
    };
    const Part rotateCw = [](double dx, double dy)
    {
        // A ring from 6.5 to 9.5 with its upper right quarter left open, and an arrowhead wedge
        // placed in that opening.
        const double d = std::hypot(dx, dy);
        return (d > 6.5 && d < 9.5 && !(dx > 0 && dy < 0)) || (dx > -1 && dx < 9 && dy > -12 && dy < -2 && dx + dy > -7 && dx - dy < 12);
    };
    const Part arrowUp = ArrowPart(-10, 10, 10, -10);
    // The cone: two sides from the apex at (0, 11) and an arc of radius 16 around the apex joining
    // them.
    const Part cone = Any({Line(0, 11, -11.3, -0.3, 2.6), Line(0, 11, 11.3, -0.3, 2.6),
                           [](double x, double y) { return std::abs(std::hypot(x, y - 11) - 16) < 1.3 && std::abs(x) <= 11 - y + 1; }});
    const Part curve = [](double x, double y)
    {
        // An arc of radius 17 around (8, 10), kept to its upper left; its top end at (8, -7) meets
        // the head, whose tip at (14, -7) points right.
        const bool arc = x <= 8 && y <= 10 && std::abs(std::hypot(x - 8, y - 10) - 17) < 1.5;
        const double back = 14 - x, side = std::abs(y + 7);
        return arc || (back >= 0 && back < 7 && side < back * 0.7);
    };
    // The names are file names within graphics/icons; main moves each picture into its own list.
    return {
        // The image control's menu.
        {"send.png", MapMenuIcon(Any({Outline(-12, -10, 4, 4, 2.2),
                                      [](double x, double y) { return y < 3 && y > -3 + std::abs(x + 4) * 0.8 && x > -11 && x < 3; },
                                      ArrowPart(0, 1, 12, 12)}))},
        {"layers.png", MapMenuIcon([](double x, double y)
                                   {
                                       // diamond(k) is the diamond measure around (0, k), 11 wide
                                       // and 5.5 high each side; the top diamond is filled and the
                                       // two below keep only their outline below y 0 and y 5.
                                       auto diamond = [&](double k) { return std::abs(x) / 11 + std::abs(y - k) / 5.5; };
                                       return diamond(-5) < 1 || (y > 0 && std::abs(diamond(0) - 1) < 0.16 && std::abs(x) < 11) ||
                                              (y > 5 && std::abs(diamond(5) - 1) < 0.16 && std::abs(x) < 11);
                                   })},
        {"goto.png", MapMenuIcon(Any({Outline(-13, -10, 13, 10, 2.2), [](double x, double y) { return InBox(x, y, -3, -5, 7, 2); }}))},
        {"mask.png", MapMenuIcon(MaskShape(0, 0, 12))},
        {"maskedit.png", MapMenuIcon(Any({MaskShape(-3, -4, 9), Line(1, 12, 12, 1, 3.2)}))},
        {"maskeditoff.png", MapMenuIcon(Any({MaskShape(-3, -4, 9), Line(1, 12, 12, 1, 3.2)}), kSlash)},
        {"deletemask.png", MapMenuIcon(MaskShape(-3, -3, 10), kSmallCross)},
        {"grid.png", MapMenuIcon(grid)},
        {"gridoff.png", MapMenuIcon(grid, kSlash)},
        {"shortcutson.png", MapMenuIcon(Pin(0, 0, 1.4))},
        {"shortcutsoff.png", MapMenuIcon(Pin(0, 0, 1.4), kSlash)},
        {"lockdrawing.png", MapMenuIcon(Any({Padlock(0, -4, false), scribble}))},
        {"unlockdrawing.png", MapMenuIcon(Any({Padlock(0, -4, true), scribble}))},
        {"eraselayer.png", MapMenuIcon(Any({Outline(-10, -12, 8, 12, 1.8), Scribble(-7, 5, -5, 1.6), Scribble(-7, 5, 1, 1.6)}), kSmallCross)},
        {"erasestroke.png", MapMenuIcon([](double x, double y)
                                        {
                                            // u and v are the coordinates turned 45° and moved 2
                                            // and 3 units off the middle; the eraser is a 20 × 10
                                            // block with a rim, filled at one end, and a rubbed
                                            // line runs along y = 11.
                                            const double u = (x - y) / 1.414 - 2, v = (x + y) / 1.414 + 3;
                                            const bool block = std::abs(u) < 10 && std::abs(v) < 5;
                                            const bool rim = block && (std::abs(u) > 8.4 || std::abs(v) > 3.4);
                                            return rim || (block && u < -2) || (std::abs(y - 11) < 1 && x > -12 && x < -2);
                                        })},
        {"expanddrawing.png", MapMenuIcon(Any({Outline(-4, -4, 4, 4, 2), ArrowPart(0, -6, 0, -14, 2.4, 5), ArrowPart(0, 6, 0, 14, 2.4, 5),
                                               ArrowPart(-6, 0, -14, 0, 2.4, 5), ArrowPart(6, 0, 14, 0, 2.4, 5)}))},
        // The pointer menu, and the custom curve Starter adds.
        {"pointer.png", MapMenuIcon(arrowUp)},
        {"pointer_circle.png", MapMenuIcon(Any({RingAt(0, 0, 11), DiscAt(0, 0, 2.2), Line(0, 0, 11, 0, 2)}))},
        {"pointer_cone.png", MapMenuIcon(cone)},
        {"pointer_square.png", MapMenuIcon(Any({Outline(-10, -10, 10, 10), DiscAt(0, 0, 2.2)}))},
        {"pointer_curve.png", MapMenuIcon(curve)},
        {"deletepointer.png", MapMenuIcon(ArrowPart(-11, 8, 6, -9), kSmallCross)},
        {"deleteallpointers.png", MapMenuIcon(Any({ArrowPart(-12, 4, 2, -10, 2.6, 6), ArrowPart(-6, 10, 8, -4, 2.6, 6)}), kSmallCross)},
        // The token menu.
        {"deletetoken.png", MapMenuIcon(TokenPart(-3, -3, 8), kSmallCross)},
        {"deletealltokens.png", MapMenuIcon(Any({TokenPart(-7, -5, 5), TokenPart(5, -7, 5), TokenPart(-4, 7, 5)}), kSmallCross)},
        {"rotateccw.png", MapMenuIcon(Mirrored(rotateCw))},
        {"locktoken.png", MapMenuIcon(Any({TokenPart(-5, -3, 7), Padlock(7, 2, false, 0.8)}))},
        {"unlocktoken.png", MapMenuIcon(Any({TokenPart(-5, -3, 7), Padlock(7, 2, true, 0.8)}))},
        {"lockzoom.png", MapMenuIcon(Any({Magnifier(-4, -4), Padlock(7, 3, false, 0.8)}))},
        {"unlockzoom.png", MapMenuIcon(Any({Magnifier(-4, -4), Padlock(7, 3, true, 0.8)}))},
        {"lockvisibilityon.png", MapMenuIcon(Eye(0, 0, 12))},
        {"lockvisibilityoff.png", MapMenuIcon(Eye(0, 0, 12), kSlash)},
        {"maskvisibility.png", MapMenuIcon(Any({Eye(0, -5, 10), MaskShape(0, 7, 7)}))},
        // The indicators along the map's top edge and the shortcut pin.
        {"map_available.png", MapIndicator(20, Any({Line(-8, 0, -2, 7, 3.5), Line(-2, 7, 9, -7, 3.5)}))},
        {"map_locked.png", MapIndicator(20, Padlock(0, -3, false, 1.3))},
        {"map_zoom.png", MapIndicator(20, Magnifier(-2, -2, 1.2))},
        {"map_shortcuts.png", MapIndicator(20, Pin(0, 0, 1.2))},
        {"map_loading.png", MapIndicator(32, [](double x, double y)
                                         {
                                             // An hourglass: side widens 0.8 per unit away from
                                             // the middle row, walls trace it, rims cap it at y
                                             // ±12, and the glass is filled below y 4 with a thin
                                             // stream through the middle.
                                             const double side = std::abs(y) * 0.8 + 1;
                                             const bool glass = std::abs(y) < 11 && std::abs(x) < side;
                                             const bool walls = std::abs(y) < 11 && std::abs(std::abs(x) - side) < 1.2;
                                             const bool rims = std::abs(std::abs(y) - 12) < 1.3 && std::abs(x) < 10;
                                             return rims || walls || (glass && (y > 4 || std::abs(x) < 1));
                                         })},
        {"map_shortcut.png", ShortcutPin()},
    };
}
} // namespace

int main(int argc, char** argv)
{
    // The output folder and the font are required, and up to three further folders may follow,
    // each needing the ones before it.
    if (argc < 3 || argc > 6)
    {
        std::fprintf(stderr, "usage: startergfx <output folder> <font.ttf> [sample portrait folder [sample map folder "
                             "[shared token folder]]]\n");
        return 2;
    }
    if (!g_font.Open(argv[2]))
    {
        std::fprintf(stderr, "startergfx: cannot open the font %s\n", argv[2]);
        return 1;
    }
    std::string out = std::string(argv[1]) + "/";
    // mkdir makes one level at a time, so the output folder's parent must exist; an existing
    // folder makes mkdir fail and its result is ignored, leaving any real failure to show up as a
    // failed SavePng below.
    mkdir(argv[1], 0755);
    // Each parent is listed before its children, since every call makes only the last level.
    for (const char* folder : {"graphics", "graphics/frames", "graphics/icons", "tokens", "tokens/beasts"})
        mkdir((out + folder).c_str(), 0755);

    struct SPicture
    {
        std::string name;
        CCanvas canvas;
    };
    const SRgba ink{70, 52, 38, 255};
    // Every picture is drawn before any file is written; names are relative to the output folder.
    std::vector<SPicture> pictures = {
        {"graphics/frames/desktop.png", Frame(96, 12, {92, 64, 44, 255}, {196, 178, 140, 255})},
        {"graphics/frames/sheet.png", Frame(64, 10, {110, 80, 54, 255}, {236, 226, 200, 255})},
        {"graphics/frames/fieldlight.png", Frame(24, 2, {150, 130, 100, 255}, {250, 246, 234, 255})},
        {"graphics/frames/button.png", Frame(24, 3, {60, 44, 32, 255}, {170, 136, 96, 255})},
        {"graphics/frames/tooltip.png", Frame(24, 2, {40, 36, 30, 255}, {255, 250, 220, 255}, 235)},
        // Each die in its shape, with its number of sides on it.
        {"graphics/icons/d4.png", NumberedDie({{13, 2}, {27, 30}, {0, 30}}, {170, 60, 50, 255}, "4")},
        {"graphics/icons/d6.png", NumberedDie(Regular(4, M_PI / 4, 16, 14, 17), {150, 120, 80, 255}, "6")},
        {"graphics/icons/d8.png", NumberedDie(Regular(4, 0, 15, 14.5, 16.5), {60, 110, 170, 255}, "8")},
        {"graphics/icons/d10.png", NumberedDie({{14, 2}, {29, 14}, {14, 31.5}, {0, 14}}, {60, 140, 80, 255}, "10")},
        {"graphics/icons/d12.png", NumberedDie(Regular(5, -M_PI / 2, 15, 14.5, 17.5), {130, 70, 150, 255}, "12")},
        {"graphics/icons/d20.png", NumberedDie(Regular(6, 0, 15, 15, 17), {200, 140, 30, 255}, "20")},
        {"graphics/icons/d100.png", NumberedDie(Regular(10, 0, 14.5, 15, 17), {80, 80, 90, 255}, "100")},
        {"graphics/icons/customdie_hit.png", HitDie()},
        // The desk's buttons, and the chat's markers, voting boxes and the host's chat menu.
        {"graphics/icons/desk_charsheet.png", DeskCharacterSheet()},
        {"graphics/icons/desk_notes.png", DeskNotes()},
        {"graphics/icons/desk_characters.png", DeskCharacterList()},
        {"graphics/icons/desk_notebook.png", DeskNotebook()},
        {"graphics/icons/desk_identities.png", DeskIdentities()},
        {"graphics/icons/desk_story.png", DeskStory()},
        {"graphics/icons/desk_modules.png", DeskModules()},
        {"graphics/icons/indicator_prompt.png", IndicatorPrompt()},
        {"graphics/icons/indicator_stop.png", IndicatorStop()},
        {"graphics/icons/indicator_flag.png", IndicatorFlag()},
        {"graphics/icons/vote_empty.png", VoteBox(false)},
        {"graphics/icons/vote_checked.png", VoteBox(true)},
        {"graphics/icons/chatprompt.png",
         MenuIcon([](double dx, double dy) { return (std::abs(dx) < 2 && dy > -9 && dy < 3) || std::hypot(dx, dy - 7) < 2; })},
        {"graphics/icons/chathalt.png",
         MenuIcon([](double dx, double dy) {
             double m = std::max(std::abs(dx), std::abs(dy)), d = (std::abs(dx) + std::abs(dy)) / 1.41;
             return std::max(m, d) < 10 && std::max(m, d) > 7.5;
         })},
        {"graphics/icons/chatlog.png",
         MenuIcon([](double dx, double dy) { return OnBox(dx, dy, -7, -9, 7, 9, 1.5) || (std::abs(std::fmod(dy + 10, 4)) < 1 && std::abs(dx) < 4 && std::abs(dy) < 6); })},
        {"graphics/icons/chatlogoff.png",
         MenuIcon([](double dx, double dy) { return OnBox(dx, dy, -7, -9, 7, 9, 1.5) || ((std::abs(dx - dy) < 1.5 || std::abs(dx + dy) < 1.5) && std::abs(dx) < 5); })},
        {"graphics/icons/close.png", Cross(16, ink)},
        {"graphics/icons/sharesmall.png", Arrow(16, ink)},
        {"graphics/icons/menuhub.png", MenuIcon([](double dx, double dy) { return dx * dx + dy * dy < 16; })},
        {"graphics/icons/menuback.png",
         MenuIcon([](double dx, double dy) { return std::abs(dy) <= 1.5 * (dx + 8) / 4 && dx > -8 && dx < 8; })},
        {"graphics/icons/closeprogram.png",
         MenuIcon([](double dx, double dy)
                  { return (std::abs(dx - dy) < 2 || std::abs(dx + dy) < 2) && std::abs(dx) < 9; })},
        {"graphics/icons/maximizewindow.png", MenuIcon([](double dx, double dy) { return SquareOutline(dx, dy, 9); })},
        {"graphics/icons/restorewindow.png",
         MenuIcon([](double dx, double dy)
                  { return SquareOutline(dx - 2, dy + 2, 6) || SquareOutline(dx + 3, dy - 3, 6); })},
        {"graphics/icons/share.png",
         MenuIcon([](double dx, double dy) { return std::abs(dy) < 2 && dx > -9 && dx < 9 || (dx > 3 && std::abs(dy) < 9 - dx); })},
        {"graphics/icons/closemenu.png",
         MenuIcon([](double dx, double dy) { return (std::abs(dx - dy) < 2 || std::abs(dx + dy) < 2) && std::abs(dx) < 7; })},
        {"graphics/icons/minimize.png", MenuIcon([](double dx, double dy) { return std::abs(dy - 6) < 2 && std::abs(dx) < 8; })},
        {"graphics/icons/restore.png", MenuIcon([](double dx, double dy) { return SquareOutline(dx, dy, 7); })},
        {"graphics/icons/delete.png",
         MenuIcon([](double dx, double dy) { return std::abs(dx) < 6 && dy > -6 && dy < 9 && (std::abs(dx) > 4 || dy > 7 || std::abs(dy + 8) < 2); })},
        // A roll waiting in the chat entry line.
        {"graphics/icons/textentry_die.png", DieIcon(4, M_PI / 4, {210, 200, 180, 255}, 16)},
        // The die box menu: show the sum, reset, halve, double, negate.
        {"graphics/icons/equals.png",
         MenuIcon([](double dx, double dy) { return std::abs(std::abs(dy) - 3.5) < 1.5 && std::abs(dx) < 8; })},
        {"graphics/icons/crossed.png",
         MenuIcon([](double dx, double dy) { return (std::abs(dx - dy) < 1.5 || std::abs(dx + dy) < 1.5) && std::abs(dx) < 8; })},
        {"graphics/icons/halve.png",
         MenuIcon([](double dx, double dy)
                  { return std::abs(dy) < 1.5 && std::abs(dx) < 8 || dx * dx + (std::abs(dy) - 5.5) * (std::abs(dy) - 5.5) < 4; })},
        {"graphics/icons/double.png",
         MenuIcon([](double dx, double dy)
                  { return std::abs(dy) < 1.5 && std::abs(dx) < 8 || std::abs(dx) < 1.5 && std::abs(dy) < 8; })},
        {"graphics/icons/negate.png", MenuIcon([](double dx, double dy) { return std::abs(dy) < 1.5 && std::abs(dx) < 8; })},
        {"graphics/icons/num2.png", MenuIcon(Dots(2))},
        {"graphics/icons/num3.png", MenuIcon(Dots(3))},
        {"graphics/icons/num4.png", MenuIcon(Dots(4))},
        {"graphics/icons/num5.png", MenuIcon(Dots(5))},
        {"graphics/icons/num10.png", MenuIcon(Dots(10))},
        {"graphics/icons/num15.png", MenuIcon(Dots(15))},
        {"graphics/icons/num20.png", MenuIcon(Dots(20))},
        {"graphics/icons/percent.png",
         MenuIcon([](double dx, double dy)
                  {
                      auto ringAt = [&](double cx, double cy)
                      {
                          const double r = std::hypot(dx - cx, dy - cy);
                          return r > 1.5 && r < 3.5;
                      };
                      return ringAt(-5, -5) || ringAt(5, 5) || (std::abs(dx + dy) < 1.5 && std::abs(dx) < 9);
                  })},
        {"graphics/icons/customdice.png",
         MenuIcon([](double dx, double dy) { return SquareOutline(dx, dy, 8) || dx * dx + dy * dy < 5; })},
        {"graphics/icons/arrangedice.png",
         MenuIcon([](double dx, double dy)
                  { return SquareOutline(dx + 5, dy, 4) || SquareOutline(dx - 5, dy, 4) || (std::abs(dy - 8) < 1.5 && std::abs(dx) < 10); })},
        {"graphics/icons/lockdice.png",
         MenuIcon([](double dx, double dy)
                  { return SquareOutline(dx, dy + 3, 6) || (dy < -3 && dy > -9 && std::abs(std::abs(dx) - 4) < 1.5); })},
        {"graphics/icons/unlockdice.png",
         MenuIcon([](double dx, double dy)
                  { return SquareOutline(dx, dy + 3, 6) || (dy < -3 && dy > -9 && std::abs(dx - 4) < 1.5 && dx > 0) || (dy < -7 && dy > -10 && dx > -4 && dx < 5); })},
        {"graphics/icons/erase.png",
         MenuIcon([](double dx, double dy) { return std::abs(dy) < 4 && std::abs(dx) < 9 && !(std::abs(dy) < 2 && dx > -7 && dx < 7); })},
        {"graphics/icons/edit.png", MenuIcon([](double dx, double dy) { return std::abs(dx + dy) < 2 && std::abs(dx) < 8; })},
        {"graphics/icons/insert.png",
         MenuIcon([](double dx, double dy) { return (std::abs(dx) < 2 && std::abs(dy) < 9) || (std::abs(dy) < 2 && std::abs(dx) < 9); })},
        {"graphics/icons/rotatecw.png",
         MenuIcon([](double dx, double dy)
                  {
                      double d = std::sqrt(dx * dx + dy * dy);
                      return (d > 6 && d < 9 && !(dx > 0 && dy < 0)) || (dx > 0 && dx < 8 && dy > -10 && dy < -3 && dx + dy > -6);
                  })},
        {"graphics/icons/tab_red.png", Tab({190, 90, 70, 255}, false)},
        {"graphics/icons/tab_red_on.png", Tab({190, 90, 70, 255}, true)},
        {"graphics/icons/tab_green.png", Tab({90, 160, 90, 255}, false)},
        {"graphics/icons/tab_green_on.png", Tab({90, 160, 90, 255}, true)},
        {"graphics/icons/tab_blue.png", Tab({80, 120, 190, 255}, false)},
        {"graphics/icons/tab_blue_on.png", Tab({80, 120, 190, 255}, true)},
        {"graphics/icons/decal_dot.png", Decal([](double dx, double dy) { return dx * dx + dy * dy < 16; })},
        {"graphics/icons/decal_bar.png", Decal([](double dx, double dy) { return std::abs(dy) < 2 && std::abs(dx) < 6; })},
        {"graphics/icons/decal_cross.png",
         Decal([](double dx, double dy) { return (std::abs(dx) < 1.5 || std::abs(dy) < 1.5) && std::abs(dx) < 6 && std::abs(dy) < 6; })},
        // The formatted text's link icons and its radial menu.
        {"graphics/icons/link.png", Disc(16, {200, 150, 40, 255}, {70, 52, 38, 255})},
        {"graphics/icons/emptylink.png", Disc(16, {236, 226, 200, 255}, {150, 130, 100, 255})},
        {"graphics/icons/stopedit.png", MenuIcon([](double dx, double dy) { return SquareOutline(dx, dy, 8) || (std::abs(dx + dy) < 2 && std::abs(dx) < 8); })},
        {"graphics/icons/textnormal.png", MenuIcon([](double dx, double dy) { return std::abs(std::fmod(dy + 9, 5)) < 1.5 && std::abs(dx) < 8; })},
        {"graphics/icons/texttitle.png", MenuIcon([](double dx, double dy) { return (std::abs(dy + 6) < 2 && std::abs(dx) < 8) || (std::abs(dx) < 2 && dy > -6 && dy < 8); })},
        {"graphics/icons/textlist.png", MenuIcon([](double dx, double dy) { return std::abs(std::fmod(dy + 9, 6)) < 1.5 && (std::abs(dx + 6) < 1.5 || (dx > -2 && dx < 8)); })},
        {"graphics/icons/textlink.png", MenuIcon([](double dx, double dy) { double r = std::hypot(dx + 3, dy), q = std::hypot(dx - 3, dy); return std::abs(r - 5) < 1.2 || std::abs(q - 5) < 1.2; })},
        {"graphics/icons/textchat.png", MenuIcon([](double dx, double dy) { return SquareOutline(dx, dy + 2, 7) || (dy > 5 && dy < 9 && dx > -6 && dx < -6 + (9 - dy)); })},
        {"graphics/icons/assignspeaker.png", MenuIcon([](double dx, double dy) { return std::hypot(dx, dy + 4) < 3.5 || (dy > 1 && dy < 8 && std::abs(dx) < 6); })},
        {"graphics/icons/bold.png", MenuIcon([](double dx, double dy) { return (std::abs(dx + 4) < 2.5 && std::abs(dy) < 8) || (std::abs(std::hypot(dx, std::abs(dy) - 4) - 3.5) < 2 && dx > -4); })},
        {"graphics/icons/italics.png", MenuIcon([](double dx, double dy) { return std::abs(dx + dy / 3) < 1.5 && std::abs(dy) < 8; })},
        {"graphics/icons/underline.png", MenuIcon([](double dx, double dy) { return (std::abs(dy - 8) < 1 && std::abs(dx) < 7) || (std::abs(std::abs(dx) - 5) < 1.2 && dy > -8 && dy < 3) || (std::abs(std::hypot(dx, dy - 3) - 5) < 1.2 && dy > 3); })},
        {"graphics/icons/sheeticon.png", Disc(32, {236, 226, 200, 255}, {110, 80, 54, 255})},
        {"graphics/icons/badge.png", Disc(20, {200, 150, 40, 255}, {70, 52, 38, 255})},
        {"graphics/icons/modifiers.png", Disc(36, {236, 226, 200, 255}, {122, 31, 31, 255})},
        {"graphics/icons/scroll.png", ScrollHandle(16, 40, {196, 178, 140, 255}, ink)},
        {"graphics/icons/scroll_pressed.png", ScrollHandle(16, 40, {150, 120, 80, 255}, ink)},
        {"graphics/icons/portrait_base.png", Disc(64, {110, 80, 54, 255}, {60, 44, 32, 255})},
        {"graphics/icons/portrait_mask.png", Disc(56, {255, 255, 255, 255}, {255, 255, 255, 255})},
        {"graphics/icons/portrait_chat_base.png", Disc(40, {110, 80, 54, 255}, {60, 44, 32, 255})},
        {"graphics/icons/characters.png", Face(32, {170, 136, 96, 255}, {226, 184, 150, 255}, {120, 70, 30, 255}, ink)},
        {"graphics/icons/portrait_chat_mask.png", Disc(34, {255, 255, 255, 255}, {255, 255, 255, 255})},
        // The token bag: bags, the bar's top and up slots, and its radial menu.
        {"graphics/icons/bag.png", Sack({176, 132, 84, 255}, ink)},
        {"graphics/icons/custombag.png", Sack({90, 130, 170, 255}, ink)},
        {"graphics/icons/bagtop.png",
         Decal([](double dx, double dy) { return (std::abs(dy + 6) < 1.5 && std::abs(dx) < 7) || (dy > -5 && dy < 7 && std::abs(dx) < (dy + 6) * 0.6); })},
        {"graphics/icons/bagup.png",
         Decal([](double dx, double dy) { return (dy > -7 && dy < 1 && std::abs(dx) < (dy + 7) * 0.8) || (std::abs(dx) < 2 && dy >= 1 && dy < 7); })},
        {"graphics/icons/arrangegrid.png",
         MenuIcon([](double dx, double dy) { return SquareOutline(dx + 4.5, dy + 4.5, 3.5) || SquareOutline(dx - 4.5, dy + 4.5, 3.5) || SquareOutline(dx + 4.5, dy - 4.5, 3.5) || SquareOutline(dx - 4.5, dy - 4.5, 3.5); })},
        {"graphics/icons/shuffle.png",
         MenuIcon([](double dx, double dy) { return (std::abs(dx - dy) < 1.5 || std::abs(dx + dy) < 1.5) && std::abs(dx) < 8 || (dx > 5 && dx < 9 && std::abs(std::abs(dy) - 7) < 2); })},
        {"graphics/icons/mapicon.png",
         Round(32, 15.5, 2, {70, 52, 38, 255},
               [](double dx, double dy)
               {
                   if (std::abs(dx - 3 * std::sin(dy / 4)) < 2.5)
                       return SRgba{70, 120, 180, 255};
                   return (std::abs(dx + 6) < 4 && std::abs(dy + 2) < 4) ? SRgba{96, 90, 84, 255} : SRgba{130, 170, 90, 255};
               })},
        {"tokens/hero.png", Marker(48, {60, 110, 170, 255})},
        {"tokens/beasts/wolf.png", Marker(48, {110, 110, 120, 255})},
        {"tokens/beasts/bear.png", Marker(64, {120, 80, 40, 255})},
        {"tokens/foe.png", Marker(48, {170, 60, 50, 255})},
    };
    // The map's pictures join the list under graphics/icons.
    for (auto& [name, canvas] : MapIcons())
        pictures.push_back(SPicture{"graphics/icons/" + name, std::move(canvas)});
    // Writing stops at the first failure with exit code 1; files written before it stay.
    for (const SPicture& picture : pictures)
        if (!picture.canvas.SavePng(out + picture.name))
        {
            std::fprintf(stderr, "startergfx: cannot write %s\n", (out + picture.name).c_str());
            return 1;
        }
    // Each optional folder argument is handled in turn, and the run ends when the next one is
    // absent.
    if (argc < 4)
        return 0;
    // Sample portraits for a data folder's "portraits/": pictures players pick from.
    const std::string samples = std::string(argv[3]) + "/";
    mkdir(argv[3], 0755);
    // The portraits are 96 pixels, Face's 64-unit design at 1.5 pixels per unit.
    const SPicture faces[] = {
        {"ranger.png", Face(96, {70, 120, 80, 255}, {226, 184, 150, 255}, {120, 70, 30, 255}, {60, 90, 50, 255})},
        {"scholar.png", Face(96, {70, 90, 150, 255}, {190, 140, 110, 255}, {40, 36, 34, 255}, {120, 40, 60, 255})},
        {"smith.png", Face(96, {160, 110, 50, 255}, {236, 200, 170, 255}, {200, 190, 170, 255}, {80, 70, 64, 255})},
    };
    for (const SPicture& face : faces)
        if (!face.canvas.SavePng(samples + face.name))
        {
            std::fprintf(stderr, "startergfx: cannot write %s\n", (samples + face.name).c_str());
            return 1;
        }
    if (argc < 5)
        return 0;
    // The sample map a game master's campaign starts with in its "images" folder.
    const std::string maps = std::string(argv[4]) + "/";
    mkdir(argv[4], 0755);
    // The map is written under a file name with a space in it.
    if (!MillMap().SavePng(maps + "Old Mill.png"))
    {
        std::fprintf(stderr, "startergfx: cannot write %s\n", (maps + "Old Mill.png").c_str());
        return 1;
    }
    if (argc < 6)
        return 0;
    // The tokens of a data folder's "tokens/shared", which the host offers to every user.
    const std::string tokens = std::string(argv[5]);
    // mkdir makes one level, so the token folder's parent is made first; when argv[5] holds no
    // '/', find_last_of returns npos and substr keeps the whole path, so that folder is made twice
    // and the second call's failure is ignored.
    mkdir(tokens.substr(0, tokens.find_last_of('/')).c_str(), 0755);
    mkdir(argv[5], 0755);
    const SPicture shared[] = {
        {"knight.png", LetteredToken(48, {70, 90, 150, 255}, "K")},
        {"archer.png", LetteredToken(48, {60, 130, 70, 255}, "A")},
        {"goblin.png", LetteredToken(40, {150, 120, 40, 255}, "G")},
        {"troll.png", LetteredToken(72, {110, 80, 120, 255}, "T")},
    };
    // Token paths join with an explicit "/", unlike the other folders, whose strings already end
    // in one.
    for (const SPicture& token : shared)
        if (!token.canvas.SavePng(tokens + "/" + token.name))
        {
            std::fprintf(stderr, "startergfx: cannot write %s\n", (tokens + "/" + token.name).c_str());
            return 1;
        }
    return 0;
}
