// Repeated frame pieces on the real device: one repeating quad per piece, or the blocks of copies
// of an atlas, draw the same pixels as laying every copy of the piece alone.
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "render/Graphics.h"
#include "render/PictureAtlas.h"
#include "tests/render/RenderFixtures.h"

#include "platform/Paths.h"
#include "platform/gfx/Image.h"
#include "tests/gfx/TestPictures.h"

using qv::gfx::Image;

namespace
{
// Both the frame's destination {7,5,291,196} and its clip fit inside this target, and each drawing
// is read back at this size, four bytes per pixel.
constexpr int kFrameWidth = 300, kFrameHeight = 200;

// Every pixel different, some half transparent and some fully.
Image Speckled(int width, int height)
{
    return qvtest::MakePicture(width, height,
                               [](int x, int y)
                               {
                                   // Alpha is 0 where x+y is a multiple of 7, else 128 where x*y
                                   // is a multiple of 5, else 255; for example (0,0) gives 0
                                   // because the first test wins, (1,5) gives 128 and (1,1) gives
                                   // 255.
                                   int alpha = (x + y) % 7 == 0 ? 0 : (x * y) % 5 == 0 ? 128 : 255;
                                   return qvtest::Argb(alpha, (x ^ y) * 29, x * 5 + y * 53, x * 37 + y * 11);
                               });
}

// The pieces of one frame: corners, edges and a middle of awkward sizes in a 24x24 picture.
void SetPieces(CBitmapFrame& frame, int edge, int middle)
{
    // Corners are a fixed 4x3 in the picture's corners. Right is one taller than Left, Bottom two
    // wider than Top, and Middle one taller than wide, so the repeat counts differ from piece to
    // piece. At edge 22, Top spans 4..26, past the 24-pixel picture.
    frame.SetPiece(CBitmapFrame::TopLeft, RECT{0, 0, 4, 3});
    frame.SetPiece(CBitmapFrame::Top, RECT{4, 0, 4 + edge, 3});
    frame.SetPiece(CBitmapFrame::TopRight, RECT{20, 0, 24, 3});
    frame.SetPiece(CBitmapFrame::Left, RECT{0, 3, 4, 3 + edge});
    frame.SetPiece(CBitmapFrame::Middle, RECT{5, 5, 5 + middle, 5 + middle + 1});
    frame.SetPiece(CBitmapFrame::Right, RECT{20, 3, 24, 3 + edge + 1});
    frame.SetPiece(CBitmapFrame::BottomLeft, RECT{0, 21, 4, 24});
    frame.SetPiece(CBitmapFrame::Bottom, RECT{4, 21, 4 + edge + 2, 24});
    frame.SetPiece(CBitmapFrame::BottomRight, RECT{20, 21, 24, 24});
}

// The frame drawn copy by copy, each copy cut to its own place, the region and the clip.
void DrawCopyByCopy(CGraphics& g, const CBitmapFrame& frame, const RECT& d, uint32_t tint, const RECT& clip)
{
    // Pieces are read again on each use; the frame does not change while it is drawn.
    auto piece = [&](CBitmapFrame::Piece p) { return frame.GetPiece(p); };
    auto corner = [&](CBitmapFrame::Piece p, int x, int y)
    {
        // A corner is drawn whole at its place and cut only by the clip, not by the other pieces.
        RECT place = qv::gfx::Intersect(RECT{x, y, x + piece(p).Width(), y + piece(p).Height()}, clip);
        g.DrawBitmapSection(frame.GetBitmap(), piece(p), x, y, tint, &place);
    };
    auto repeat = [&](CBitmapFrame::Piece p, RECT region)
    {
        RECT s = piece(p);
        // Copies start at the region's top-left corner and step by the piece's size. For Top at
        // edge 7, the region runs 11..287, which is 276 wide: 39 whole copies and a 40th that is
        // cut to 3 pixels.
        for (int y = region.top; y < region.bottom; y += s.Height())
            for (int x = region.left; x < region.right; x += s.Width())
            {
                // Each copy is cut to its region and then to the clip. A copy with nothing left is
                // not drawn.
                RECT limit = qv::gfx::Intersect(
                    qv::gfx::Intersect(RECT{x, y, x + s.Width(), y + s.Height()}, region), clip);
                if (!limit.IsEmpty())
                    g.DrawBitmapSection(frame.GetBitmap(), s, x, y, tint, &limit);
            }
    };
    using F = CBitmapFrame;
    auto w = [&](F::Piece p) { return piece(p).Width(); };
    auto h = [&](F::Piece p) { return piece(p).Height(); };
    // The right and bottom corners are placed back from d's far sides by their own widths and
    // heights.
    corner(F::TopLeft, d.left, d.top);
    corner(F::TopRight, d.right - w(F::TopRight), d.top);
    corner(F::BottomLeft, d.left, d.bottom - h(F::BottomLeft));
    corner(F::BottomRight, d.right - w(F::BottomRight), d.bottom - h(F::BottomRight));
    // Each edge fills the space between its two corners and is as thick as its own piece.
    repeat(F::Top, RECT{d.left + w(F::TopLeft), d.top, d.right - w(F::TopRight), d.top + h(F::Top)});
    repeat(F::Left, RECT{d.left, d.top + h(F::TopLeft), d.left + w(F::Left), d.bottom - h(F::BottomLeft)});
    repeat(F::Right,
           RECT{d.right - w(F::Right), d.top + h(F::TopRight), d.right, d.bottom - h(F::BottomRight)});
    repeat(F::Bottom,
           RECT{d.left + w(F::BottomLeft), d.bottom - h(F::Bottom), d.right - w(F::BottomRight), d.bottom});
    // The middle is bounded by the edge pieces' sizes, not by the corners' sizes.
    repeat(F::Middle,
           RECT{d.left + w(F::Left), d.top + h(F::Top), d.right - w(F::Right), d.bottom - h(F::Bottom)});
}

class FrameRepeatTest : public GlCoreTest
{
protected:
    void SetUp() override { Open(kFrameWidth, kFrameHeight); }

    template <class DrawFn> std::vector<uint8_t> Drawn(DrawFn draw)
    {
        // Both drawings start from the same opaque clear colour, and the check at the end compares
        // against that colour.
        device->Clear(nullptr, 0xFF204060, true, true);
        {
            // The graphics object is scoped so that its scene has ended and the object is gone
            // before the back buffer is read.
            CGraphics g(kFrameWidth, kFrameHeight);
            g.BeginScene();
            g.BeginSprites();
            draw(g);
            g.EndSprites();
            g.EndScene();
        }
        std::vector<uint8_t> bgra;
        // A failed read is recorded as a test failure, and the vector is still returned.
        EXPECT_TRUE(device->ReadBackBuffer(qv::gfx::Rect{0, 0, kFrameWidth, kFrameHeight}, bgra));
        return bgra;
    }
};
} // namespace

TEST_F(FrameRepeatTest, RepeatingQuadsDrawTheSamePixelsAsEveryCopyAlone)
{
    struct Case
    {
        int edge, middle;
    } cases[] = {{1, 1}, {2, 1}, {3, 5}, {7, 9}, {16, 14}, {22, 21} /* pieces past the picture's edge */};
    for (const Case& c : cases)
    {
        CBitmapFrame frame;
        auto bitmap = std::make_unique<CBitmap>();
        // The picture is built fresh for each case and moved into the frame, which holds it from
        // then on.
        ASSERT_TRUE(bitmap->LoadFromImage(Speckled(24, 24), false));
        frame.SetBitmap(std::move(bitmap));
        SetPieces(frame, c.edge, c.middle);
        RECT d{7, 5, 291, 196};
        // The clip cuts the destination on the left at 20, the right at 250 and the bottom at 180.
        // Its top at 2 lies above d.top, so it does not cut the top.
        RECT clip{20, 2, 250, 180};
        // The tint's alpha of 0xE0 blends with the picture's own alpha, so translucent texels are
        // tested too.
        const uint32_t tint = 0xE0FFC080;
        std::vector<uint8_t> repeated = Drawn([&](CGraphics& g) { frame.Draw(g, d, tint, &clip); });
        std::vector<uint8_t> copies = Drawn([&](CGraphics& g) { DrawCopyByCopy(g, frame, d, tint, clip); });
        // The same from the blocks of copies an atlas holds.
        CPictureAtlas atlas;
        // The atlas is built from this frame alone, and the same Draw call then takes its pieces
        // from the atlas. Clear comes before the next case, which draws from its own texture.
        atlas.Build({&frame}, {});
        std::vector<uint8_t> fromAtlas = Drawn([&](CGraphics& g) { frame.Draw(g, d, tint, &clip); });
        atlas.Clear();
        ASSERT_EQ(repeated.size(), copies.size());
        ASSERT_EQ(fromAtlas.size(), copies.size());
        int differing = 0, differingFromAtlas = 0;
        for (size_t i = 0; i < repeated.size(); ++i)
        {
            // Bytes are compared one by one, and a difference of 1 is allowed.
            differing += std::abs(int(repeated[i]) - int(copies[i])) > 1;
            differingFromAtlas += std::abs(int(fromAtlas[i]) - int(copies[i])) > 1;
        }
        EXPECT_EQ(differing, 0) << "pieces " << c.edge << ", " << c.middle;
        EXPECT_EQ(differingFromAtlas, 0) << "pieces " << c.edge << ", " << c.middle;
        // Only the edge-3 case is saved as a picture.
        if (c.edge == 3)
        {
            Image shot{kFrameWidth, kFrameHeight, repeated};
            qv::gfx::SaveImagePng(shot, qv::InstallFolder() + "frame-repeat-actual.png"); // to look at
        }
        // Something was drawn: the middle shows the piece, not the clear colour.
        EXPECT_NE(std::memcmp(&repeated[(100 * kFrameWidth + 100) * 4], "\x60\x40\x20\xFF", 4), 0);
    }
}
