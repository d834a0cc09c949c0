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
    float tw = static_cast<float>(texture.Width()), th = static_cast<float>(texture.Height());
    Queue(texture, x, y, static_cast<float>(src.Width()), static_cast<float>(src.Height()), src.left / tw,
          src.top / th, src.right / tw, src.bottom / th, tint);
}

void SpriteBatch::DrawRepeated(const Texture& texture, const Rect& area, int offsetX, int offsetY,
                               uint32_t tint)
{
    if (area.IsEmpty() || texture.Width() <= 0 || texture.Height() <= 0)
        return;
    // Coordinates stay small: the offset is taken within one copy.
    int tw = texture.Width(), th = texture.Height();
    int ox = ((offsetX % tw) + tw) % tw, oy = ((offsetY % th) + th) % th;
    float u0 = static_cast<float>(ox) / tw, v0 = static_cast<float>(oy) / th;
    float u1 = static_cast<float>(ox + static_cast<int64_t>(area.Width())) / tw;
    float v1 = static_cast<float>(oy + static_cast<int64_t>(area.Height())) / th;
    Queue(texture, static_cast<float>(area.left), static_cast<float>(area.top),
          static_cast<float>(area.Width()), static_cast<float>(area.Height()), u0, v0, u1, v1, tint);
}

void SpriteBatch::Queue(const Texture& texture, float x, float y, float w, float h, float u0, float v0,
                        float u1, float v1, uint32_t tint)
{
    if (m_texture != &texture)
        Flush();
    m_texture = &texture;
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
