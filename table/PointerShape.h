// The geometry of pointer shapes: directions with 0 pointing up and angles growing clockwise
// (y runs down), the square's corners, custom curves sampled as polylines, distances to
// segments, and the grid squares a shape covers.
#pragma once

#include "render/RenderTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CPointerInstance;
struct PointerCurve;

namespace pointer_shape
{
constexpr double kConeHalfAngle = 0.7853975;
constexpr double kFullTurn = 6.28318;
// "Far away" in the distances of shapes with nothing to measure.
constexpr int kFar = 10000;
// Custom curves are sampled at most this often.
constexpr int kMaxCurveSamples = 50;

struct Point
{
    double x = 0, y = 0;
};

// The direction of (dx, dy).
double Angle(double dx, double dy);
double Length(double dx, double dy);
// The distance from p to the segment a-b; a segment of no length measures to its point.
double SegmentDistance(Point a, Point b, Point p);
// The square around c with half side l, turned to the angle: corners clockwise from top left
// when the angle is 0.
std::array<Point, 4> SquareCorners(Point c, double angle, double l);
// The curve as n + 1 points, n = (|P0P1| + |P1P2| + |P2P3|) / divisor, at least 1 and at most
// kMaxCurveSamples.
std::vector<Point> SampleCurve(const PointerCurve& curve, double divisor);
// The word a script is given for the shape.
std::string TypeWord(int32_t type, const std::string& customType);
// Whether the shape covers the grid square whose centre lies at c from the pointer's start
// (picture units).
bool CoversCell(const CPointerInstance& pointer, double cx, double cy);
// The picture box a shape's covered squares lie in (empty for shapes that cover none).
bool CoveredBox(const CPointerInstance& pointer, double& left, double& top, double& right, double& bottom);
} // namespace pointer_shape
