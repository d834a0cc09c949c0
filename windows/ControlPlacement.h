// Where a control sits in its window: static bounds against the window's edges, or four
// anchors that tie its sides to edges of earlier controls or of the window.
#pragma once

#include "render/RenderTypes.h"

#include <string>

class CDataNode;

// Sides of a control and edges of an anchor's parent share one numbering.
enum EControlSide
{
    kSideTop = 0,
    kSideBottom = 1,
    kSideLeft = 2,
    kSideRight = 3,
};

struct SControlAnchor
{
    bool set = false;
    std::string parent; // empty: the window itself
    // Together the relation: absolute; relative (neither); current (current only).
    bool absolute = true;
    bool current = false;
    int edge = kSideBottom;
    int offset = 0;

    bool IsRelative() const { return !absolute && !current; }
    // "absolute", "relative" or "current" without regard to case; false for other text.
    bool SetRelation(const char* text);
};

class CControlPlacement
{
public:
    static constexpr size_t kMaxParentName = 255;
    // Coordinates are held within this bound, so no sum of a few of them can overflow.
    static constexpr int kCoordinateLimit = 1 << 28;
    // A script's number as a coordinate: truncated, held within the bound (NaN gives 0).
    static int ScriptCoordinate(double value)
    {
        if (!(value == value))
            return 0;
        constexpr double limit = kCoordinateLimit;
        return static_cast<int>(value > limit ? limit : value < -limit ? -limit : value);
    }

    // `bounds`, else `anchored`, of a control definition.
    void Read(CDataNode* definition);
    // Applies one `position` keyword (any case) to the sides it names; false for an unknown one.
    bool ApplyPosition(const char* keyword, const std::string& parent, int offsetX, int offsetY);

    // Static bounds against a rectangle of a width and height (window coordinates from 0,0).
    RECT ResolveStaticBounds(int width, int height) const;

    bool hasStaticBounds = false;
    bool calculated = false;
    int x = 0, y = 0, w = 0, h = 0;
    RECT extent{0, 0, 0, 0};
    SControlAnchor anchors[4]; // by EControlSide
    int anchoredWidth = -1, anchoredHeight = -1;

private:
    void ReadAnchored(CDataNode* anchored);
    void ReadSide(SControlAnchor& anchor, CDataNode* side);
};

// An edge value (0 top, 1 bottom, 2 left, 3 right) from "top", "bottom", "left" or "right"
// without regard to case; -1 for other text.
int ParseAnchorEdge(const char* text);
// A coordinate held within the placement's bound.
int ClampCoordinate(long long value);
