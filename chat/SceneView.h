// How the dice camera maps client pixels to world units: a fixed scale, the top-left corner of
// the client area at a fixed world point, so dice keep their size whatever the window size.
#pragma once

#include "chat/DieOwner.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

struct SceneView
{
    static constexpr float kLeft = -19.5f;
    static constexpr float kTop = 15.234375f;
    static constexpr float kUnitsPerPixel = 39.0f / 1024.0f;

    int width = 1024;
    int height = 800;

    glm::vec2 ToWorld(float x, float y) const { return {kLeft + x * kUnitsPerPixel, kTop - y * kUnitsPerPixel}; }
    glm::vec2 ToScreen(const glm::vec3& p) const
    {
        return {(p.x - kLeft) / kUnitsPerPixel, (kTop - p.y) / kUnitsPerPixel};
    }
    // The floor under a pixel rectangle (left, top, right, bottom).
    DieArea AreaOf(int left, int top, int right, int bottom) const
    {
        const glm::vec2 a = ToWorld(static_cast<float>(left), static_cast<float>(top));
        const glm::vec2 b = ToWorld(static_cast<float>(right), static_cast<float>(bottom));
        return {a.x, b.x, b.y, a.y};
    }
    DieArea Area() const { return AreaOf(0, 0, width, height); }
};
