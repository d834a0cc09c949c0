// Reading a control's placement from its definition, and static bounds against a window.
#include "windows/ControlPlacement.h"

#include "database/DataNode.h"
#include "windows/XmlValues.h"

#include <cstring>
#include <strings.h>

using namespace qv::xmlvalues;

namespace
{
// One side of a position keyword: the parent's edge and the sign of its offset; no edge
// leaves the side as it was.
struct SKeywordSide
{
    // An edge of -1 (kNone) leaves that side of the control as it was.
    int edge = -1;
    int sign = 0;
};
constexpr SKeywordSide kNone{};
constexpr SKeywordSide Top(int sign)
{
    return {kSideTop, sign};
}
constexpr SKeywordSide Bottom(int sign)
{
    return {kSideBottom, sign};
}
constexpr SKeywordSide Left(int sign)
{
    return {kSideLeft, sign};
}
constexpr SKeywordSide Right(int sign)
{
    return {kSideRight, sign};
}

struct SPositionKeyword
{
    const char* keyword;
    SKeywordSide sides[4]; // top, bottom, left, right of the control
};

// Top and bottom sides take the Y offset, left and right the X offset.
constexpr SPositionKeyword kPositions[] = {
    {"above", {kNone, Top(-1), Left(-1), Right(+1)}},
    {"aboveleft", {kNone, Top(-1), Left(+1), kNone}},
    {"aboveright", {kNone, Top(-1), kNone, Right(-1)}},
    {"below", {Bottom(+1), kNone, Left(-1), Right(+1)}},
    {"belowleft", {Bottom(+1), kNone, Left(+1), kNone}},
    {"belowright", {Bottom(+1), kNone, kNone, Right(-1)}},
    {"left", {Top(-1), Bottom(+1), kNone, Left(-1)}},
    {"lefthigh", {Top(+1), kNone, kNone, Left(-1)}},
    {"leftlow", {kNone, Bottom(-1), kNone, Left(-1)}},
    {"right", {Top(-1), Bottom(+1), Right(+1), kNone}},
    {"righthigh", {Top(+1), kNone, Right(+1), kNone}},
    {"rightlow", {kNone, Bottom(-1), Right(+1), kNone}},
    {"insidetop", {Top(+1), kNone, Left(-1), Right(+1)}},
    {"insidetopleft", {Top(+1), kNone, Left(+1), kNone}},
    {"insidetopright", {Top(+1), kNone, kNone, Right(-1)}},
    {"insidebottom", {kNone, Bottom(-1), Left(-1), Right(+1)}},
    {"insidebottomleft", {kNone, Bottom(-1), Left(+1), kNone}},
    {"insidebottomright", {kNone, Bottom(-1), kNone, Right(-1)}},
    {"insideleft", {Top(-1), Bottom(+1), Left(+1), kNone}},
    {"insideright", {Top(-1), Bottom(+1), kNone, Right(-1)}},
    {"over", {Top(-1), Bottom(+1), Left(-1), Right(+1)}},
    {"topleftcorner", {kNone, Top(-1), kNone, Left(-1)}},
    {"toprightcorner", {kNone, Top(-1), Right(+1), kNone}},
    {"bottomleftcorner", {Bottom(+1), kNone, kNone, Left(-1)}},
    {"bottomrightcorner", {Bottom(+1), kNone, Right(+1), kNone}},
};
// Catches a row dropped or added to the keyword table.
static_assert(std::size(kPositions) == 25);

const char* const kSideNames[] = {"top", "bottom", "left", "right"};
} // namespace

// Clamps to ±kCoordinateLimit before narrowing, so large input saturates instead of wrapping.
int ClampCoordinate(long long value)
{
    constexpr long long limit = CControlPlacement::kCoordinateLimit;
    return static_cast<int>(value < -limit ? -limit : value > limit ? limit : value);
}

// Case-insensitive. The result is the index in kSideNames order (top, bottom, left, right); null
// or an unknown word gives -1.
int ParseAnchorEdge(const char* text)
{
    if (!text)
        return -1;
    for (int edge = 0; edge < 4; ++edge)
        if (strcasecmp(text, kSideNames[edge]) == 0)
            return edge;
    return -1;
}

// Three case-insensitive words set the two flags. Any other text, or null, returns false and
// leaves both flags unchanged.
bool SControlAnchor::SetRelation(const char* text)
{
    if (!text)
        return false;
    if (strcasecmp(text, "absolute") == 0)
        absolute = true, current = false;
    else if (strcasecmp(text, "relative") == 0)
        absolute = false, current = false;
    else if (strcasecmp(text, "current") == 0)
        absolute = false, current = true;
    else
        return false;
    return true;
}

// `bounds` wins: when present, `anchored` is not read at all. A missing or empty `rect` gives a
// zero rectangle at 0,0, but the bounds still count as static.
void CControlPlacement::Read(CDataNode* definition)
{
    if (!definition)
        return;
    if (CDataNode* bounds = definition->FindChild("bounds"))
    {
        int values[4] = {0, 0, 0, 0};
        // Signed: a negative value counts from the window's right or bottom edge.
        if (const char* text = NonEmptyTextOrAttribute(bounds, "rect"))
        {
            long long read[4] = {0, 0, 0, 0};
            qv::xmlvalues::ReadLongList(text, read, 4);
            for (int i = 0; i < 4; ++i)
                values[i] = ClampCoordinate(read[i]);
        }
        x = values[0], y = values[1], w = values[2], h = values[3];
        hasStaticBounds = true;
        return;
    }
    if (CDataNode* anchored = definition->FindChild("anchored"))
        ReadAnchored(anchored);
}

void CControlPlacement::ReadAnchored(CDataNode* anchored)
{
    // The parent name is given to all four sides only when a `to` child exists; without one, the
    // sides keep their parents.
    std::string parent = Cut(anchored->GetChildText("to"), kMaxParentName);
    if (anchored->FindChild("to"))
        for (SControlAnchor& anchor : anchors)
            anchor.parent = parent;
    long long offset[2] = {0, 0};
    // A missing offset leaves both at 0; a single value sets only x.
    if (const char* text = anchored->GetChildText("offset"))
        qv::xmlvalues::ReadLongList(text, offset, 2);
    // The position keyword is applied before the child loop, so explicit side children afterwards
    // override the sides it set.
    if (const char* position = anchored->GetChildText("position"))
        ApplyPosition(position, parent, ClampCoordinate(offset[0]), ClampCoordinate(offset[1]));

    for (CDataNode* child : anchored->Children())
    {
        if (!child->IsElement())
            continue;
        const char* tag = child->GetName();
        if (strcasecmp(tag, "size") == 0)
        {
            if (const char* width = child->GetChildText("width"))
                anchoredWidth = ClampCoordinate(ReadInt(width));
            if (const char* height = child->GetChildText("height"))
                anchoredHeight = ClampCoordinate(ReadInt(height));
            continue;
        }
        for (int side = 0; side < 4; ++side)
            if (std::strcmp(tag, kSideNames[side]) == 0)
                ReadSide(anchors[side], child);
    }
}

// Marks the side set even when it has no children. Each child overrides only its own field, and an
// unknown anchor or relation word leaves the old value.
void CControlPlacement::ReadSide(SControlAnchor& anchor, CDataNode* side)
{
    anchor.set = true;
    if (CDataNode* parent = side->FindChild("parent"))
        anchor.parent = Cut(parent->GetText(), kMaxParentName);
    int edge = ParseAnchorEdge(side->GetChildText("anchor"));
    if (edge >= 0)
        anchor.edge = edge;
    anchor.SetRelation(side->GetChildText("relation"));
    if (const char* offset = side->GetChildText("offset"))
        anchor.offset = ClampCoordinate(ReadInt(offset));
}

// Case-insensitive. The sides named by the keyword are made absolute on the given parent. Example:
// "below" with offset (5,10) anchors the top to the parent's bottom at +10, the left to its left
// at −5 and the right to its right at +5, and leaves the bottom untouched. An unknown keyword
// changes nothing and returns false.
bool CControlPlacement::ApplyPosition(const char* keyword, const std::string& parent, int offsetX,
                                      int offsetY)
{
    for (const SPositionKeyword& entry : kPositions)
    {
        if (strcasecmp(keyword, entry.keyword) != 0)
            continue;
        for (int side = 0; side < 4; ++side)
        {
            const SKeywordSide& rule = entry.sides[side];
            if (rule.edge < 0)
                continue;
            SControlAnchor& anchor = anchors[side];
            anchor.set = true;
            anchor.parent = parent;
            anchor.absolute = true;
            anchor.current = false;
            anchor.edge = rule.edge;
            // Top and bottom sides take the Y offset and left and right the X offset, each
            // multiplied by the rule's sign.
            anchor.offset = rule.sign * (side <= kSideBottom ? offsetY : offsetX);
        }
        return true;
    }
    return false;
}

// A negative x or y counts from the right or bottom edge of the given size. A negative w or h
// places the far edge from that edge, instead of giving a length. long long keeps the sums from
// overflowing. Example: width 200, x −50, w −10 gives left 150 and right 190; x 10, w −250 gives
// right −50, which collapses to 10, a zero width.
RECT CControlPlacement::ResolveStaticBounds(int width, int height) const
{
    long long left = x < 0 ? (long long)width + x : x;
    long long top = y < 0 ? (long long)height + y : y;
    long long right = w < 0 ? (long long)width + w : left + w;
    long long bottom = h < 0 ? (long long)height + h : top + h;
    if (right < left)
        right = left;
    if (bottom < top)
        bottom = top;
    return RECT{ClampCoordinate(left), ClampCoordinate(top), ClampCoordinate(right), ClampCoordinate(bottom)};
}
