// One pointer on a picture: its custom curves, its distance from a point and its drawing.
#include "table/PointerInstance.h"

#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "table/PointerColours.h"
#include "table/PointerShape.h"

#include <algorithm>
#include <cmath>

using namespace pointer_shape;

namespace
{
// Screen coordinates stay far inside the integers however far a peer or script put a point.
constexpr double kScreenLimit = 1 << 24;

int ToScreen(double value)
{
    // Truncates toward zero, then clamps to ±2^24, so even an infinite value gives an int in
    // range.
    return static_cast<int>(std::clamp(std::trunc(value), -kScreenLimit, kScreenLimit));
}

POINT OnScreen(const PointerView& view, double x, double y)
{
    // Picture coordinates are scaled by the zoom and shifted by the view's origin.
    return POINT{ToScreen(view.origin.x + view.zoom * x), ToScreen(view.origin.y + view.zoom * y)};
}

double Between(POINT a, POINT b)
{
    return Length(double(b.x) - a.x, double(b.y) - a.y);
}

// The arrow head centred on the point, its tip turned to the angle: the shadow a quarter larger.
void DrawHead(CGraphics& graphics, const CBitmap* head, POINT at, double angle, bool shadow,
              const PointerPalette& palette)
{
    if (!head)
        return;
    // The shadow is drawn one pixel further up and left and a quarter larger, in the shadow tint.
    if (shadow)
        graphics.DrawBitmapRotated(head, at.x - 5, at.y - 5, 1.25f, static_cast<float>(angle),
                                   palette.shadowTint, nullptr);
    else
        graphics.DrawBitmapRotated(head, at.x - 4, at.y - 4, 1.0f, static_cast<float>(angle), palette.tint,
                                   nullptr);
}
} // namespace

bool CPointerInstance::SetCustomCurves(std::vector<PointerCurve> list)
{
    // Every curve is checked before anything changes, so a refused list leaves the old curves in
    // place.
    if (list.size() > kMaxCustomCurves)
        return false;
    for (const PointerCurve& curve : list)
        for (int i = 0; i < 4; ++i)
            if (!std::isfinite(curve.x[i]) || !std::isfinite(curve.y[i]))
                return false;
    curves = std::move(list);
    rebuild = 0;
    return true;
}

int CPointerInstance::DistanceTo(int x, int y) const
{
    const Point p{double(x), double(y)}, start{double(startX), double(startY)},
        end{double(endX), double(endY)};
    const double dx = end.x - start.x, dy = end.y - start.y;
    // Truncates the distance and caps it at kFar.
    auto whole = [](double distance)
    { return static_cast<int>(std::min(std::trunc(distance), double(kFar))); };
    switch (type)
    {
    case PointerArrow:
        return whole(SegmentDistance(start, end, p));
    case PointerCircle:
    {
        const int d = whole(Length(p.x - start.x, p.y - start.y));
        const int r = whole(Length(dx, dy));
        // A circle is hit near its centre or its ring: with radius 10 and the point 7 away, the
        // answer is min(7, 3) = 3.
        return std::min(d, std::abs(r - d));
    }
    case PointerCone:
    {
        const double theta = Angle(dx, dy), length = Length(dx, dy);
        int best = kFar;
        // The two straight edges run at the half angle either side of theta. x uses sin and y uses
        // -cos, so an angle of 0 points up the picture.
        for (double phi : {theta - kConeHalfAngle, theta + kConeHalfAngle})
        {
            const Point edge{std::trunc(start.x + length * std::sin(phi)),
                             std::trunc(start.y - length * std::cos(phi))};
            best = std::min(best, whole(SegmentDistance(start, edge, p)));
        }
        // The arc counts where the point lies within the cone's angle, measured the short way
        // round so that a cone pointing down has its whole arc.
        const double away = Length(p.x - start.x, p.y - start.y);
        // remainder folds the difference into [-π, π].
        const double turn = std::remainder(Angle(p.x - start.x, p.y - start.y) - theta, 2 * M_PI);
        if (std::fabs(turn) <= kConeHalfAngle)
            best = std::min(best, whole(std::fabs(length - away)));
        return best;
    }
    case PointerSquare:
    {
        const double l = std::trunc(Length(dx, dy));
        const auto corners = SquareCorners(Point{start.x + 1, start.y + 2}, Angle(dx, dy), l);
        // The start point counts as a place to hit, besides the four sides.
        int best = whole(Length(p.x - start.x, p.y - start.y));
        for (size_t i = 0; i < 4; ++i)
            best = std::min(best, whole(SegmentDistance(corners[i], corners[(i + 1) % 4], p)));
        return best;
    }
    case PointerCustom:
    {
        int best = kFar;
        for (const PointerCurve& curve : curves)
        {
            // Each curve is sampled with 10 for hit testing (drawing uses 5), and the distance is
            // taken to each segment between samples.
            const std::vector<Point> samples = SampleCurve(curve, 10);
            for (size_t i = 1; i < samples.size(); ++i)
                best = std::min(best, whole(SegmentDistance(samples[i - 1], samples[i], p)));
        }
        // The two ends count too, so a custom pointer without curves can still be hit.
        best = std::min(best, whole(Length(p.x - start.x, p.y - start.y)));
        return std::min(best, whole(Length(p.x - end.x, p.y - end.y)));
    }
    default:
        // An unknown type is never near.
        return kFar;
    }
}

void CPointerInstance::Draw(CGraphics& graphics, const PointerView& view, const CBitmap* head,
                            bool hovered) const
{
    // An owner without a colour entry is painted with the palette of 0 (black).
    const PointerPalette palette = PointerPaletteOf(PointerOwnerColour(owner));
    const POINT s = OnScreen(view, startX, startY), e = OnScreen(view, endX, endY);
    // The angle and radius are taken from the screen points, so they already follow the zoom.
    const double theta = Angle(double(e.x) - s.x, double(e.y) - s.y);
    const int r = ToScreen(Between(s, e));
    // The custom shape on the screen, once for both passes.
    std::vector<std::vector<POINT>> lines;
    if (type == PointerCustom)
        for (const PointerCurve& curve : curves)
        {
            std::vector<POINT>& line = lines.emplace_back();
            for (const Point& p : SampleCurve(curve, 5))
                line.push_back(OnScreen(view, p.x, p.y));
        }
    // Pass 0 draws the wide shadow (4) and pass 1 the line (2) on top of it.
    for (int pass = 0; pass < 2; ++pass)
    {
        const uint32_t colour = pass == 0 ? palette.shadowLine : palette.line;
        const float width = pass == 0 ? 4.0f : 2.0f;
        switch (type)
        {
        case PointerArrow:
            graphics.DrawLine(s.x, s.y, e.x, e.y, colour, width, nullptr);
            DrawHead(graphics, head, e, theta, pass == 0, palette);
            break;
        case PointerCircle:
            graphics.DrawEllipse(s.x - r, s.y - r, s.x + r, s.y + r, colour, width, nullptr);
            break;
        case PointerCone:
        {
            graphics.DrawArc(s.x, s.y, r, static_cast<float>(theta - kConeHalfAngle),
                             static_cast<float>(theta + kConeHalfAngle), colour, width, nullptr);
            for (double phi : {theta - kConeHalfAngle, theta + kConeHalfAngle})
                graphics.DrawLine(s.x, s.y, ToScreen(s.x + r * std::sin(phi)),
                                  ToScreen(s.y - r * std::cos(phi)), colour, width, nullptr);
            break;
        }
        case PointerSquare:
        {
            // The outline repeats the first corner, closing the square with five points.
            const auto corners = SquareCorners(Point{double(s.x), double(s.y)}, theta, r);
            POINT outline[5];
            for (size_t i = 0; i < 5; ++i)
                outline[i] = POINT{ToScreen(corners[i % 4].x), ToScreen(corners[i % 4].y)};
            graphics.DrawPolyline(outline, 5, colour, width, nullptr);
            break;
        }
        case PointerCustom:
            for (const std::vector<POINT>& line : lines)
                graphics.DrawPolyline(line.data(), static_cast<int>(line.size()), colour, width, nullptr);
            // The head sits on the last sample of the last curve, turned along its final segment;
            // a line needs two samples to give that direction.
            if (arrowHead && !lines.empty() && lines.back().size() >= 2)
            {
                const POINT last = lines.back().back(), before = lines.back()[lines.back().size() - 2];
                DrawHead(graphics, head, last, Angle(double(last.x) - before.x, double(last.y) - before.y),
                         pass == 0, palette);
            }
            break;
        default:
            break;
        }
    }
    // A hovered pointer gets a square handle on each end: a 9×9 shadow under a 7×7 square in the
    // line colour.
    if (hovered)
        for (POINT at : {s, e})
        {
            graphics.DrawRect(at.x - 4, at.y - 4, at.x + 4, at.y + 4, palette.shadowLine, true);
            graphics.DrawRect(at.x - 3, at.y - 3, at.x + 3, at.y + 3, palette.line, true);
        }
}
