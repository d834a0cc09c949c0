// The ink line's and the polygon fill's pixels, as tables: the same arithmetic must give the
// same pixels on every side of a session.
#include "table/InkLine.h"
#include "table/PolygonFill.h"
#include "tests/table/ImageFixtures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

using namespace imagetest;

namespace
{
struct InkCase
{
    const char* what;
    int x0, y0, x1, y1, strength;
    // Every pixel with ink afterwards: (x, y) -> alpha.
    std::map<std::pair<int, int>, int> ink;
};

std::map<std::pair<int, int>, int> InkOf(CBitmap& layer)
{
    std::map<std::pair<int, int>, int> ink;
    layer.Lock(nullptr);
    for (int y = 0; y < layer.GetHeight(); ++y)
        for (int x = 0; x < layer.GetWidth(); ++x)
            if (int a = layer.GetAlpha(x, y))
                ink[{x, y}] = a;
    layer.Unlock();
    return ink;
}

std::unique_ptr<CBitmap> EmptyLayer(int width, int height)
{
    auto layer = std::make_unique<CBitmap>();
    EXPECT_EQ(layer->Create(width, height, false, true), 1);
    layer->ClearPixels();
    return layer;
}
} // namespace

using InkLine = ImageTest;

TEST_F(InkLine, SegmentsGiveTheirPixelTables)
{
    const InkCase cases[] = {
        // (255 * 255) / 256 = 254 on each of the five pixels, the end point included.
        {"horizontal", 10, 5, 14, 5, 255, {{{10, 5}, 254}, {{11, 5}, 254}, {{12, 5}, 254}, {{13, 5}, 254}, {{14, 5}, 254}}},
        // adj = 16384: coverage 64, 128, 192 split between the row and the one below; the end
        // point gets nothing of its own.
        {"shallow",
         0, 0, 4, 1, 255,
         {{{0, 0}, 254}, {{1, 0}, 190}, {{1, 1}, 63}, {{2, 0}, 126}, {{2, 1}, 127}, {{3, 0}, 62}, {{3, 1}, 191}}},
        // The same segment drawn from its other end: the ends are swapped to go downwards.
        {"shallow reversed",
         4, 1, 0, 0, 255,
         {{{0, 0}, 254}, {{1, 0}, 190}, {{1, 1}, 63}, {{2, 0}, 126}, {{2, 1}, 127}, {{3, 0}, 62}, {{3, 1}, 191}}},
        // Steep and leftwards: the partner pixel is one step to the left (x0 + step), and a
        // partner outside the segment's rectangle gets no ink.
        {"steep leftwards",
         3, 0, 2, 4, 255,
         {{{3, 0}, 254}, {{3, 1}, 190}, {{2, 1}, 63}, {{3, 2}, 126}, {{2, 2}, 127}, {{3, 3}, 62}, {{2, 3}, 191}}},
        {"vertical", 2, 1, 2, 3, 128, {{{2, 1}, 127}, {{2, 2}, 127}, {{2, 3}, 127}}},
        {"diagonal", 0, 3, 3, 0, 255, {{{3, 0}, 254}, {{2, 1}, 254}, {{1, 2}, 254}, {{0, 3}, 254}}},
        // Half strength: (255 - 0) * 100 / 256 = 99.
        {"weak dot", 1, 1, 1, 1, 100, {{{1, 1}, 99}}},
    };
    for (const InkCase& c : cases)
    {
        auto layer = EmptyLayer(16, 8);
        DrawInkSegment(*layer, c.x0, c.y0, c.x1, c.y1, c.strength);
        EXPECT_EQ(InkOf(*layer), c.ink) << c.what;
    }
}

TEST_F(InkLine, InkNeverPassesFullAndStaysInsideTheLayer)
{
    auto layer = EmptyLayer(8, 8);
    DrawInkSegment(*layer, 0, 2, 7, 2, 255);
    DrawInkSegment(*layer, 0, 2, 7, 2, 255);
    EXPECT_EQ(InkOf(*layer)[std::make_pair(3, 2)], 255);
    // A segment reaching far outside the layer inks only its part inside (and nothing beyond
    // the bitmap: the sanitizers watch).
    auto small = EmptyLayer(4, 4);
    DrawInkSegment(*small, -20000, -3, 30000, 40, 255);
    DrawInkSegment(*small, -5, -5, -1, -1, 255);
    for (const auto& [point, alpha] : InkOf(*small))
    {
        EXPECT_GE(point.first, 0);
        EXPECT_LT(point.first, 4);
        EXPECT_LE(alpha, 255);
    }
    EXPECT_EQ(AddInkTo(250, 0, 255), 255);
    EXPECT_EQ(AddInkTo(0, 64, 255), 190);
}

// The ink of a segment as the algorithm walks it, every step of its whole length, keeping
// what lands inside the layer and the segment's rectangle: what the clipped walk must give.
std::map<std::pair<int, int>, int> WalkedInk(int x0, int y0, int x1, int y1, int strength, int width, int height)
{
    std::map<std::pair<int, int>, int> ink;
    const int left = std::max(std::min(x0, x1), 0), right = std::min(std::max(x0, x1) + 1, width);
    const int top = std::max(std::min(y0, y1), 0), bottom = std::min(std::max(y0, y1) + 1, height);
    auto add = [&](int x, int y, int coverage)
    {
        if (x >= left && x < right && y >= top && y < bottom)
            if (int alpha = AddInkTo(ink.count({x, y}) ? ink[{x, y}] : 0, coverage, strength))
                ink[{x, y}] = alpha;
    };
    if (y0 > y1)
    {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    add(x0, y0, 0);
    int dx = x1 - x0, step = dx < 0 ? -1 : 1, dy = y1 - y0;
    dx = std::abs(dx);
    if (dy == 0 || dx == 0 || dx == dy)
    {
        for (int i = 1; i <= std::max(dx, dy); ++i)
            add(x0 + (dx ? step * i : 0), y0 + (dy ? i : 0), 0);
        return ink;
    }
    unsigned accumulator = 0;
    const bool steep = dy > dx;
    const unsigned adjust = ((steep ? unsigned(dx) : unsigned(dy)) << 16) / (steep ? unsigned(dy) : unsigned(dx));
    for (int n = (steep ? dy : dx) - 1; n > 0; --n)
    {
        unsigned old = accumulator;
        accumulator = (accumulator + adjust) % 65535u;
        const bool wrapped = accumulator <= old;
        int weight = static_cast<int>(accumulator >> 8);
        if (steep)
        {
            x0 += wrapped ? step : 0;
            ++y0;
            add(x0, y0, weight);
            add(x0 + step, y0, weight ^ 255);
        }
        else
        {
            y0 += wrapped ? 1 : 0;
            x0 += step;
            add(x0, y0, weight);
            add(x0, y0 + 1, weight ^ 255);
        }
    }
    return ink;
}

// Segments of every direction and slope, most of them long and reaching far past a small
// layer: only the steps that can land in the layer are walked, and they give the same ink.
TEST_F(InkLine, ClippedSegmentsGiveTheInkOfTheirWholeWalk)
{
    std::mt19937 random(7);
    auto coordinate = [&](int spread) { return std::uniform_int_distribution<int>(-spread, spread)(random) + 10; };
    for (int n = 0; n < 3000; ++n)
    {
        const int spread = n % 3 == 0 ? 20 : (n % 3 == 1 ? 400 : 32000);
        const int x0 = coordinate(spread), y0 = coordinate(spread), x1 = coordinate(spread), y1 = coordinate(spread);
        auto layer = EmptyLayer(23, 17);
        DrawInkSegment(*layer, x0, y0, x1, y1, 255);
        ASSERT_EQ(InkOf(*layer), WalkedInk(x0, y0, x1, y1, 255, 23, 17))
            << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
    }
}

using PolygonFillTest = ImageTest;

// Covered pixels of a polygon on a small grid, as rows of '#' and '.'.
std::vector<std::string> Covered(const std::vector<ImagePoint>& points, int width, int height)
{
    std::vector<std::string> rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
    FillPolygon(points, width, height,
                [&](int y, int left, int right)
                {
                    for (int x = left; x < right; ++x)
                        rows[y][x] = '#';
                });
    return rows;
}

TEST_F(PolygonFillTest, EvenOddWithTheOutlineIncluded)
{
    // A square with its outline: every pixel from corner to corner.
    EXPECT_EQ(Covered({{1, 1}, {4, 1}, {4, 4}, {1, 4}}, 6, 6),
              (std::vector<std::string>{"......", ".####.", ".####.", ".####.", ".####.", "......"}));
    // A thin sliver still covers its outline.
    EXPECT_EQ(Covered({{0, 0}, {5, 0}, {5, 1}}, 6, 3), (std::vector<std::string>{"######", "...###", "......"}));
    // Two overlapping squares drawn as one outline that crosses itself: where they overlap
    // the even-odd rule leaves a hole (its border is outline).
    std::vector<std::string> rows =
        Covered({{0, 0}, {8, 0}, {8, 8}, {4, 8}, {4, 4}, {12, 4}, {12, 12}, {0, 12}, {0, 0}}, 13, 13);
    EXPECT_EQ(rows[2][2], '#');
    EXPECT_EQ(rows[6][6], '.'); // inside both squares
    EXPECT_EQ(rows[10][10], '#');
    // Fewer than three points cover nothing; points far outside are clipped.
    EXPECT_EQ(Covered({{0, 0}, {5, 5}}, 6, 6), std::vector<std::string>(6, "......"));
    EXPECT_EQ(Covered({{-30000, -30000}, {30000, -30000}, {30000, 30000}, {-30000, 30000}}, 3, 2),
              (std::vector<std::string>{"###", "###"}));
}

// The covered pixels as the fill is defined: every row's even-odd crossings of every edge, and
// Bresenham's outline walked over each edge's whole length, kept where they land in the area.
std::vector<std::string> CoveredByDefinition(const std::vector<ImagePoint>& points, int width, int height)
{
    std::vector<std::string> rows(static_cast<size_t>(height), std::string(static_cast<size_t>(width), '.'));
    int minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const ImagePoint& p : points)
    {
        minX = std::min<int>(minX, p.x);
        maxX = std::max<int>(maxX, p.x);
        minY = std::min<int>(minY, p.y);
        maxY = std::max<int>(maxY, p.y);
    }
    const int left = std::max(minX, 0), right = std::min(maxX + 1, width);
    const int top = std::max(minY, 0), bottom = std::min(maxY + 1, height);
    auto mark = [&](int y, double from, double to)
    {
        for (int x = std::max(left, int(std::ceil(from))); x < std::min<double>(right, to); ++x)
            if (y >= top && y < bottom)
                rows[y][x] = '#';
    };
    for (int y = top; y < bottom; ++y)
    {
        std::vector<double> crossings;
        for (size_t i = 0; i < points.size(); ++i)
        {
            ImagePoint a = points[i], b = points[(i + 1) % points.size()];
            if (a.y > b.y)
                std::swap(a, b);
            if (a.y == b.y || y + 0.5 < a.y || y + 0.5 >= b.y)
                continue;
            crossings.push_back(a.x + (y + 0.5 - a.y) * (b.x - a.x) / double(b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        // A pixel is covered when its middle x + 1/2 lies between a pair of crossings.
        for (size_t k = 0; k + 1 < crossings.size(); k += 2)
            mark(y, crossings[k] - 0.5, crossings[k + 1] - 0.5);
    }
    for (size_t i = 0; i < points.size(); ++i)
    {
        ImagePoint a = points[i], b = points[(i + 1) % points.size()];
        int x = a.x, y = a.y, dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
        int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1, error = dx + dy;
        for (;;)
        {
            if (x >= left && x < right && y >= top && y < bottom)
                rows[y][x] = '#';
            if (x == b.x && y == b.y)
                break;
            int twice = 2 * error;
            if (twice >= dy)
            {
                error += dy;
                x += sx;
            }
            if (twice <= dx)
            {
                error += dx;
                y += sy;
            }
        }
    }
    return rows;
}

// Polygons with many edges that reach far past a small layer: the fill looks only at the
// edges of each row and walks only the outline inside, and covers the same pixels.
TEST_F(PolygonFillTest, ClippedFillsCoverWhatTheDefinitionCovers)
{
    std::mt19937 random(11);
    for (int n = 0; n < 600; ++n)
    {
        const int spread = n % 2 ? 60 : 30000;
        std::uniform_int_distribution<int> coordinate(-spread, spread);
        std::vector<ImagePoint> points(3 + n % 9);
        for (ImagePoint& p : points)
            p = {int16_t(coordinate(random) + 12), int16_t(coordinate(random) + 9)};
        ASSERT_EQ(Covered(points, 25, 19), CoveredByDefinition(points, 25, 19)) << "polygon " << n;
    }
}

TEST_F(PolygonFillTest, StrokesRevealEraseOrChangeNothingByLayerAndMode)
{
    WritePicture("images/map.png", 16, 16, [](int, int) { return qvtest::Argb(255, 200, 200, 200); });
    CImageValue& image = Image();
    image.SetFileNames("images/map.png", nullptr, nullptr);
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    const std::vector<ImagePoint> square{{2, 2}, {6, 2}, {6, 6}, {2, 6}};

    struct Case
    {
        const char* what;
        int layer, mode;
        int maskAlpha, drawingAlpha; // at (4, 4) afterwards, from a full mask and full ink
    } cases[] = {
        {"mask reveal", ImageLayerMask, StrokeAdd, 255, 255},
        {"mask erase changes nothing", ImageLayerMask, StrokeErase, 0, 255},
        {"drawing erase", ImageLayerDrawing, StrokeErase, 0, 0},
        {"drawing add outlines no area", ImageLayerDrawing, StrokeAdd, 0, 255},
    };
    for (const Case& c : cases)
    {
        image.DeleteMask();
        image.DeleteDrawing();
        image.CreateMask();
        for (int y = 0; y < 16; ++y)
            image.DrawInkLine(0, y, 15, y, 255 * 2); // a strength past full is held at full
        image.GetDrawing()->Lock(nullptr);
        image.GetDrawing()->FillAlpha(255);
        image.GetDrawing()->Unlock();
        image.ApplyStroke(Polygon(c.layer, c.mode, square));
        EXPECT_EQ(AlphaAt(image.GetMask(), 4, 4), c.maskAlpha) << c.what;
        EXPECT_EQ(AlphaAt(image.GetDrawing(), 4, 4), c.drawingAlpha) << c.what;
        // The outline is covered too; outside stays.
        EXPECT_EQ(AlphaAt(image.GetMask(), 6, 6), c.maskAlpha) << c.what;
        EXPECT_EQ(AlphaAt(image.GetMask(), 7, 7), 0) << c.what;
    }
    // A two-point polygon changes nothing.
    image.DeleteMask();
    image.CreateMask();
    image.ApplyStroke(Polygon(ImageLayerMask, StrokeAdd, {{0, 0}, {9, 9}}));
    EXPECT_EQ(AlphaAt(image.GetMask(), 0, 0), 0);
    image.DetachControl(&view);
}
