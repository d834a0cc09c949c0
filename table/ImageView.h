// Where an image control shows its picture: the picture's origin in the control and the zoom,
// with the rules that keep the picture covering the control, the wheel's and the scroller's
// zoom steps, the part in view and the navigator's geometry. Plain numbers, no control.
#pragma once

#include "render/RenderTypes.h"

struct ImageView
{
    int viewX = 0, viewY = 0; // the picture's top-left corner in control coordinates
    int zoomPercent = 100;
    float zoomFactor = 1.0f;

    // The factor as given, the percent following it (truncated).
    void SetFactor(float factor);
    // The factor following the percent.
    void SetPercent(int percent);

    // With a picture of some size the zoom grows until the picture covers the control, and the
    // origin is kept where the picture still covers it.
    void Clamp(SIZE control, SIZE image);
    // The range the origin may take on one axis: [low, high].
    static void Range(int control, float scaled, int& low, int& high);
    // A pan kept so that the origin plus the pan stays within the same range.
    void ClampPan(POINT& pan, SIZE control, SIZE image) const;
    // Wheel notches at a control point: ten percent a notch, the picture point under the mouse
    // staying under it. The zoom never reaches 0.
    void Wheel(int notches, POINT mouse, SIZE control, SIZE image);
    // A scroller's zoom: the percent moves by step (no rounding) about the control's centre.
    void Step(int step, SIZE control, SIZE image);
    // The part of the picture in view, in picture pixels.
    RECT Frame(SIZE control) const;
};

struct NavigatorGeometry
{
    float factor = 0;
    RECT picture{}; // the whole picture, in control coordinates
    RECT frame{};   // the part in view
};

// The navigator of a picture shown at that zoom with its origin (viewpoint plus pan).
NavigatorGeometry GetNavigatorGeometry(SIZE control, SIZE picture, float zoomFactor, POINT origin);
