// The program's cursor shapes, by their resource numbers.
#pragma once

enum CursorId
{
    kCursorArrow = 155,    // the default; empty desktop, after a drag, a radial menu opening
    kCursorGrab = 156,     // over something that can be grabbed
    kCursorDragging = 157, // a drag under way
    kCursorDraw = 163,
    kCursorMask = 164,
    kCursorPointer = 165,
};

// Every cursor number, for the resources and their tests.
inline constexpr int kCursorIds[] = {kCursorArrow, kCursorGrab, kCursorDragging,
                                     kCursorDraw,  kCursorMask, kCursorPointer};
