// The composite the controls draw: the picture, the mask as the game master and as players
// see it, and the grid darkened in, read pixel by pixel.
#include "table/PictureLayer.h"
#include "tests/table/ImageFixtures.h"
#include "table/LayerFileReader.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace imagetest;
using qvtest::Argb;

using Compose = ImageTest;

TEST_F(Compose, GridLinesAreDarkenedOnceWhereTheyCross)
{
    // Grey 200 everywhere, except a black column at x = 40 and a half transparent strip.
    WritePicture("images/grid.png", 100, 100,
                 [](int x, int y)
                 {
                     if (x == 40)
                         return Argb(255, 10, 20, 0);
                     if (y == 70 && x >= 80)
                         return Argb(x == 80 ? 200 : 100, 200, 200, 200);
                     return Argb(255, 200, 200, 200);
                 });
    CImageValue& image = Image();
    image.SetFileNames("images/grid.png", nullptr, nullptr);
    image.SetGrid(50, 10, 20);
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    CBitmap* composite = image.GetComposite();
    ASSERT_TRUE(composite);
    EXPECT_GT(view.redraws, 0);

    // 200 * 192 / 256 = 150; a crossing is darkened once.
    struct Case
    {
        int x, y;
        uint32_t argb;
    } cases[] = {
        {0, 0, Argb(255, 200, 200, 200)},  {10, 0, Argb(255, 150, 150, 150)}, {60, 99, Argb(255, 150, 150, 150)},
        {0, 20, Argb(255, 150, 150, 150)}, {99, 70, Argb(255, 150, 150, 150)}, {10, 20, Argb(255, 150, 150, 150)},
        {60, 70, Argb(255, 150, 150, 150)}, {11, 21, Argb(255, 200, 200, 200)},
        // A picture's own alpha is not taken: the composite is opaque where the picture is.
        {81, 70, Argb(255, 150, 150, 150)},
        // Lines stay visible on black: (c + 85) * 192 / 256.
        {40, 20, Argb(255, 71, 78, 63)}, {40, 21, Argb(255, 10, 20, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelAt(composite, c.x, c.y), c.argb) << c.x << "," << c.y;
    image.DetachControl(&view);
}

TEST_F(Compose, TheMaskShowsAtAQuarterToTheGameMasterAndNotAtAllToPlayers)
{
    WritePicture("images/map.png", 60, 40, [](int, int) { return Argb(255, 100, 120, 140); });
    WriteLayer("maskedimages/m.png", 60, 40,
               [](int x, int y) { return x < 30 ? (y < 30 ? 255 : 200) : (x < 45 ? 100 : 0); });
    struct Case
    {
        int mode;
        int grid;
        uint32_t revealed, partly, hidden, hiddenOnLine, partlyOnLine;
    } cases[] = {
        {ModeHost, 0, Argb(255, 100, 120, 140), Argb(100, 100, 120, 140), Argb(64, 100, 120, 140), 0, 0},
        // On a grid line: alpha 64 + 64, alpha 100 + 64; colours * 192 / 256.
        {ModeHost, 20, Argb(255, 100, 120, 140), Argb(100, 100, 120, 140), Argb(64, 100, 120, 140),
         Argb(128, 75, 90, 105), Argb(164, 75, 90, 105)},
        // A player loads no layer file: its mask comes as a snapshot (here made by hand).
        {ModeClient, 20, Argb(255, 100, 120, 140), Argb(100, 100, 120, 140), Argb(0, 100, 120, 140),
         Argb(64, 0, 0, 0), Argb(164, 75, 90, 105)},
    };
    for (const Case& c : cases)
    {
        // The picture is read as the host reads it; a player's mask is its snapshot.
        ProgramMode = ModeHost;
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode("maps.m" + std::to_string(c.mode) + std::to_string(c.grid) + ".image", false, NodeTypeImage);
        ASSERT_TRUE(node);
        CImageValue& image = *node->GetValueAs<CImageValue>();
        image.SetFileNames("images/map.png", c.mode == ModeHost ? "maskedimages/m.png" : nullptr, nullptr);
        image.SetGrid(c.grid, 0, 0);
        CCountingView view;
        ASSERT_EQ(image.AttachControl(&view), 1);
        ProgramMode = c.mode;
        if (c.mode == ModeClient)
        {
            std::optional<std::string> png = qv::ReadWholeFile(campaign + "maskedimages/m.png");
            ASSERT_TRUE(png);
            image.MergeSnapshot(ImageLayerMask, "campaign/temp/x", reinterpret_cast<const uint8_t*>(png->data()),
                                png->size());
        }
        CBitmap* composite = image.GetComposite();
        EXPECT_EQ(PixelAt(composite, 5, 5), c.revealed) << c.mode << " " << c.grid;
        EXPECT_EQ(PixelAt(composite, 35, 5), c.partly);
        EXPECT_EQ(PixelAt(composite, 50, 5), c.hidden);
        if (c.grid)
        {
            EXPECT_EQ(PixelAt(composite, 50, 0), c.hiddenOnLine);
            EXPECT_EQ(PixelAt(composite, 40, 1), c.partlyOnLine);
            // Alpha 200 on a line: 200 + 64, no more than 255.
            EXPECT_EQ(PixelAt(composite, 20, 35), Argb(255, 75, 90, 105));
        }
        EXPECT_TRUE(image.IsVisibleAt(35, 5));
        EXPECT_FALSE(image.IsVisibleAt(50, 5));
        EXPECT_FALSE(image.IsVisibleAt(-1, 5));
        image.DetachControl(&view);
        ProgramMode = ModeHost;
    }
}

TEST_F(Compose, ANamedMaskNotThereYetShowsNothingOfThePicture)
{
    ProgramMode = ModeClient;
    WritePicture("images/map.png", 8, 8, [](int, int) { return Argb(255, 1, 2, 3); });
    CImageValue& image = Image();
    image.SetFileNames("images/map.png", "maskedimages/gone.png", nullptr);
    EXPECT_FALSE(image.IsVisibleAt(1, 1));
    // Without a picture or a size nothing is composed.
    CImageValue& blank = Image("blank");
    CCountingView view;
    ASSERT_EQ(blank.AttachControl(&view), 1);
    EXPECT_EQ(blank.GetComposite(), nullptr);
    blank.SetBlankSize(30, 20);
    ASSERT_TRUE(blank.GetComposite());
    EXPECT_EQ(blank.GetComposite()->GetWidth(), 30);
    EXPECT_EQ(PixelAt(blank.GetComposite(), 3, 3), 0u);
    // A size past the picture cap, or a negative one, is no size.
    CImageValue& huge = Image("huge");
    huge.SetBlankSize(1 << 20, 1 << 20);
    huge.SetBlankSize(-5, 10);
    int w = -1, h = -1;
    huge.GetSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    blank.DetachControl(&view);
}

TEST_F(Compose, ARectangleRecomposedMatchesTheWhole)
{
    WritePicture("images/map.png", 700, 600, [](int x, int y) { return Argb(255, x & 255, y & 255, (x ^ y) & 255); });
    CImageValue& image = Image();
    image.SetFileNames("images/map.png", nullptr, nullptr);
    image.SetGrid(37, 5, 9);
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    image.CreateMask();
    // A reveal across a tile border, recomposed only in the stroke's rectangle.
    image.ApplyStroke(Polygon(ImageLayerMask, StrokeAdd, {{480, 490}, {560, 500}, {530, 580}}));
    std::vector<uint8_t> part = Alphas(image.GetComposite());
    image.Compose();
    EXPECT_EQ(Alphas(image.GetComposite()), part);
    EXPECT_EQ(AlphaAt(image.GetComposite(), 530, 520), 255);
    image.DetachControl(&view);
}

namespace
{
// A pixel coded by its place.
uint32_t Placed(int x, int y)
{
    return Argb(255, x & 0xFF, y & 0xFF, ((x ^ y) >> 3) & 0xFF);
}

// Every pixel of a picture (its tiles made first for a composite).
std::vector<uint8_t> AllPixels(const CBitmap* bitmap)
{
    qv::gfx::Image out;
    return bitmap && bitmap->CopyPixels(out) ? out.bgra : std::vector<uint8_t>();
}

// How many pixels differ (every pixel differs when the sizes do).
size_t PixelsDiffering(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size()) / 4;
    size_t wrong = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        wrong += std::memcmp(&a[i], &b[i], 4) != 0;
    return wrong;
}
} // namespace

TEST_F(Compose, APictureAloneIsLetGoWhileTheCompositeHoldsItAndComesBackWhole)
{
    // Three tiles across and two down, at 24 bits a pixel as most maps are.
    WritePicture24("images/big.png", 1100, 700, Placed);
    CCountingView view;
    auto open = [&](const std::string& name)
    {
        CImageValue& image = Image(name);
        image.SetFileNames("images/big.png", nullptr, nullptr);
        image.SetGrid(50, 10, 20);
        EXPECT_EQ(image.AttachControl(&view), 1);
        // The map shows once its picture is read.
        CLayerFileReader::Instance().Finish();
        return &image;
    };
    CImageValue& shown = *open("shown");
    EXPECT_TRUE(shown.GetPicture()->HoldsPixels());
    AllPixels(shown.GetComposite());
    EXPECT_FALSE(shown.GetPicture()->HoldsPixels());

    // Each step changes the map as a user would. After each, the composite (and the navigator's
    // picture) is what a map opened anew in that state shows, made from the decoded picture.
    struct Step
    {
        const char* what;
        std::function<void(CImageValue&)> change;
        bool letGo;
    } steps[] = {
        {"recomposed as it was", [](CImageValue& image) { image.Compose(); }, true},
        {"the navigator shown", [](CImageValue& image) { image.GetPictureBitmap(); }, true},
        {"another grid", [](CImageValue& image) { image.SetGrid(40, 5, 7), image.Compose(); }, true},
        {"no grid", [](CImageValue& image) { image.SetGrid(0, 0, 0), image.Compose(); }, true},
        {"a grid again", [](CImageValue& image) { image.SetGrid(64, 3, 0), image.Compose(); }, true},
        {"a mask", [](CImageValue& image) { image.CreateMask(); }, false},
        {"an area revealed",
         [](CImageValue& image)
         { image.ApplyStroke(Polygon(ImageLayerMask, StrokeAdd, {{480, 490}, {760, 500}, {530, 680}})); },
         false},
    };
    CImageValue* reference = nullptr;
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        steps[i].change(shown);
        if (reference)
            reference->DetachControl(&view);
        reference = open("reference" + std::to_string(i));
        for (size_t j = 0; j <= i; ++j)
            steps[j].change(*reference);
        EXPECT_EQ(PixelsDiffering(AllPixels(shown.GetComposite()), AllPixels(reference->GetComposite())), 0u)
            << steps[i].what;
        EXPECT_EQ(PixelsDiffering(AllPixels(shown.GetPictureBitmap()), AllPixels(reference->GetPictureBitmap())),
                  0u)
            << steps[i].what;
        AllPixels(shown.GetComposite());
        EXPECT_EQ(!shown.GetPicture()->HoldsPixels(), steps[i].letGo) << steps[i].what;
    }
    // The masks are written alike.
    const std::string shownMask = campaign + shown.GetMaskName(), referenceMask = campaign + reference->GetMaskName();
    ASSERT_NE(shownMask, referenceMask);
    shown.DetachControl(&view);
    reference->DetachControl(&view);
    CLayerFileWriter::Instance().Finish();
    std::optional<std::string> written = qv::ReadWholeFile(shownMask), expected = qv::ReadWholeFile(referenceMask);
    ASSERT_TRUE(written && expected);
    EXPECT_EQ(*written, *expected);
}

TEST_F(Compose, OnlyAPictureTheCompositeHoldsWholeIsLetGo)
{
    WritePicture24("images/map24.png", 600, 520, Placed);
    WritePicture("images/map32.png", 600, 520, Placed);
    WritePicture("images/clear.png", 600, 520, [](int x, int y) { return x == 7 && y == 9 ? 0x80FFFFFF : Placed(x, y); });
    WriteLayer("maskedimages/m.png", 600, 520, [](int x, int) { return x < 300 ? 255 : 0; });
    struct Case
    {
        const char* what;
        const char *picture, *mask;
        int grid;
        bool cropped, letGo;
    } cases[] = {
        {"24 bits", "images/map24.png", nullptr, 50, false, true},
        {"32 bits, opaque", "images/map32.png", nullptr, 0, false, true},
        {"a see-through pixel", "images/clear.png", nullptr, 50, false, false},
        {"lines too close to keep aside", "images/map24.png", nullptr, CPictureLayer::kSmallestGrid - 1, false, false},
        {"a mask over it", "images/map24.png", "maskedimages/m.png", 50, false, false},
        {"the drawing cropped into the picture", "images/map24.png", nullptr, 50, true, false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        CImageValue& image = Image("map" + std::to_string(n++));
        image.SetFileNames(c.picture, c.mask, nullptr);
        image.SetGrid(c.grid, 0, 0);
        CCountingView view;
        ASSERT_EQ(image.AttachControl(&view), 1) << c.what;
        if (c.cropped)
            image.ResizeDrawing(0, 0, -10, 0);
        AllPixels(image.GetComposite());
        EXPECT_EQ(!image.GetPicture()->HoldsPixels(), c.letGo) << c.what;
        // The navigator's picture is the picture either way.
        EXPECT_EQ(PixelAt(const_cast<CBitmap*>(image.GetPictureBitmap()), 7, 9),
                  c.picture == std::string("images/clear.png") ? 0x80FFFFFF : Placed(7, 9))
            << c.what;
        image.DetachControl(&view);
    }
}
