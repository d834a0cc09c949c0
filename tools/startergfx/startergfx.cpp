// Draws the frames, icons and token pictures of the sample ruleset "Starter" as PNG files.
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
struct SRgba
{
    uint8_t r, g, b, a;
};

class CCanvas
{
public:
    CCanvas(int width, int height)
        : m_width(width), m_height(height), m_pixels(size_t(width) * height, {0, 0, 0, 0})
    {
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void Set(int x, int y, SRgba colour)
    {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            m_pixels[size_t(y) * m_width + x] = colour;
    }
    void Fill(const std::function<SRgba(int, int)>& shade)
    {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                Set(x, y, shade(x, y));
    }
    bool SavePng(const std::string& path) const;

private:
    int m_width, m_height;
    std::vector<SRgba> m_pixels;
};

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

bool CCanvas::SavePng(const std::string& path) const
{
    std::string raw;
    for (int y = 0; y < m_height; ++y)
    {
        raw += char(0);
        for (int x = 0; x < m_width; ++x)
        {
            const SRgba& p = m_pixels[size_t(y) * m_width + x];
            raw += char(p.r), raw += char(p.g), raw += char(p.b), raw += char(p.a);
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::string header;
    for (uint32_t v : {uint32_t(m_width), uint32_t(m_height)})
        for (int shift = 24; shift >= 0; shift -= 8)
            header += char((v >> shift) & 0xFF);
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return std::fclose(file) == 0 && ok;
}

// A small deterministic noise so that the paper frames have grain.
int Grain(int x, int y)
{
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
            int d = std::min(std::min(x, y), std::min(size - 1 - x, size - 1 - y));
            int g = Grain(x, y);
            if (d < border)
            {
                int shade = d == 0 || d == border - 1 ? -40 : 0;
                return SRgba{Clamp(edge.r + shade + g), Clamp(edge.g + shade + g), Clamp(edge.b + shade + g),
                             255};
            }
            return SRgba{Clamp(paper.r + g), Clamp(paper.g + g), Clamp(paper.b + g), uint8_t(alphaMiddle)};
        });
    return c;
}

// A die icon: a filled convex polygon of n corners with a dark outline.
CCanvas DieIcon(int corners, double turn, SRgba fill, int size = 32)
{
    CCanvas c(size, size);
    std::vector<std::pair<double, double>> p;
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
                inside = std::min(inside, ((px - ax) * ey - (py - ay) * ex) / len * -1);
            }
            if (inside < 0)
                return SRgba{0, 0, 0, 0};
            if (inside < 1.5)
                return SRgba{30, 24, 20, 255};
            int light = int((size - y) * 2);
            return SRgba{Clamp(fill.r + light), Clamp(fill.g + light), Clamp(fill.b + light), 255};
        });
    return c;
}

CCanvas Cross(int size, SRgba colour)
{
    CCanvas c(size, size);
    c.Fill(
        [&](int x, int y)
        {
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
            int dy = std::abs(2 * y - (size - 1));
            bool shaft = dy <= 2 && x > 2 && x < size - 6;
            bool head = x >= size - 8 && x < size - 2 && dy <= 2 * (size - 2 - x);
            return shaft || head ? colour : SRgba{0, 0, 0, 0};
        });
    return c;
}

CCanvas Marker(int size, SRgba colour)
{
    CCanvas c(size, size);
    double r = size / 2.0 - 1;
    c.Fill(
        [&](int x, int y)
        {
            double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0, d = std::sqrt(dx * dx + dy * dy);
            if (d > r)
                return SRgba{0, 0, 0, 0};
            if (d > r - 3)
                return SRgba{250, 245, 230, 255};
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
            double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0, d = std::sqrt(dx * dx + dy * dy);
            if (d > radius)
                return SRgba{0, 0, 0, 0};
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
    return Round(size, size / 2.0 - 1, 2, SRgba{50, 36, 26, 255},
                 [&](double dx, double dy)
                 {
                     if (symbol(dx, dy))
                         return SRgba{60, 40, 28, 255};
                     return SRgba{Clamp(226 - int(dy)), Clamp(206 - int(dy)), Clamp(160 - int(dy)), 255};
                 });
}

// A round badge of the given size: a filled disc with an ink ring.
CCanvas Disc(int size, SRgba fill, SRgba ring)
{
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
            bool arrowUp = cy < -2 && std::abs(cx) < (cy + height / 2.0) * 0.6;
            bool arrowDown = cy > 2 && std::abs(cx) < (height / 2.0 - cy) * 0.6;
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1)
                return ink;
            return arrowUp || arrowDown ? ink : fill;
        });
    return c;
}

// A count shown as dots on a ring (the dice tray's "Roll N" entries).
std::function<bool(double, double)> Dots(int count)
{
    return [count](double dx, double dy)
    {
        const double ring = count <= 5 ? 7.0 : 11.0, dot = count <= 5 ? 2.2 : 1.6;
        for (int i = 0; i < count; ++i)
        {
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
    const int width = 40, height = 26, top = selected ? 0 : 4;
    CCanvas c(width, height);
    c.Fill(
        [&](int x, int y)
        {
            if (y < top)
                return SRgba{0, 0, 0, 0};
            const int corner = 5, cy = top + corner;
            if (y < cy && (x < corner || x >= width - corner))
            {
                double dx = x < corner ? corner - x - 0.5 : x - (width - corner) + 0.5, dy = cy - y - 0.5;
                if (dx * dx + dy * dy > corner * corner)
                    return SRgba{0, 0, 0, 0};
            }
            const bool edge = x < 2 || x >= width - 2 || y < top + 2;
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
    const double s = size / 64.0;
    c.Fill(
        [&](int x, int y)
        {
            const double px = (x + 0.5) / s, py = (y + 0.5) / s;
            const double head = (px - 32) * (px - 32) / 144.0 + (py - 28) * (py - 28) / 196.0;
            const double eyeL = (px - 27) * (px - 27) + (py - 28) * (py - 28);
            const double eyeR = (px - 37) * (px - 37) + (py - 28) * (py - 28);
            int g = Grain(x, y) / 2;
            SRgba colour = ground;
            if (py > 46 && std::abs(px - 32) < 10 + (py - 46) * 1.2)
                colour = cloth;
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
    CCanvas c(size, size);
    c.Fill([&](int x, int y)
           { return symbol(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) ? SRgba{40, 30, 22, 255} : SRgba{0, 0, 0, 0}; });
    return c;
}

// The sample map: a mill by a river, meadow, a road of flagstones and a few trees, seen from
// above; 768 x 576, so that a grid of 48 pixels fits it exactly.
CCanvas MillMap()
{
    const int width = 768, height = 576;
    CCanvas c(width, height);
    auto riverX = [](double y) { return 520 + 40 * std::sin(y / 90.0); };
    const double trees[][3] = {{90, 80, 34}, {170, 130, 26}, {70, 420, 40}, {640, 470, 30}, {700, 90, 36}, {250, 500, 24}};
    c.Fill(
        [&](int x, int y)
        {
            const int grain = Grain(x, y) % 9;
            // The river, with a darker bank.
            const double fromRiver = std::abs(x - riverX(y));
            if (fromRiver < 34)
                return SRgba{Clamp(60 + grain), Clamp(110 + grain), Clamp(170 - int(fromRiver)), 255};
            if (fromRiver < 40)
                return SRgba{120, 100, 70, 255};
            // The mill: a stone floor with thick walls, by the river.
            if (x >= 300 && x < 444 && y >= 192 && y < 336)
            {
                const bool wall = x < 312 || x >= 432 || y < 204 || y >= 324;
                const bool door = y >= 324 && x >= 360 && x < 384;
                if (wall && !door)
                    return SRgba{Clamp(96 + grain), Clamp(90 + grain), Clamp(84 + grain), 255};
                const bool seam = (x - 312) % 24 == 0 || (y - 204) % 24 == 0;
                return seam ? SRgba{150, 130, 104, 255} : SRgba{Clamp(196 + grain), Clamp(176 + grain), Clamp(140 + grain), 255};
            }
            // The road of flagstones from the mill's door to the bottom edge.
            if (x >= 348 && x < 396 && y >= 336)
                return ((x - 348) % 16 == 0 || (y - 336) % 16 == 0) ? SRgba{110, 96, 80, 255}
                                                                    : SRgba{Clamp(170 + grain), Clamp(160 + grain), Clamp(140 + grain), 255};
            for (const auto& tree : trees)
            {
                const double d = std::hypot(x - tree[0], y - tree[1]);
                if (d < tree[2])
                    return SRgba{Clamp(40 + int(d)), Clamp(90 + int(d) + grain), Clamp(40 + grain), 255};
            }
            return SRgba{Clamp(110 + grain), Clamp(150 + grain), Clamp(80 + grain), 255};
        });
    return c;
}

bool SquareOutline(double dx, double dy, double half)
{
    double m = std::max(std::abs(dx), std::abs(dy));
    return m <= half && m >= half - 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4)
    {
        std::fprintf(stderr, "usage: startergfx <output folder> [sample portrait folder [sample map folder]]\n");
        return 2;
    }
    std::string out = std::string(argv[1]) + "/";
    mkdir(argv[1], 0755);
    for (const char* folder : {"graphics", "graphics/frames", "graphics/icons", "tokens"})
        mkdir((out + folder).c_str(), 0755);

    struct SPicture
    {
        std::string name;
        CCanvas canvas;
    };
    const SRgba ink{70, 52, 38, 255};
    std::vector<SPicture> pictures = {
        {"graphics/frames/desktop.png", Frame(96, 12, {92, 64, 44, 255}, {196, 178, 140, 255})},
        {"graphics/frames/sheet.png", Frame(64, 10, {110, 80, 54, 255}, {236, 226, 200, 255})},
        {"graphics/frames/fieldlight.png", Frame(24, 2, {150, 130, 100, 255}, {250, 246, 234, 255})},
        {"graphics/frames/button.png", Frame(24, 3, {60, 44, 32, 255}, {170, 136, 96, 255})},
        {"graphics/frames/tooltip.png", Frame(24, 2, {40, 36, 30, 255}, {255, 250, 220, 255}, 235)},
        {"graphics/icons/d4.png", DieIcon(3, -M_PI / 2, {170, 60, 50, 255})},
        {"graphics/icons/d6.png", DieIcon(4, M_PI / 4, {210, 200, 180, 255})},
        {"graphics/icons/d8.png", DieIcon(4, 0, {60, 110, 170, 255})},
        {"graphics/icons/d10.png", DieIcon(5, -M_PI / 2, {60, 140, 80, 255})},
        {"graphics/icons/d12.png", DieIcon(5, M_PI / 2, {130, 70, 150, 255})},
        {"graphics/icons/d20.png", DieIcon(6, 0, {200, 150, 40, 255})},
        {"graphics/icons/d100.png", DieIcon(10, 0, {80, 80, 90, 255})},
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
        {"graphics/icons/scroll.png", ScrollHandle(16, 40, {196, 178, 140, 255}, ink)},
        {"graphics/icons/scroll_pressed.png", ScrollHandle(16, 40, {150, 120, 80, 255}, ink)},
        {"graphics/icons/portrait_base.png", Disc(64, {110, 80, 54, 255}, {60, 44, 32, 255})},
        {"graphics/icons/portrait_mask.png", Disc(56, {255, 255, 255, 255}, {255, 255, 255, 255})},
        {"graphics/icons/portrait_chat_base.png", Disc(40, {110, 80, 54, 255}, {60, 44, 32, 255})},
        {"graphics/icons/characters.png", Face(32, {170, 136, 96, 255}, {226, 184, 150, 255}, {120, 70, 30, 255}, ink)},
        {"graphics/icons/portrait_chat_mask.png", Disc(34, {255, 255, 255, 255}, {255, 255, 255, 255})},
        {"graphics/icons/mapicon.png",
         Round(32, 15.5, 2, {70, 52, 38, 255},
               [](double dx, double dy)
               {
                   if (std::abs(dx - 3 * std::sin(dy / 4)) < 2.5)
                       return SRgba{70, 120, 180, 255};
                   return (std::abs(dx + 6) < 4 && std::abs(dy + 2) < 4) ? SRgba{96, 90, 84, 255} : SRgba{130, 170, 90, 255};
               })},
        {"tokens/hero.png", Marker(48, {60, 110, 170, 255})},
        {"tokens/foe.png", Marker(48, {170, 60, 50, 255})},
    };
    for (const SPicture& picture : pictures)
        if (!picture.canvas.SavePng(out + picture.name))
        {
            std::fprintf(stderr, "startergfx: cannot write %s\n", (out + picture.name).c_str());
            return 1;
        }
    if (argc < 3)
        return 0;
    // Sample portraits for a data folder's "portraits/": pictures players pick from.
    const std::string samples = std::string(argv[2]) + "/";
    mkdir(argv[2], 0755);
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
    if (argc < 4)
        return 0;
    // The sample map a game master's campaign starts with in its "images" folder.
    const std::string maps = std::string(argv[3]) + "/";
    mkdir(argv[3], 0755);
    if (!MillMap().SavePng(maps + "Old Mill.png"))
    {
        std::fprintf(stderr, "startergfx: cannot write %s\n", (maps + "Old Mill.png").c_str());
        return 1;
    }
    return 0;
}
