// Draws lines and polylines of a width as triangles, optionally with a soft antialiased
// edge (slanted segments only: horizontal and vertical ones stay crisp). Points use the pixel-centre
// convention of the original design: (0, 0) is the centre of the top-left pixel.
#pragma once

#include "platform/gfx/Device.h"

#include <vector>

namespace qv::gfx
{
class LineDrawer
{
public:
    explicit LineDrawer(Device& device) : m_device(device) {}

    void SetWidth(float width) { m_width = width; }
    float GetWidth() const { return m_width; }
    void SetAntialias(bool on) { m_antialias = on; }
    bool GetAntialias() const { return m_antialias; }

    // One connected line through the points, in a 0xAARRGGBB colour.
    void Draw(const PointF* points, size_t count, uint32_t argb);
    // Separate segments, each from ends[2i] to ends[2i + 1], in one draw: every pixel ends as
    // if each were drawn by itself, in order.
    void DrawSegments(const PointF* ends, size_t segments, uint32_t argb);

private:
    void AddSegment(PointF a, PointF b, bool joined, uint32_t argb);

    Device& m_device;
    float m_width = 1.0f;
    bool m_antialias = false;
    std::vector<Vertex> m_vertices;
};
} // namespace qv::gfx
