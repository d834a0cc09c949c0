// The dice camera: an orthographic view from above the tray at a fixed scale of 39/1024 world
// units a pixel, whose top-left corner stays at world (-19.5, 15.234375) whatever the size.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

class CDiceCamera
{
public:
    static constexpr float kUnitsPerPixelHalf = 0.01904296875f; // half of 39/1024
    static constexpr float kLeft = -19.5f;
    static constexpr float kTop = 15.234375f;
    static constexpr float kNear = 130.0f;
    static constexpr float kFar = 150.0f;

    CDiceCamera();
    // The camera for a back buffer of that many pixels; the sizes are signed, so a buffer
    // smaller than 1024x800 moves the edges inwards.
    void Setup(int width, int height);

    const glm::vec3& Eye() const { return m_eye; }
    // Row-vector matrices (p x M).
    const glm::mat4& View() const { return m_view; }
    const glm::mat4& Projection() const { return m_projection; }
    float Right() const { return m_right; }
    float Bottom() const { return m_bottom; }
    // The pixel of a world point (x right, y down from the top-left corner).
    glm::vec2 Project(const glm::vec3& point) const;

private:
    glm::vec3 m_eye{0.0f, 0.0f, -150.0f};
    glm::mat4 m_view{1.0f}, m_projection{1.0f};
    float m_right = 19.5f, m_bottom = -15.234375f;
    int m_width = 1024, m_height = 800;
};
