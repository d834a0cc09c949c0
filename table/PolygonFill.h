// The even-odd fill of a stroke's polygon, its one-pixel outline included, in exact integer
// arithmetic so that every side covers the same pixels.
#pragma once

#include "table/ImageStroke.h"

#include <functional>
#include <vector>

// Calls span(y, left, right) (right exclusive) for runs of covered pixels inside the
// polygon's bounding box and the clip area 0..width, 0..height; a pixel may be reported more
// than once. Nothing for fewer than three points.
void FillPolygon(const std::vector<ImagePoint>& points, int width, int height,
                 const std::function<void(int y, int left, int right)>& span);
