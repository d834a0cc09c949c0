// Lines as triangles: a solid core and, when antialiased, fringes that fade out.
#include "platform/gfx/LineDrawer.h"

#include <cmath>

namespace qv::gfx
{
namespace
{
constexpr float kPixelCentre = 0.5f; // device pixel centres lie half a pixel in from the corner

void AddQuad(std::vector<Vertex>& out, PointF a, PointF b, float nx, float ny, float from, float to,
             uint32_t c0, uint32_t c1)
{
    Vertex p{a.x + nx * from, a.y + ny * from, 0, 0, c0};
    Vertex q{b.x + nx * from, b.y + ny * from, 0, 0, c0};
    Vertex r{a.x + nx * to, a.y + ny * to, 0, 0, c1};
    Vertex s{b.x + nx * to, b.y + ny * to, 0, 0, c1};
    out.insert(out.end(), {p, q, r, r, q, s});
}
} // namespace

void LineDrawer::AddSegment(PointF a, PointF b, bool joined, uint32_t argb)
{
    float dx = b.x - a.x, dy = b.y - a.y;
    float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0) || !std::isfinite(length))
        return;
    float nx = -dy / length, ny = dx / length;
    float half = (m_width > 0 && std::isfinite(m_width) ? m_width : 1.0f) * 0.5f;
    if (joined)
    {
        // Where the next segment starts, this one runs on by half its width so that the
        // corner pixel is covered (an outline's corners are not left open).
        b.x += dx / length * half;
        b.y += dy / length * half;
        dx = b.x - a.x, dy = b.y - a.y;
    }
    a.x += kPixelCentre, a.y += kPixelCentre, b.x += kPixelCentre, b.y += kPixelCentre;
    // Lines along a pixel row or column have nothing to smooth: they stay crisp.
    if (!m_antialias || dx == 0 || dy == 0)
    {
        AddQuad(m_vertices, a, b, nx, ny, -half, half, argb, argb);
        return;
    }
    uint32_t clear = argb & 0x00FFFFFFu;
    float core = half > 0.5f ? half - 0.5f : 0.0f;
    if (core > 0)
        AddQuad(m_vertices, a, b, nx, ny, -core, core, argb, argb);
    AddQuad(m_vertices, a, b, nx, ny, core, half + 0.5f, argb, clear);
    AddQuad(m_vertices, a, b, nx, ny, -core, -half - 0.5f, argb, clear);
}

void LineDrawer::Draw(const PointF* points, size_t count, uint32_t argb)
{
    if (!points || count < 2)
        return;
    m_vertices.clear();
    for (size_t i = 1; i < count; ++i)
        AddSegment(points[i - 1], points[i], i + 1 < count, argb);
    if (!m_vertices.empty())
        m_device.DrawTriangles(nullptr, m_vertices.data(), m_vertices.size());
}

void LineDrawer::DrawSegments(const PointF* ends, size_t segments, uint32_t argb)
{
    if (!ends)
        return;
    m_vertices.clear();
    for (size_t i = 0; i < segments; ++i)
        AddSegment(ends[2 * i], ends[2 * i + 1], false, argb);
    if (!m_vertices.empty())
        m_device.DrawTriangles(nullptr, m_vertices.data(), m_vertices.size());
}
} // namespace qv::gfx
