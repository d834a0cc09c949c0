// The image control's view rules.
#include "table/ImageView.h"

#include "table/ImageBounds.h"

#include <algorithm>
#include <cmath>

namespace
{
// Non-finite input gives 0, and the clamp keeps the cast in int range; the cast then truncates
// toward zero, so 150.9 gives 150 and -0.5 gives 0.
int Truncate(double value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, -2147483647.0, 2147483647.0));
}
} // namespace

void ImageView::SetFactor(float factor)
{
    zoomFactor = factor;
    // The percent is truncated, not rounded: a factor of 0.999 gives 99.
    zoomPercent = Truncate(double(factor) * 100.0);
}

void ImageView::SetPercent(int percent)
{
    zoomPercent = percent;
    zoomFactor = static_cast<float>(percent) / 100.0f;
}

// edge is the control's size less the scaled picture's. For a control of 800 and a scaled picture
// of 1200, edge is -400 and the origin may lie in [-400, 0]; for a scaled picture of 600 it may
// lie in [0, 200].
void ImageView::Range(int control, float scaled, int& low, int& high)
{
    int edge = Truncate(double(control) - double(scaled));
    low = std::min(edge, 0);
    high = std::max(edge, 0);
}

void ImageView::Clamp(SIZE control, SIZE image)
{
    if (image.cx <= 0 || image.cy <= 0)
        return;
    float fitX = float(control.cx) / float(image.cx), fitY = float(control.cy) / float(image.cy);
    // Both checks run in turn, so the zoom ends at least at the larger fit. For a control of
    // 800x600 and an image of 400x600, fitX is 2 and fitY is 1, so a zoom of 1 becomes 2.
    if (zoomFactor < fitX)
        SetFactor(fitX);
    if (zoomFactor < fitY)
        SetFactor(fitY);
    int low, high;
    Range(control.cx, zoomFactor * image.cx, low, high);
    viewX = std::clamp(viewX, low, high);
    Range(control.cy, zoomFactor * image.cy, low, high);
    viewY = std::clamp(viewY, low, high);
}

void ImageView::ClampPan(POINT& pan, SIZE control, SIZE image) const
{
    if (image.cx <= 0 || image.cy <= 0)
        return;
    int low, high;
    Range(control.cx, zoomFactor * image.cx, low, high);
    // The moved origin is clamped, then viewX is taken back off to give the pan allowed. With
    // viewX -100, a range of [-400, 0] and a pan of 150, the origin 50 clamps to 0 and the pan
    // becomes 100.
    pan.x = Truncate(std::clamp(double(viewX) + pan.x, double(low), double(high)) - viewX);
    Range(control.cy, zoomFactor * image.cy, low, high);
    pan.y = Truncate(std::clamp(double(viewY) + pan.y, double(low), double(high)) - viewY);
}

void ImageView::Wheel(int notches, POINT mouse, SIZE control, SIZE image)
{
    const float before = zoomFactor;
    // Ten per notch, then integer division rounds toward zero to a multiple of ten: 125 plus one
    // notch gives 130, and 125 minus two notches gives 100. long long keeps a large notch count
    // from overflowing.
    const long long wanted = (static_cast<long long>(zoomPercent) + 10LL * notches) / 10 * 10;
    // The last positive step is as far down as the zoom goes: the view formulas divide by it.
    if (wanted > 0 && wanted <= imagebounds::kMaxZoomPercent)
        SetPercent(static_cast<int>(wanted));
    // place divides by the old factor, so a zero or NaN zoom skips the anchoring.
    if (!(before > 0))
        return;
    // tx is the mouse's distance from the origin in control pixels. With the mouse at 400, viewX
    // 0, and the zoom going from 1 to 2, place sets viewX to 400 - 400*2 = -400.
    const int tx = mouse.x - viewX, ty = mouse.y - viewY;
    auto place = [&]
    {
        viewX = Truncate(mouse.x - double(tx) * zoomFactor / before);
        viewY = Truncate(mouse.y - double(ty) * zoomFactor / before);
    };
    place();
    Clamp(control, image);
    // The first Clamp may raise the zoom to cover the control, so the mouse anchoring is redone
    // with the final factor and clamped again.
    place();
    Clamp(control, image);
}

void ImageView::Step(int step, SIZE control, SIZE image)
{
    const float before = zoomFactor;
    const long long wanted = static_cast<long long>(zoomPercent) + step;
    // Unlike Wheel, an out-of-range step leaves the view untouched.
    if (!(before > 0) || wanted <= 0 || wanted > imagebounds::kMaxZoomPercent)
        return;
    // These give the control's centre in picture pixels. With a control width of 800, viewX -200
    // and a zoom of 2, the centre is (400+200)/2 = 300; at 250 percent, viewX becomes 400 -
    // 300*2.5 = -350.
    const double centreX = (control.cx / 2 - viewX) / double(before);
    const double centreY = (control.cy / 2 - viewY) / double(before);
    SetPercent(static_cast<int>(wanted));
    viewX = Truncate(control.cx / 2 - centreX * zoomFactor);
    viewY = Truncate(control.cy / 2 - centreY * zoomFactor);
    Clamp(control, image);
}

RECT ImageView::Frame(SIZE control) const
{
    if (!(zoomFactor > 0))
        return RECT{};
    // Each control edge is mapped into picture pixels. With viewX -400, a zoom of 2 and a control
    // width of 800, the frame runs from 200 to 600.
    return RECT{Truncate(-viewX / double(zoomFactor)), Truncate(-viewY / double(zoomFactor)),
                Truncate((control.cx - viewX) / double(zoomFactor)),
                Truncate((control.cy - viewY) / double(zoomFactor))};
}

NavigatorGeometry GetNavigatorGeometry(SIZE control, SIZE picture, float zoomFactor, POINT origin)
{
    NavigatorGeometry out;
    if (picture.cx <= 0 || picture.cy <= 0 || !(zoomFactor > 0))
        return out;
    // The picture fits within 80 percent of the control on both axes. For a control of 1000x500
    // and a picture of 2000x2000, the factor is min(0.2, 0.4) = 0.2, giving 400x400 at left 300,
    // top 50.
    out.factor = std::min(0.8f * control.cy / picture.cy, 0.8f * control.cx / picture.cx);
    const int width = Truncate(picture.cx * double(out.factor));
    const int height = Truncate(picture.cy * double(out.factor));
    const int left = (control.cx - width) / 2, top = (control.cy - height) / 2;
    out.picture = RECT{left, top, left + width, top + height};
    // ratio maps control pixels to navigator pixels; the frame's size adds 1 before truncating.
    const double ratio = double(out.factor) / zoomFactor;
    const int frameX = left + Truncate(out.factor * (-origin.x / double(zoomFactor)));
    const int frameY = top + Truncate(out.factor * (-origin.y / double(zoomFactor)));
    out.frame = RECT{frameX, frameY, frameX + Truncate(ratio * control.cx + 1), frameY + Truncate(ratio * control.cy + 1)};
    return out;
}
