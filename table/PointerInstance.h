// One pointer on a picture: an arrow, circle, cone, square or a ruleset's custom shape from a
// start point to an end point in picture units, drawn in its owner's colour. A pointer is
// known within its container by owner and id together.
#pragma once

#include "render/RenderTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class CBitmap;
class CGraphics;
class CPointerContainer;

enum PointerType : int32_t
{
    PointerArrow = 1,
    PointerCircle = 2,
    PointerCone = 3,
    PointerSquare = 4,
    PointerCustom = 5,
};

// One segment of a custom shape: a cubic Bezier curve of four control points.
struct PointerCurve
{
    float x[4] = {};
    float y[4] = {};
};

// Where a picture is shown: a picture point p lies at origin + zoom x p on the screen.
struct PointerView
{
    POINT origin{0, 0};
    double zoom = 1.0;
};

class CPointerInstance
{
public:
    // Segments a script may give one custom shape.
    static constexpr size_t kMaxCustomCurves = 256;

    CPointerInstance(CPointerContainer* container, std::string owner, int32_t id)
        : container(container), owner(std::move(owner)), id(id)
    {
    }
    virtual ~CPointerInstance() = default;

    // False (nothing changes) for more curves than a shape may have or a point that is not a
    // finite number.
    bool SetCustomCurves(std::vector<PointerCurve> list);
    const std::vector<PointerCurve>& GetCustomCurves() const { return curves; }

    // How far the picture point is from the shape, in whole picture units.
    int DistanceTo(int x, int y) const;
    // The shape in its shadow, then in its owner's colour; a hovered pointer's ends get handles.
    // The arrow head is the white picture turned and tinted for arrows.
    void Draw(CGraphics& graphics, const PointerView& view, const CBitmap* head, bool hovered) const;

    CPointerContainer* container;
    int32_t startX = 0, startY = 0;
    int32_t endX = 0, endY = 0;
    int32_t type = PointerArrow;
    int32_t rebuild = 1;
    std::string customType;
    int32_t labelOffsetX = 0, labelOffsetY = 0;
    int32_t arrowHead = 0;
    std::string owner;
    int32_t id;

private:
    std::vector<PointerCurve> curves;
};
