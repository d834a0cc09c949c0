// 2D drawing on the recording device: nine-slice frames and the framedef element, bitmap
// clipping, colours of the line operations, segment clipping, ellipses and arcs.
#include "render/Graphics.h"
#include "database/DataNode.h"
#include "platform/ConsoleLog.h"
#include "platform/gfx/Image.h"
#include "render/BitmapFrame.h"
#include "render/ParseColor.h"
#include "tests/render/RenderFixtures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using Quad = qv::gfx::RecordingDevice::Quad;

namespace
{
std::unique_ptr<CBitmap> Blank(int width, int height)
{
    auto bitmap = std::make_unique<CBitmap>();
    bitmap->Create(width, height, false, false);
    return bitmap;
}

// The frame used below: corners 10x10, edges and middle 100 long, a 40x30 decal.
std::unique_ptr<CBitmapFrame> TestFrame()
{
    auto frame = std::make_unique<CBitmapFrame>();
    frame->SetBitmap(Blank(300, 300));
    frame->SetPiece(CBitmapFrame::TopLeft, RECT{0, 0, 10, 10});
    frame->SetPiece(CBitmapFrame::Top, RECT{10, 0, 110, 10});
    frame->SetPiece(CBitmapFrame::TopRight, RECT{110, 0, 120, 10});
    frame->SetPiece(CBitmapFrame::Left, RECT{0, 10, 10, 110});
    frame->SetPiece(CBitmapFrame::Middle, RECT{10, 10, 110, 110});
    frame->SetPiece(CBitmapFrame::Right, RECT{110, 10, 120, 110});
    frame->SetPiece(CBitmapFrame::BottomLeft, RECT{0, 110, 10, 120});
    frame->SetPiece(CBitmapFrame::Bottom, RECT{10, 110, 110, 120});
    frame->SetPiece(CBitmapFrame::BottomRight, RECT{110, 110, 120, 120});
    return frame;
}

// The quads drawn with a repeating texture of a piece's size.
std::vector<Quad> Repeating(const std::vector<Quad>& quads, int width, int height)
{
    std::vector<Quad> out;
    for (const Quad& q : quads)
        if (q.texture->GetWrap() == qv::gfx::Wrap::Repeat && q.texture->Width() == width &&
            q.texture->Height() == height)
            out.push_back(q);
    return out;
}

// The line segments in untextured draws. A segment is one to three quads side by side (its core
// and smoothing fringes), which share its direction and lie across it from one another.
size_t SegmentsIn(const std::vector<std::vector<qv::gfx::Vertex>>& draws)
{
    size_t segments = 0;
    for (const std::vector<qv::gfx::Vertex>& draw : draws)
    {
        const qv::gfx::Vertex* last = nullptr;
        for (size_t at = 0; at + 6 <= draw.size(); at += 6)
        {
            const qv::gfx::Vertex& p = draw[at];
            const qv::gfx::Vertex& q = draw[at + 1];
            const float dx = q.x - p.x, dy = q.y - p.y;
            const bool sameSegment = last && std::fabs(last[1].x - last[0].x - dx) < 1e-3f &&
                                     std::fabs(last[1].y - last[0].y - dy) < 1e-3f &&
                                     std::fabs((p.x - last[0].x) * dx + (p.y - last[0].y) * dy) < 1e-3f;
            segments += !sameSegment;
            last = &draw[at];
        }
    }
    return segments;
}
} // namespace

using GraphicsTest = RecordingCoreTest;

TEST_F(GraphicsTest, FrameEdgesRepeatAndTheLastCopyIsCut)
{
    auto frame = TestFrame();
    CGraphics g(kWidth, kHeight);
    g.BeginSprites();
    frame->Draw(g, RECT{0, 0, 270, 200}, 0xFF808080, nullptr); // top region is 250 wide
    g.EndSprites();
    // Each repeated piece is one quad over its region with a texture of the piece that
    // repeats: 2.5 copies of the top edge, the third cut to 50 pixels.
    auto edges = Repeating(recorder->Quads(), 100, 10);
    ASSERT_EQ(edges.size(), 2u); // top and bottom
    const Quad& top = edges[0];
    EXPECT_FLOAT_EQ(top.left, 10);
    EXPECT_FLOAT_EQ(top.right, 260);
    EXPECT_FLOAT_EQ(top.top, 0);
    EXPECT_FLOAT_EQ(top.bottom, 10);
    EXPECT_EQ(top.source, (RECT{0, 0, 250, 10}));
    EXPECT_EQ(top.colour, 0xFF808080u);
    auto middle = Repeating(recorder->Quads(), 100, 100);
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_EQ(middle[0].source, (RECT{0, 0, 250, 180})); // three across, two down, cut
    EXPECT_FLOAT_EQ(middle[0].left, 10);
    EXPECT_FLOAT_EQ(middle[0].bottom, 190);
}

TEST_F(GraphicsTest, SmallDestinationsDrawOverlappingCornersOnly)
{
    auto frame = TestFrame();
    CGraphics g(kWidth, kHeight);
    frame->Draw(g, RECT{50, 50, 65, 62}, 0xFFFFFFFF, nullptr);
    g.EndSprites();
    auto quads = recorder->Quads();
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_FLOAT_EQ(quads[1].left, 55); // top right corner overlaps the top left one
    EXPECT_FLOAT_EQ(quads[3].top, 52);
}

TEST_F(GraphicsTest, ClipHidingTheLeftStillShowsEveryEdgeCopyInside)
{
    auto frame = TestFrame();
    CGraphics g(kWidth, kHeight);
    RECT clip{150, 0, 320, 240};
    frame->Draw(g, RECT{0, 0, 300, 100}, 0xFFFFFFFF, &clip);
    g.EndSprites();
    auto edges = Repeating(recorder->Quads(), 100, 10);
    ASSERT_EQ(edges.size(), 2u);
    // The copies at 110 (cut to 150..210) and 210 (to 290): the piece's texel 40 at 150.
    EXPECT_FLOAT_EQ(edges[0].left, 150);
    EXPECT_FLOAT_EQ(edges[0].right, 290);
    EXPECT_EQ(edges[0].source, (RECT{40, 0, 180, 10}));
    for (const Quad& q : recorder->Quads())
        EXPECT_GE(q.left, 150);
}

TEST_F(GraphicsTest, LargeDecalIsCentredAndClippedOnlyByTheClip)
{
    auto frame = std::make_unique<CBitmapFrame>();
    frame->SetBitmap(Blank(100, 100));
    frame->SetPiece(CBitmapFrame::Decal, RECT{0, 0, 41, 30});
    CGraphics g(kWidth, kHeight);
    frame->Draw(g, RECT{100, 100, 120, 110}, 0xFFFFFFFF, nullptr);
    g.EndSprites();
    auto quads = recorder->Quads();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].left, 100 + ((20 - 41) >> 1)); // -11: halves rounded down
    EXPECT_FLOAT_EQ(quads[0].top, 100 - 10);
    EXPECT_FLOAT_EQ(quads[0].right, 100 - 11 + 41);
}

TEST_F(GraphicsTest, FramedefElementReadsPiecesAndReportsAMissingPicture)
{
    qvtest::ScopedDataFolder data;
    qv::gfx::Image image;
    image.width = 64;
    image.height = 32;
    image.bgra.assign(64 * 32 * 4, 0xFF);
    std::string png = *qv::gfx::EncodeImagePng(image);
    std::vector<std::string> used;
    RulesetFiles files{[&](const std::string& name) -> std::optional<std::string>
                       {
                           if (name == "frames/box.png")
                               return png;
                           return std::nullopt;
                       },
                       [&](const std::string& name) { used.push_back(name); }};
    std::unique_ptr<CDataNode> xml(
        ParseXmlText("<framedef name=\"box\"><bitmap file=\"frames/box.png\"/>"
                     "<topleft rect=\"0,0,5,6\"/><top>5,0,10,6</top><decal>1,2,3</decal>"
                     "</framedef>",
                     "base.xml", nullptr));
    CBitmapFrame frame;
    ASSERT_EQ(frame.Load(xml.get(), files), 0);
    EXPECT_EQ(frame.GetName(), "box");
    EXPECT_EQ(frame.GetBitmap()->GetWidth(), 64);
    EXPECT_EQ(frame.GetPiece(CBitmapFrame::TopLeft), (RECT{0, 0, 5, 6}));
    EXPECT_EQ(frame.GetPiece(CBitmapFrame::Top), (RECT{5, 0, 15, 6})); // text wins over the attribute
    EXPECT_TRUE(frame.GetPiece(CBitmapFrame::Decal).IsEmpty());        // three numbers are not a rectangle
    EXPECT_TRUE(frame.GetPiece(CBitmapFrame::Middle).IsEmpty());
    EXPECT_EQ(used, std::vector<std::string>{"frames/box.png"});

    std::unique_ptr<CDataNode> missing(ParseXmlText(
        "<framedef name=\"gone\"><bitmap>frames/none.png</bitmap></framedef>", "base.xml", nullptr));
    CBitmapFrame gone;
    ASSERT_EQ(gone.Load(missing.get(), files), 0);
    EXPECT_FALSE(gone.GetBitmap()->HasTextures());
    EXPECT_NE(qvtest::ReadFile(ConsoleLogPath())
                  .find("Ruleset Warning: Could not load framedef resource frames/none.png"),
              std::string::npos);
    EXPECT_EQ(used.back(), "frames/none.png");
    CGraphics g(kWidth, kHeight);
    gone.Draw(g, RECT{0, 0, 100, 100}, 0xFFFFFFFF, nullptr); // draws nothing, without fault
    g.EndSprites();
    EXPECT_TRUE(recorder->Quads().empty());

    std::unique_ptr<CDataNode> nameless(ParseXmlText("<framedef/>", "base.xml", nullptr));
    CBitmapFrame unnamed;
    EXPECT_EQ(unnamed.Load(nameless.get(), files), -1);
}

TEST_F(GraphicsTest, BitmapsAreCutToBoundsAndClip)
{
    auto bitmap = Blank(50, 40);
    CGraphics g(kWidth, kHeight);
    RECT clip{20, 10, 400, 25};
    g.DrawBitmap(bitmap.get(), 0, 0, 0x80FFFFFF, &clip);
    g.DrawBitmap(bitmap.get(), 300, 230, 0xFFFFFFFF, nullptr); // cut by the bounds
    g.DrawBitmap(bitmap.get(), 400, 0, 0xFFFFFFFF, nullptr);   // wholly outside
    g.EndSprites();
    auto quads = recorder->Quads();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].source, (RECT{20, 10, 50, 25}));
    EXPECT_FLOAT_EQ(quads[0].left, 20);
    EXPECT_EQ(quads[0].colour, 0x80FFFFFFu);
    EXPECT_EQ(quads[1].source, (RECT{0, 0, 20, 10}));
}

TEST_F(GraphicsTest, ScaledAndRotatedBitmapsUseTheClipAndRefuseNonFiniteValues)
{
    auto bitmap = Blank(10, 10);
    CGraphics g(kWidth, kHeight);
    RECT clip{0, 0, 15, 15};
    g.DrawBitmapScaled(bitmap.get(), 5, 5, 2.0f, 0xFFFFFFFF, &clip);
    EXPECT_EQ(recorder->EffectiveScissor(), (RECT{0, 0, kWidth, kHeight})); // the clip is put back
    g.EndSprites(); // the quad keeps the clip it was queued under
    auto quads = recorder->Quads();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].left, 5);
    EXPECT_FLOAT_EQ(quads[0].right, 25);
    EXPECT_EQ(quads[0].scissor, (RECT{0, 0, 15, 15}));
    EXPECT_EQ(recorder->EffectiveScissor(), (RECT{0, 0, kWidth, kHeight}));
    recorder->ClearCalls();
    g.DrawBitmapRotated(bitmap.get(), 0, 0, 1.0f, 1.5707963f, 0xFFFFFFFF,
                        nullptr); // a quarter turn about (5, 5)
    g.EndSprites();
    quads = recorder->Quads();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_NEAR(quads[0].left, 0, 1e-3);
    EXPECT_NEAR(quads[0].bottom, 10, 1e-3);
    recorder->ClearCalls();
    g.DrawBitmapScaled(bitmap.get(), 0, 0, NAN, 0xFFFFFFFF, nullptr);
    g.DrawBitmapRotated(bitmap.get(), 0, 0, 1.0f, INFINITY, 0xFFFFFFFF, nullptr);
    EXPECT_TRUE(recorder->Quads().empty());
}

TEST(Colours, ParseColorAndTheLineColourOrder)
{
    struct Case
    {
        const char* text;
        uint32_t parsed; // 0xAABBGGRR
        uint32_t asLine; // what a line draws, 0xAARRGGBB
    } cases[] = {
        {"FF0000", 0x000000FF, 0xFFFF0000}, // six digits: alpha 0, opaque red for lines
        {"#00FF00", 0x0000FF00, 0xFF00FF00},
        {"800000FF", 0x80FF0000, 0x800000FF}, // eight digits keep
                                              // their alpha
        {"#12345678", 0x12785634, 0x12345678},
        {"nonsense", 0, 0xFF000000},
        {"", 0, 0xFF000000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ParseColor(c.text), c.parsed) << c.text;
        EXPECT_EQ(CGraphics::LineColourToDevice(ParseColor(c.text)), c.asLine) << c.text;
    }
    // A tint must be swapped back (and given an alpha).
    EXPECT_EQ(SwapRedBlue(ParseColor("FF0000")) | 0xFF000000u, 0xFFFF0000u);
    EXPECT_EQ(ParseColor(nullptr), 0u);
}

// What a control takes (a text colour, a tint): six digits are an opaque colour.
TEST(Colours, ControlColoursAreOpaqueInSixDigits)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"#7A1F1F", 0xFF7A1F1F},
        {"7a1f1f", 0xFF7A1F1F},
        {"0x102030", 0xFF102030},
        {"80112233", 0x80112233},
        {"#00FFFFFF", 0x00FFFFFF},
        {"FFF", 0xFF000FFF},
        {"", 0},
        {"none", 0},
    };
    for (const auto& [text, colour] : cases)
        EXPECT_EQ(ParseOpaqueColor(text), colour) << text;
    EXPECT_EQ(ParseOpaqueColor(nullptr), 0u);
}

TEST(Colours, SegmentClippingTable)
{
    struct Case
    {
        float x1, y1, x2, y2;
        bool visible;
        float cx1, cy1, cx2, cy2;
    } cases[] = {
        {5, 5, 8, 8, true, 5, 5, 8, 8},      // inside
        {-10, 5, 30, 5, true, 0, 5, 20, 5},  // through, both ends cut
        {-5, -5, -1, 30, false, 0, 0, 0, 0}, // wholly left
        {0, 0, 20, 20, true, 0, 0, 20, 20},  // on the edges counts as inside
        {10, -10, 10, 50, true, 10, 0, 10, 20}, {-10, 10, 10, -10, true, 0, 0, 0, 0}, // touches the corner
    };
    RECT clip{0, 0, 20, 20};
    for (const Case& c : cases)
    {
        float x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        ASSERT_EQ(CGraphics::ClipLine(x1, y1, x2, y2, clip), c.visible) << c.x1 << "," << c.y1;
        if (!c.visible)
            continue;
        EXPECT_FLOAT_EQ(x1, c.cx1);
        EXPECT_FLOAT_EQ(y1, c.cy1);
        EXPECT_FLOAT_EQ(x2, c.cx2);
        EXPECT_FLOAT_EQ(y2, c.cy2);
    }
}

TEST_F(GraphicsTest, ShapesUseTheirSegmentCountsAndGuards)
{
    CGraphics g(kWidth, kHeight);
    auto segments = [&]
    {
        size_t n = SegmentsIn(recorder->ColourDraws());
        EXPECT_LE(recorder->ColourDraws().size(), 1u) << "a shape is one draw";
        recorder->ClearCalls();
        return n;
    };
    g.DrawEllipse(0, 0, 30, 30, 0xFF0000FF, 1.0f, nullptr);
    EXPECT_EQ(segments(), 20u);
    g.DrawEllipse(0, 0, 240, 240, 0xFF0000FF, 1.0f, nullptr); // as large as fits the target
    EXPECT_EQ(segments(), 40u);
    g.DrawArc(100, 100, 30, 0.0f, 3.14159f, 0xFF0000FF, 1.0f, nullptr);
    EXPECT_EQ(segments(), 10u);
    g.DrawArc(100, 100, 2000000000, 0.0f, 6.0f, 0xFF0000FF, 1.0f, nullptr); // huge radius: bounded
    EXPECT_LE(segments(), 1024u);
    g.DrawArc(100, 100, 30, NAN, 1.0f, 0xFF0000FF, 1.0f, nullptr);
    EXPECT_EQ(segments(), 0u);

    g.DrawRect(10, 20, 50, 30, 0x000000FF, true); // one line, as wide as the rectangle is high
    auto draws = recorder->ColourDraws();
    ASSERT_EQ(draws.size(), 1u);
    float top = 1e9f, bottom = -1e9f;
    for (const auto& v : draws[0])
        top = std::min(top, v.y), bottom = std::max(bottom, v.y);
    // Half a pixel down: the device's pixel centres, so that rows 20..29 are covered.
    EXPECT_FLOAT_EQ(top, 20.5f);
    EXPECT_FLOAT_EQ(bottom, 30.5f);
    EXPECT_EQ(draws[0][0].colour, 0xFFFF0000u); // alpha 0 is opaque, red from the low byte

    CGraphics measuring;
    measuring.DrawLine(0, 0, 10, 10, 0, 1, nullptr);
    measuring.DrawBitmap(nullptr, 0, 0, 0, nullptr);
    EXPECT_EQ(measuring.GetLineHeight(), 0);
    EXPECT_EQ(measuring.GetFontColor(), 0u);
    SIZE size{7, 7};
    EXPECT_EQ(measuring.MeasureText("abc", 3, &size), 0);
    EXPECT_EQ(size.cx, 7);
}

// Lines that reach no pixel the device draws cost no vertices: a zoomed-in map's pointers lie
// mostly outside its control. A line reaches its width and two pixels (smoothing, pixel centres)
// beyond its points; a joined line is drawn whole or not at all.
TEST_F(GraphicsTest, SegmentsReachingNoDrawnPixelAreLeftOut)
{
    CGraphics g(kWidth, kHeight);
    const POINT across[] = {{0, 150}, {150, 150}, {150, 400}};
    const POINT outside[] = {{0, 0}, {50, 0}, {50, 50}};
    struct Case
    {
        const char* what;
        std::function<void()> draw;
        size_t segments;
    };
    const Case cases[] = {
        {"ellipse outside", [&] { g.DrawEllipse(300, 300, 400, 400, 0xFF0000FF, 1.0f, nullptr); }, 0},
        {"ellipse on the clip's corner: the quarter inside and its neighbours",
         [&] { g.DrawEllipse(160, 160, 240, 240, 0xFF0000FF, 1.0f, nullptr); }, 7},
        {"arc outside", [&] { g.DrawArc(0, 0, 60, 0.0f, 3.0f, 0xFF0000FF, 2.0f, nullptr); }, 0},
        {"line outside", [&] { g.DrawLine(0, 0, 90, 90, 0xFF0000FF, 1.0f, nullptr); }, 0},
        {"line beside, within its reach", [&] { g.DrawLine(0, 98, 150, 98, 0xFF0000FF, 1.0f, nullptr); }, 1},
        {"line beside, beyond its reach", [&] { g.DrawLine(0, 96, 150, 96, 0xFF0000FF, 1.0f, nullptr); }, 0},
        {"wide line beside", [&] { g.DrawLine(0, 90, 150, 90, 0xFF0000FF, 8.0f, nullptr); }, 1},
        {"joined line across, drawn whole", [&] { g.DrawPolyline(across, 3, 0xFF0000FF, 1.0f, nullptr); }, 2},
        {"joined line outside", [&] { g.DrawPolyline(outside, 3, 0xFF0000FF, 1.0f, nullptr); }, 0},
    };
    g.PushClip(RECT{100, 100, 200, 200});
    for (const Case& c : cases)
    {
        recorder->ClearCalls();
        c.draw();
        EXPECT_EQ(SegmentsIn(recorder->ColourDraws()), c.segments) << c.what;
    }
    g.PopClip();
    // Without a clip, the target bounds what is drawn.
    recorder->ClearCalls();
    g.DrawEllipse(400, 300, 500, 400, 0xFF0000FF, 1.0f, nullptr);
    EXPECT_TRUE(recorder->ColourDraws().empty());
}

TEST_F(GraphicsTest, TinyPiecesCostNoMoreQuadsThanLargeOnes)
{
    // 1x1 pieces over the whole target: nine quads, not one per pixel.
    auto frame = std::make_unique<CBitmapFrame>();
    frame->SetBitmap(Blank(3, 3));
    for (int piece = 0; piece < CBitmapFrame::Decal; ++piece)
        frame->SetPiece(CBitmapFrame::Piece(piece), RECT{piece % 3, piece / 3, piece % 3 + 1, piece / 3 + 1});
    CGraphics g(kWidth, kHeight);
    frame->Draw(g, RECT{0, 0, kWidth, kHeight}, 0xFFFFFFFF, nullptr);
    g.EndSprites();
    EXPECT_EQ(recorder->Quads().size(), 9u);
}

// Scaled pictures under one clip are queued together: the tokens of a zoomed map go to the
// device in one draw per texture, not one draw each.
TEST_F(GraphicsTest, ScaledPicturesUnderOneClipShareTheirDraw)
{
    auto bitmap = Blank(10, 10);
    CGraphics g(kWidth, kHeight);
    g.BeginSprites();
    RECT clip{0, 0, 300, 200};
    for (int i = 0; i < 12; ++i)
        g.DrawBitmapScaled(bitmap.get(), 20 * i, 10, 0.5f, 0xFFFFFFFF, &clip);
    g.EndSprites();
    size_t draws = 0;
    for (const auto& call : recorder->Calls())
        draws += call.op == qv::gfx::RecordingDevice::Op::Draw;
    EXPECT_EQ(draws, 1u);
    EXPECT_EQ(recorder->Quads().size(), 12u);
    // Nothing of them reaches past the clip: a quad lies inside it or is cut by it.
    for (const Quad& quad : recorder->Quads())
        EXPECT_TRUE((quad.left >= clip.left && quad.top >= clip.top && quad.right <= clip.right &&
                     quad.bottom <= clip.bottom) ||
                    quad.scissor == clip)
            << quad.left << "," << quad.top;
}

// The tiles of a large scaled picture that land outside the clip are not drawn at all (a map
// zoomed in shows few of its tiles).
TEST_F(GraphicsTest, TilesOfAScaledPictureOutsideTheClipAreNotDrawn)
{
    auto map = std::make_unique<CBitmap>();
    ASSERT_TRUE(map->Create(2048, 1024, false, true)); // 4 x 2 tiles of 512
    CGraphics g(kWidth, kHeight);
    struct Case
    {
        int x, y;
        float scale;
        RECT clip;
        size_t tiles;
    };
    const Case cases[] = {
        {0, 0, 2.0f, RECT{0, 0, 300, 200}, 1},       // the top-left tile alone
        {-1100, 0, 2.0f, RECT{0, 0, 300, 200}, 1},   // the first tile lies left of it
        {0, 0, 0.1f, RECT{0, 0, 320, 240}, 8},       // all of it in view
        {-700, -300, 1.0f, RECT{0, 0, 320, 240}, 2}, // across two tiles
        {400, 300, 1.0f, RECT{0, 0, 320, 240}, 0},   // wholly outside
    };
    for (const Case& c : cases)
    {
        recorder->ClearCalls();
        g.BeginSprites();
        g.DrawBitmapScaled(map.get(), c.x, c.y, c.scale, 0xFFFFFFFF, &c.clip);
        g.EndSprites();
        EXPECT_EQ(recorder->Quads().size(), c.tiles) << c.x << "," << c.y << " at " << c.scale;
    }
}
