// The geometry of pointer shapes.
#include "table/PointerShape.h"

#include "table/PointerInstance.h"

#include <algorithm>
#include <cmath>

namespace pointer_shape
{
// The angle is atan2(dx, -dy), so with y running down, straight up (0, -1) gives 0 and right (1,
// 0) gives a quarter turn. Angles therefore grow clockwise, and results lie between minus and plus
// half a turn.
double Angle(double dx, double dy)
{
    return std::atan2(dx, -dy);
}

double Length(double dx, double dy)
{
    return std::sqrt(dx * dx + dy * dy);
}

double SegmentDistance(Point a, Point b, Point p)
{
    const double abx = b.x - a.x, aby = b.y - a.y;
    const double length = Length(abx, aby);
    // A point behind a (its dot product with a-b is negative) measures to a. Example: a = (0,0), b
    // = (2,0), p = (-1,0) gives 1.
    if (length == 0 || (abx * (p.x - a.x) + aby * (p.y - a.y)) < 0)
        return Length(p.x - a.x, p.y - a.y);
    // A point with a non-negative dot product from b's side projects onto the segment, so its
    // distance is the cross product over the length. Example: p = (1,1) with the segment above
    // gives |2·1| / 2 = 1. Anything else lies past b and measures to b.
    if ((a.x - b.x) * (p.x - b.x) + (a.y - b.y) * (p.y - b.y) >= 0)
        return std::fabs(abx * (p.y - a.y) - aby * (p.x - a.x)) / length;
    return Length(p.x - b.x, p.y - b.y);
}

std::array<Point, 4> SquareCorners(Point c, double angle, double l)
{
    // With angle 0 (s = 0, k = 1), the corners come out as (-l,-l), (l,-l), (l,l), (-l,l) around
    // c. That is top left, top right, bottom right, bottom left.
    const double s = std::sin(angle), k = std::cos(angle);
    return {Point{c.x + (s - k) * l, c.y - (k + s) * l}, Point{c.x + (s + k) * l, c.y + (s - k) * l},
            Point{c.x + (k - s) * l, c.y + (s + k) * l}, Point{c.x - (s + k) * l, c.y + (k - s) * l}};
}

std::vector<Point> SampleCurve(const PointerCurve& curve, double divisor)
{
    const float* x = curve.x;
    const float* y = curve.y;
    // The span is the length of the control polygon, which is never shorter than the curve.
    // Example: span 35 with divisor 10 gives n = 3, so four points at t = 0, 1/3, 2/3 and 1.
    const double span = Length(x[1] - x[0], y[1] - y[0]) + Length(x[2] - x[1], y[2] - y[1]) +
                        Length(x[3] - x[2], y[3] - y[2]);
    // A short curve is still one piece: no division by zero steps.
    const int n = static_cast<int>(std::clamp(span / divisor, 1.0, double(kMaxCurveSamples)));
    // These are the cubic Bézier coefficients in power form, evaluated below by Horner's rule. At
    // t = 1, a + b + c + P0 sums to P3, so the last point is the curve's end.
    const double ax = x[3] - 3.0 * x[2] + 3.0 * x[1] - x[0], bx = 3.0 * x[0] - 6.0 * x[1] + 3.0 * x[2],
                 cx = 3.0 * x[1] - 3.0 * x[0];
    const double ay = y[3] - 3.0 * y[2] + 3.0 * y[1] - y[0], by = 3.0 * y[0] - 6.0 * y[1] + 3.0 * y[2],
                 cy = 3.0 * y[1] - 3.0 * y[0];
    std::vector<Point> points;
    points.reserve(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i)
    {
        const double t = double(i) / n;
        points.push_back(Point{((ax * t + bx) * t + cx) * t + x[0], ((ay * t + by) * t + cy) * t + y[0]});
    }
    return points;
}

std::string TypeWord(int32_t type, const std::string& customType)
{
    // The square shape is reported as "rectangle". Any type not listed returns customType
    // unchanged.
    switch (type)
    {
    case PointerArrow:
        return "arrow";
    case PointerCircle:
        return "circle";
    case PointerCone:
        return "cone";
    case PointerSquare:
        return "rectangle";
    default:
        return customType;
    }
}

bool CoversCell(const CPointerInstance& pointer, double cx, double cy)
{
    const double dx = pointer.endX - static_cast<double>(pointer.startX);
    const double dy = pointer.endY - static_cast<double>(pointer.startY);
    const double length = Length(dx, dy);
    const double square = cx * cx + cy * cy;
    switch (pointer.type)
    {
    case PointerCircle:
    {
        // The radius is the truncated pointer length. Example: length 2.9 gives r = 2, so cell
        // (2,0) is covered and (2,1) (square 5 > 4) is not.
        const double r = std::trunc(length);
        return square <= r * r;
    }
    case PointerCone:
    {
        // The start cell has no direction of its own, so it is always covered.
        if (cx == 0 && cy == 0)
            return true;
        const double theta = Angle(dx, dy);
        const double low = theta - kConeHalfAngle - 0.01, high = theta + kConeHalfAngle + 0.01;
        double angle = Angle(cx, cy);
        // The cell's angle is brought into [low, low + kFullTurn) so that one comparison with high
        // decides, whatever side of the wrap the window lies on. The reach uses the untruncated
        // length.
        while (angle < low)
            angle += kFullTurn;
        while (angle >= low + kFullTurn)
            angle -= kFullTurn;
        return angle <= high && square <= dx * dx + dy * dy;
    }
    case PointerSquare:
    {
        // A square with a truncated half side of 0 covers nothing.
        const double l = std::trunc(length);
        if (l == 0)
            return false;
        const auto corners = SquareCorners(Point{}, Angle(dx, dy), l);
        for (size_t i = 0; i < 4; ++i)
        {
            const Point a = corners[i], b = corners[(i + 1) % 4];
            // Corners run clockwise, so a positive cross product puts the cell outside that edge.
            // Example: at angle 0, cell (0, -2l) against the top edge gives l·2l > 0 and is
            // rejected. Cells lying on an edge count as covered.
            if ((a.y - cy) * (b.x - a.x) - (a.x - cx) * (b.y - a.y) > 0)
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

bool CoveredBox(const CPointerInstance& pointer, double& left, double& top, double& right, double& bottom)
{
    if (pointer.type != PointerCircle && pointer.type != PointerCone && pointer.type != PointerSquare)
        return false;
    // The box is centred on the start with the untruncated length as reach. The square's reach is
    // multiplied by √2 because its corners lie that far from its centre. Other types return false
    // and leave the outputs unchanged.
    double reach = Length(pointer.endX - static_cast<double>(pointer.startX),
                          pointer.endY - static_cast<double>(pointer.startY));
    if (pointer.type == PointerSquare)
        reach *= std::sqrt(2.0);
    left = pointer.startX - reach;
    right = pointer.startX + reach;
    top = pointer.startY - reach;
    bottom = pointer.startY + reach;
    return true;
}
} // namespace pointer_shape
