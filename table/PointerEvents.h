// The script handlers a control has for its pointers: onPointerSnap moves the points,
// onMeasurePointer gives the label, onBuildCustomPointer the curves of a ruleset's shape. A
// handler that fails is logged as a Script error and counts as no answer; answers that are
// not finite numbers within the picture range are refused.
#pragma once

#include "table/PointerInstance.h"

#include <string>
#include <vector>

class CScriptBase;

// Picture coordinates a script may give (far beyond any picture, well inside the integers).
constexpr double kMaxPointerCoordinate = 1 << 24;

struct PointerEnds
{
    int32_t startX = 0, startY = 0, endX = 0, endY = 0;
};

// True when the handler answered four numbers; they are the new ends.
bool SnapPointerEvent(CScriptBase& control, PointerEnds& ends, const std::string& typeWord);
// The label text; empty without a handler or an answer.
std::string MeasurePointerEvent(CScriptBase& control, int length, const std::string& typeWord);

struct CustomPointerShape
{
    bool hasCurves = false;
    std::vector<PointerCurve> curves;
    bool hasOffset = false;
    int32_t offsetX = 0, offsetY = 0;
    bool hasHead = false;
    bool head = false;
};
// What the handler built for the ends and custom type; a malformed curve list is no curves.
CustomPointerShape BuildCustomPointerEvent(CScriptBase& control, const PointerEnds& ends,
                                           const std::string& customType);
