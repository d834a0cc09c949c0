// Portraits composed through a portrait set: the size and the mask's place, the blend at the
// mask's edge values, and a base alone when there is no portrait picture.
#include "render/PortraitComposite.h"
#include "render/Bitmap.h"
#include "tests/render/RenderFixtures.h"

#include <array>
#include <functional>

namespace
{
// A picture whose pixels come from a function of x and y (BGRA bytes).
void Paint(CBitmap& bitmap, int width, int height,
           const std::function<std::array<uint8_t, 4>(int, int)>& shade)
{
    ASSERT_EQ(bitmap.Create(width, height, false, false), 1);
    ASSERT_TRUE(bitmap.Lock(nullptr));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            std::array<uint8_t, 4> p = shade(x, y);
            bitmap.SetColor(x, y, uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            bitmap.SetAlpha(x, y, p[3]);
        }
    bitmap.Unlock();
}

std::array<uint8_t, 4> ReadPixel(CBitmap& bitmap, int x, int y)
{
    std::array<uint8_t, 4> p{};
    bitmap.Lock(nullptr);
    bitmap.GetPixel(p.data(), x, y, true);
    bitmap.Unlock();
    return p;
}
} // namespace

using PortraitCompositeTest = RecordingCoreTest;

TEST_F(PortraitCompositeTest, TheMaskSitsCentredInALargerBaseAndBlendsByItsAlpha)
{
    CBitmap mask, base, portrait, composite;
    // The left half of the mask lets nothing through, the right half everything.
    Paint(mask, 64, 64,
          [](int x, int) {
              return std::array<uint8_t, 4>{0, 0, 0, uint8_t(x < 32 ? 0 : 255)};
          });
    Paint(base, 80, 72, [](int, int) { return std::array<uint8_t, 4>{10, 20, 30, 40}; });
    Paint(portrait, 64, 64, [](int, int) { return std::array<uint8_t, 4>{200, 100, 50, 255}; });
    const PortraitLayout layout = MeasurePortrait(mask, &base);
    EXPECT_EQ(layout.width, 80);
    EXPECT_EQ(layout.height, 72);
    EXPECT_EQ(layout.maskX, 8);
    EXPECT_EQ(layout.maskY, 4);
    ASSERT_EQ(composite.Create(80, 72, false, false), 1);
    ASSERT_TRUE(ComposePortrait(composite, mask, &base, &portrait));

    struct Case
    {
        int x, y;
        std::array<uint8_t, 4> expected;
    };
    const Case cases[] = {
        {0, 0, {10, 20, 30, 40}},           // outside the mask: base
        {8 + 10, 4 + 10, {10, 20, 30, 40}}, // mask alpha 0: base unchanged
        {8 + 40, 4 + 10, {200 * 255 / 256, 100 * 255 / 256, 50 * 255 / 256, 255}}, // alpha 255
        {8 + 63, 4 + 63, {200 * 255 / 256, 100 * 255 / 256, 50 * 255 / 256, 255}},
        {8 + 64, 4 + 63, {10, 20, 30, 40}}, // just past the mask
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadPixel(composite, c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST_F(PortraitCompositeTest, WithoutAPortraitTheBaseShowsAloneAndWithoutABaseTheMaskSetsTheSize)
{
    CBitmap mask, base, composite;
    Paint(mask, 20, 30, [](int, int) { return std::array<uint8_t, 4>{0, 0, 0, 255}; });
    Paint(base, 10, 40, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 4}; });
    const PortraitLayout layout = MeasurePortrait(mask, &base);
    EXPECT_EQ(layout.width, 20);
    EXPECT_EQ(layout.height, 40);
    EXPECT_EQ(layout.maskX, 0);
    EXPECT_EQ(layout.maskY, 5);
    ASSERT_EQ(composite.Create(20, 40, false, false), 1);
    ASSERT_TRUE(ComposePortrait(composite, mask, &base, nullptr));
    EXPECT_EQ(ReadPixel(composite, 9, 39), (std::array<uint8_t, 4>{1, 2, 3, 4}));

    const PortraitLayout alone = MeasurePortrait(mask, nullptr);
    EXPECT_EQ(alone.width, 20);
    EXPECT_EQ(alone.height, 30);
    EXPECT_EQ(alone.maskX + alone.maskY, 0);
}
