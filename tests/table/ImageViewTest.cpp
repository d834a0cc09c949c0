// The image control's view rules as tables: the clamp that keeps the picture covering the
// control, the wheel's steps about the mouse, the scroller's zoom, the pan's range, the part in
// view and the navigator.
#include "table/ImageView.h"

#include <gtest/gtest.h>

namespace
{
ImageView At(int x, int y, int percent)
{
    ImageView view;
    view.viewX = x;
    view.viewY = y;
    view.SetPercent(percent);
    return view;
}
} // namespace

TEST(ImageView, ClampKeepsThePictureCoveringTheControl)
{
    struct Case
    {
        const char* what;
        ImageView view;
        SIZE control, image;
        int x, y, percent;
    } cases[] = {
        {"too small a zoom grows to the larger fit", At(0, 0, 50), {400, 400}, {1000, 500}, 0, 0, 80},
        {"an origin right of the control goes back to 0", At(30, 20, 100), {400, 400}, {1000, 500}, 0, 0, 100},
        {"an origin too far left stops at the far edge", At(-900, -400, 100), {400, 400}, {1000, 500}, -600, -100, 100},
        {"a picture exactly the control's size stays at 0", At(-100, 77, 100), {200, 200}, {200, 200}, 0, 0, 100},
        {"an image without size sets no limit", At(-5, 9, 3), {200, 200}, {0, 0}, -5, 9, 3},
    };
    for (const Case& c : cases)
    {
        ImageView view = c.view;
        view.Clamp(c.control, c.image);
        EXPECT_EQ(view.viewX, c.x) << c.what;
        EXPECT_EQ(view.viewY, c.y) << c.what;
        EXPECT_EQ(view.zoomPercent, c.percent) << c.what;
    }
    // The fit factor is exact, so the picture covers the control to the last pixel.
    ImageView view = At(0, 0, 10);
    view.Clamp(SIZE{400, 400}, SIZE{300, 300});
    EXPECT_GE(view.zoomFactor * 300, 400.0f);
    EXPECT_EQ(view.zoomPercent, 133);
}

TEST(ImageView, WheelStepsTenPercentAboutTheMouseAndStopsAtTheFit)
{
    const SIZE control{400, 400}, image{1000, 500};
    struct Case
    {
        int startPercent, notches, percent;
    } cases[] = {
        {100, -1, 90}, {90, -1, 80}, {80, -1, 80}, {80, -5, 80}, {95, 1, 100}, {95, -1, 80}, {100, 3, 130},
    };
    for (const Case& c : cases)
    {
        ImageView view = At(0, 0, c.startPercent);
        view.Wheel(c.notches, POINT{0, 0}, control, image);
        EXPECT_EQ(view.zoomPercent, c.percent) << c.startPercent << " " << c.notches;
        EXPECT_FLOAT_EQ(view.zoomFactor, c.percent / 100.0f);
    }
    // The picture point under the mouse stays under it: (300, 200) at 100% is picture pixel
    // (400, 300) with the origin at (-100, -100); at 200% it must still be under (300, 200).
    ImageView view = At(-100, -100, 100);
    view.Wheel(10, POINT{300, 200}, control, image);
    EXPECT_EQ(view.zoomPercent, 200);
    EXPECT_EQ(view.viewX, 300 - 400 * 2);
    EXPECT_EQ(view.viewY, 200 - 300 * 2);
}

TEST(ImageView, ZoomNeverReachesZero)
{
    // Without a size nothing holds the zoom up: the last positive step is the floor.
    ImageView view = At(0, 0, 10);
    for (int i = 0; i < 5; ++i)
        view.Wheel(-1, POINT{50, 50}, SIZE{100, 100}, SIZE{0, 0});
    EXPECT_EQ(view.zoomPercent, 10);
    view.Wheel(-1000000, POINT{50, 50}, SIZE{100, 100}, SIZE{0, 0});
    EXPECT_EQ(view.zoomPercent, 10);
    view.Step(-10, SIZE{100, 100}, SIZE{0, 0});
    EXPECT_EQ(view.zoomPercent, 10);
    view.Step(-9, SIZE{100, 100}, SIZE{0, 0});
    EXPECT_EQ(view.zoomPercent, 1);
    EXPECT_GT(view.zoomFactor, 0.0f);
    // Huge steps do not wrap around.
    view = At(0, 0, 2000000000);
    view.Wheel(1000000000, POINT{0, 0}, SIZE{10, 10}, SIZE{10, 10});
    EXPECT_EQ(view.zoomPercent, 2000000000);
}

TEST(ImageView, ScrollerZoomKeepsTheCentreAndPanStaysInRange)
{
    // Centre of a 200x200 control at 100% with origin (-100, -100): picture point (200, 200).
    ImageView view = At(-100, -100, 100);
    view.Step(50, SIZE{200, 200}, SIZE{1000, 1000});
    EXPECT_EQ(view.zoomPercent, 150); // no rounding to tens
    EXPECT_EQ(view.viewX, 100 - 300);
    EXPECT_EQ(view.viewY, 100 - 300);

    struct Case
    {
        POINT pan, expected;
    } cases[] = {
        {{50, 50}, {50, 50}},         // origin -50: still inside
        {{500, -5000}, {100, -700}},  // origin kept within -800 .. 0
        {{-10, 0}, {-10, 0}},
    };
    for (const Case& c : cases)
    {
        ImageView at = At(-100, -100, 100);
        POINT pan = c.pan;
        at.ClampPan(pan, SIZE{200, 200}, SIZE{1000, 1000});
        EXPECT_EQ(pan.x, c.expected.x);
        EXPECT_EQ(pan.y, c.expected.y);
    }
}

TEST(ImageView, FrameAndNavigator)
{
    ImageView view = At(-100, -50, 200);
    EXPECT_EQ(view.Frame(SIZE{200, 200}), (RECT{50, 25, 150, 125}));

    struct Case
    {
        SIZE control, picture;
        float zoom;
        POINT origin;
        float factor;
        RECT picture_, frame;
    } cases[] = {
        // 1000x1000 in 500x500: factor 0.4, a 400x400 rectangle at (50, 50), the frame 201 wide.
        {{500, 500}, {1000, 1000}, 1.0f, {0, 0}, 0.4f, {50, 50, 450, 450}, {50, 50, 251, 251}},
        // Scrolled by 250 to the left at zoom 1: the frame moves by 100.
        {{500, 500}, {1000, 1000}, 1.0f, {-250, 0}, 0.4f, {50, 50, 450, 450}, {150, 50, 351, 251}},
        // A wide picture: the width decides.
        {{500, 500}, {2000, 500}, 2.0f, {0, 0}, 0.2f, {50, 200, 450, 300}, {50, 200, 101, 251}},
    };
    for (const Case& c : cases)
    {
        NavigatorGeometry navigator = GetNavigatorGeometry(c.control, c.picture, c.zoom, c.origin);
        EXPECT_FLOAT_EQ(navigator.factor, c.factor);
        EXPECT_EQ(navigator.picture, c.picture_);
        EXPECT_EQ(navigator.frame, c.frame);
    }
    EXPECT_EQ(GetNavigatorGeometry(SIZE{500, 500}, SIZE{0, 0}, 1.0f, POINT{}).factor, 0.0f);
}
