// Pointers on the real OpenGL device (Xvfb, Mesa): a cone and a circle with the grid squares
// they cover, drawn by the pointer layer over a grey picture; the frame is kept as a PNG.
#include "platform/gfx/Image.h"
#include "render/Graphics.h"
#include "table/PointerColours.h"
#include "table/PointerContainer.h"
#include "table/PointerInstance.h"
#include "tests/render/RenderFixtures.h"
#include "tests/table/PointerLayerFixture.h"

namespace
{
// The frame size and the grey it is cleared to. The checks below read pixels at fixed points of
// this frame.
constexpr int kWidth = 240, kHeight = 200;
constexpr uint32_t kGrey = 0xFF808080;

// Pointers of a picture that is no database node.
class CLoosePointers : public CPointerContainer
{
public:
    // The pointers belong to no node: the path is empty and the node is null.
    std::string GetNodePath() const override { return std::string(); }
    CDataBaseNode* GetNode() const override { return nullptr; }
};

int Red(uint32_t argb)
{
    // The channels of a 0xAARRGGBB value, each from 0 to 255.
    return (argb >> 16) & 0xFF;
}
int Green(uint32_t argb)
{
    return (argb >> 8) & 0xFF;
}
int Blue(uint32_t argb)
{
    return argb & 0xFF;
}

class PointerGlTest : public GlCoreTest
{
protected:
    void TearDown() override
    {
        // The owner colour set in the test is cleared before the base teardown.
        ClearPointerOwnerColours();
        GlCoreTest::TearDown();
    }
};
} // namespace

TEST_F(PointerGlTest, AConeAndACircleShowWithTheirShadowsOverTheGridSquaresTheyCover)
{
    Open(kWidth, kHeight);
    // With no device opened, the test ends without checking anything.
    if (!device)
        return;
    device->SetDepthState(false, false);
    CLoosePointers pointers;
    pointertest::CTestPointerLayer layer;
    // With origin 0,0, picture coordinates are frame pixels.
    layer.origin = POINT{0, 0};
    layer.SetPointerContainer(&pointers);
    SetUserPointerColour(0x0000FF, "", true); // red
    // The cone starts at 60,170 and points up to 60,90, 80 long. The circle is centred on 170,100
    // with radius 40, so its ring crosses x 210.
    pointers.AddOrUpdatePointer("", 1, 60, 170, 60, 90, PointerCone, "");
    pointers.AddOrUpdatePointer("", 2, 170, 100, 210, 100, PointerCircle, "");
    {
        // The areas are drawn before the pointers, so the lines and shadows lie over the tinted
        // squares.
        CGraphics graphics(kWidth, kHeight);
        graphics.BeginDraw();
        graphics.Clear(kGrey);
        layer.DrawPointerAreas(graphics, RECT{0, 0, kWidth, kHeight}, 20, POINT{0, 0});
        layer.DrawPointers(graphics);
        graphics.EndDraw();
    }
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(device->ReadBackBuffer(qv::gfx::Rect{0, 0, kWidth, kHeight}, bgra));
    qv::gfx::Image frame;
    frame.width = kWidth, frame.height = kHeight, frame.bgra = bgra;
    if (auto png = qv::gfx::EncodeImagePng(frame))
        qvtest::WriteFile("pointer_layer_gl.png", *png);
    // The read-back alpha is forced to 0xFF, so the comparisons with kGrey test colour alone.
    auto at = [&](int x, int y) { return frame.Pixel(x, y) | 0xFF000000u; };

    struct Case
    {
        const char* what;
        int x, y;
        enum
        {
            Tinted,
            Plain,
            Line
        } kind;
    } cases[] = {
        {"a square inside the circle", 165, 85, Case::Tinted},
        {"a square beside the circle", 225, 115, Case::Plain},
        {"the circle's right", 210, 100, Case::Line},
        {"a square inside the cone", 45, 125, Case::Tinted},
        {"a square left of the cone", 5, 145, Case::Plain},
        {"the top of the cone's arc", 60, 90, Case::Line},
        {"above the cone", 60, 60, Case::Plain},
    };
    for (const Case& c : cases)
    {
        const uint32_t pixel = at(c.x, c.y);
        switch (c.kind)
        {
        case Case::Plain:
            EXPECT_EQ(pixel, kGrey) << c.what;
            break;
        case Case::Tinted:
            // A quarter of red over the grey.
            EXPECT_NEAR(Red(pixel), 0xA0, 16) << c.what;
            // A fill of alpha 0x40 over 0x80 grey gives red 0x80 + 0.25 × (0xFF − 0x80), about
            // 0xA0. Green and blue become 0x80 × 0.75, which is 0x60.
            EXPECT_NEAR(Green(pixel), 0x60, 16) << c.what;
            EXPECT_NEAR(Blue(pixel), 0x60, 16) << c.what;
            break;
        case Case::Line:
            EXPECT_GT(Red(pixel), 200) << c.what;
            EXPECT_LT(Green(pixel), 60) << c.what;
            break;
        }
    }
    // The shadow: darker than the grey just outside the red ring.
    int darkest = 255;
    // Pixels whose red is under 0x70 are neither the ring nor a tinted square, whose red is near
    // 0xA0. A green among them below 0x60 must come from the shadow, not the grey.
    for (int x = 205; x <= 216; ++x)
        if (Red(at(x, 100)) < 0x70)
            darkest = std::min(darkest, Green(at(x, 100)));
    EXPECT_LT(darkest, 0x60);
}
