// The sprite batch: textured quads gathered into triangle draws.
#include "platform/gfx/SpriteBatch.h"

namespace qv::gfx
{
void SpriteBatch::Begin()
{
    Flush();
    m_drawing = true;
}

void SpriteBatch::End()
{
    Flush();
    m_drawing = false;
}

void SpriteBatch::SetTransform(const Affine2D& transform)
{
    Flush();
    m_transform = transform;
}

void SpriteBatch::Draw(const Texture& texture, const Rect* source, float x, float y, uint32_t tint)
{
    Rect whole{0, 0, texture.Width(), texture.Height()};
    Rect src = source ? Intersect(*source, whole) : whole;
    if (src.IsEmpty())
        return;
    if (m_texture != &texture)
        Flush();
    m_texture = &texture;
    float w = static_cast<float>(src.Width()), h = static_cast<float>(src.Height());
    float tw = static_cast<float>(texture.Width()), th = static_cast<float>(texture.Height());
    float u0 = src.left / tw, v0 = src.top / th, u1 = src.right / tw, v1 = src.bottom / th;
    PointF p0 = m_transform.Apply(x, y), p1 = m_transform.Apply(x + w, y);
    PointF p2 = m_transform.Apply(x, y + h), p3 = m_transform.Apply(x + w, y + h);
    Vertex a{p0.x, p0.y, u0, v0, tint}, b{p1.x, p1.y, u1, v0, tint};
    Vertex c{p2.x, p2.y, u0, v1, tint}, d{p3.x, p3.y, u1, v1, tint};
    m_vertices.insert(m_vertices.end(), {a, b, c, c, b, d});
}

void SpriteBatch::Flush()
{
    if (!m_vertices.empty() && m_texture)
        m_device.DrawTriangles(m_texture, m_vertices.data(), m_vertices.size());
    m_vertices.clear();
    m_texture = nullptr;
}
} // namespace qv::gfx
