// The script type "bitmap": pixels and size read from scripts, and the fixed error texts.
#include "render/Bitmap.h"
#include "tests/render/RenderFixtures.h"
#include "tests/script/ScriptTestSupport.h"

using BitmapScriptTest = RecordingCoreTest;

TEST_F(BitmapScriptTest, ScriptsReadPixelsAndSizeWithOneBasedCoordinates)
{
    qvtest::ScriptFixtureState state;
    CBitmap bitmap;
    // Create returns 1 on success; the pixel set at zero-based (2, 1) is the one scripts read as
    // getPixel(3, 2), with one-based coordinates.
    ASSERT_EQ(bitmap.Create(3, 2, false, false), 1);
    ASSERT_EQ(bitmap.Lock(nullptr), 1);
    bitmap.ClearPixels();
    bitmap.SetColor(2, 1, 0x00302010); // red 0x10, green 0x20, blue 0x30
    bitmap.SetAlpha(2, 1, 200);
    bitmap.Unlock();

    qvtest::ScriptEnv env(state.L());
    env.Bind("pic", bitmap);
    ASSERT_EQ(env.Run("local p = pic.getPixel(3, 2)\n"
                      "rgba = p.r .. ',' .. p.g .. ',' .. p.b .. ',' .. p.a\n"
                      "alpha = pic.getAlpha(3.9, 2)\n"
                      "size = pic.getWidth() .. 'x' .. pic.getHeight()\n"
                      "kind = type(pic)\n"),
              0);
    EXPECT_EQ(env.Get("rgba"), "16,32,48,200");
    EXPECT_EQ(env.Get("alpha"), "200");
    EXPECT_EQ(env.Get("size"), "3x2");
    EXPECT_EQ(env.Get("kind"), "bitmap");
    // Reading pixels from scripts leaves the bitmap unlocked.
    EXPECT_FALSE(bitmap.IsLocked());
}

TEST_F(BitmapScriptTest, BadCoordinatesRaiseTheFixedTexts)
{
    qvtest::ScriptFixtureState state;
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(3, 2, false, false), 1);
    qvtest::ScriptEnv env(state.L());
    env.Bind("pic", bitmap);
    // A missing or non-numeric argument gives the invalid-argument text; 0 and 4 lie outside
    // columns 1 to 3, 3 outside rows 1 to 2, and NaN from 0/0 or 1e300 also count as X out of
    // bounds.
    struct Case
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"pic.getPixel(1)", "Invalid argument(s) to getPixel"},
        {"pic.getPixel('a', 1)", "Invalid argument(s) to getPixel"},
        {"pic.getPixel(0, 1)", "X index out of bounds in a call to getPixel"},
        {"pic.getPixel(4, 1)", "X index out of bounds in a call to getPixel"},
        {"pic.getPixel(1, 3)", "Y index out of bounds in a call to getPixel"},
        {"pic.getPixel(0/0, 1)", "X index out of bounds in a call to getPixel"},
        {"pic.getAlpha(1e300, 1)", "X index out of bounds in a call to getAlpha"},
    };
    for (const Case& c : cases)
    {
        state.log.lines.clear();
        // Prefixing "local x = " makes each call a statement; the run must fail and the log must
        // hold that exact text.
        EXPECT_NE(env.Run(std::string("local x = ") + c.call), 0) << c.call;
        EXPECT_TRUE(state.log.Contains(c.error)) << c.call;
    }
}

TEST_F(BitmapScriptTest, ADestroyedBitmapAnswersNothing)
{
    qvtest::ScriptFixtureState state;
    qvtest::ScriptEnv env(state.L());
    {
        CBitmap bitmap;
        ASSERT_EQ(bitmap.Create(1, 1, false, false), 1);
        env.Bind("pic", bitmap);
        // The script keeps its own reference in keep, which outlives the bitmap once the block
        // ends.
        ASSERT_EQ(env.Run("keep = pic"), 0);
    }
    // Calling through that reference after the bitmap is destroyed is no error: getWidth gives
    // nil.
    EXPECT_EQ(env.Run("w = keep.getWidth()"), 0);
    EXPECT_EQ(env.Get("w"), "nil");
}
