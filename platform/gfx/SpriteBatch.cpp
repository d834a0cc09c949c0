// The sprite batch: textured quads gathered into triangle draws.
#include "platform/gfx/SpriteBatch.h"

#include <algorithm>

namespace qv::gfx
{
void SpriteBatch::Begin()
{
    // Quads queued before Begin are drawn first, so they stay beneath the new run.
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
    // Quads take the transform when they are queued: those queued before keep theirs.
    m_transform = transform;
}

void SpriteBatch::Draw(const Texture& texture, const Rect* source, float x, float y, uint32_t tint)
{
    // The source is cut to the texture, and a source that ends up empty draws nothing.
    Rect whole{0, 0, texture.Width(), texture.Height()};
    Rect src = source ? Intersect(*source, whole) : whole;
    if (src.IsEmpty())
        return;
    float tw = static_cast<float>(texture.Width()), th = static_cast<float>(texture.Height());
    // The quad is the source's size in pixels. Example: source {16, 0, 48, 32} on a 64×64 texture
    // gives u 0.25 to 0.75 and v 0 to 0.5.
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
    // The offset is brought into 0 to size - 1, even when it is negative: offsetX -10 with width
    // 64 gives 54, so u0 = 54/64. The sums are widened so they cannot overflow int.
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
    // All four corners are transformed, so under rotation the box bounds each of them.
    PointF p0 = m_transform.Apply(x, y), p1 = m_transform.Apply(x + w, y);
    PointF p2 = m_transform.Apply(x, y + h), p3 = m_transform.Apply(x + w, y + h);
    Box box{std::min({p0.x, p1.x, p2.x, p3.x}), std::min({p0.y, p1.y, p2.y, p3.y}),
            std::max({p0.x, p1.x, p2.x, p3.x}), std::max({p0.y, p1.y, p2.y, p3.y})};
    // A quad wholly inside the clip loses nothing to it: it joins the quads drawn without one,
    // so that windows and controls, each drawn under a clip of its own, share their draws.
    const std::optional<Rect>& clip = m_device.Clip();
    const bool inside = clip && box.left >= float(clip->left) && box.top >= float(clip->top) &&
                        box.right <= float(clip->right) && box.bottom <= float(clip->bottom);
    // Quads outside the clip, or drawn with no clip at all, keep the device's clip of the moment.
    Batch& batch = BatchFor(texture, inside ? std::nullopt : clip, box);
    Vertex a{p0.x, p0.y, u0, v0, tint}, b{p1.x, p1.y, u1, v0, tint};
    Vertex c{p2.x, p2.y, u0, v1, tint}, d{p3.x, p3.y, u1, v1, tint};
    // The quad is two triangles, a-b-c and c-b-d.
    batch.vertices.insert(batch.vertices.end(), {a, b, c, c, b, d});
    batch.boxes.push_back(box);
    if (batch.boxes.size() == 1)
        batch.bounds = box;
    else
        batch.bounds =
            Box{std::min(batch.bounds.left, box.left), std::min(batch.bounds.top, box.top),
                std::max(batch.bounds.right, box.right), std::max(batch.bounds.bottom, box.bottom)};
}

SpriteBatch::Batch& SpriteBatch::BatchFor(const Texture& texture, const std::optional<Rect>& clip,
                                          const Box& box)
{
    // A render target may be drawn into between its quads: its quads keep their place.
    if (!texture.IsRenderTarget())
        for (size_t i = m_used; i-- > 0 && m_used - i <= kLookBack;)
        {
            // At most kLookBack recent batches are searched, newest first, for the same texture
            // and clip. The search stops at a batch in between that is a render target, or that
            // has a box meeting the new one (its bounds are tested first, as a cheap check),
            // because joining the older batch would draw the quad beneath it. Example: with [T,
            // U], a T quad clear of U's boxes joins T; one overlapping U starts a new batch.
            Batch& batch = m_batches[i];
            if (batch.texture == &texture && batch.clip == clip)
                return batch;
            if (batch.texture->IsRenderTarget() || batch.bounds.Meets(box))
            {
                bool meets = batch.texture->IsRenderTarget();
                for (size_t k = 0; !meets && k < batch.boxes.size(); ++k)
                    meets = batch.boxes[k].Meets(box);
                if (meets)
                    break;
            }
        }
    // Batches are reused across flushes, so their vectors keep their capacity.
    if (m_used == m_batches.size())
        m_batches.emplace_back();
    Batch& fresh = m_batches[m_used++];
    fresh.texture = &texture;
    fresh.clip = clip;
    fresh.vertices.clear();
    fresh.boxes.clear();
    return fresh;
}

void SpriteBatch::Flush()
{
    if (m_used == 0)
        return;
    // The caller's clip is saved, then put back after the batches set their own.
    const std::optional<Rect> current = m_device.Clip();
    for (size_t i = 0; i < m_used; ++i)
    {
        Batch& batch = m_batches[i];
        if (!batch.vertices.empty())
        {
            // The clip is changed only when it differs, so runs of batches that share a clip make
            // no extra calls.
            if (batch.clip != m_device.Clip())
                m_device.SetClip(batch.clip ? &*batch.clip : nullptr);
            m_device.DrawTriangles(batch.texture, batch.vertices.data(), batch.vertices.size());
        }
        batch.vertices.clear();
        batch.boxes.clear();
    }
    m_used = 0;
    if (current != m_device.Clip())
        m_device.SetClip(current ? &*current : nullptr);
}
} // namespace qv::gfx
