// The ink line's and the polygon fill's pixels, as tables: the same arithmetic must give the
// same pixels on every side of a session.
#include "table/InkLine.h"
#include "table/PolygonFill.h"
#include "tests/table/ImageFixtures.h"

#include <map>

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
