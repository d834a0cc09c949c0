// Batches textured quads (a source rectangle of a texture, a 2D transform, a 0xAARRGGBB
// tint) into triangle draws of the device, one draw per texture and clip where the order
// allows: a quad joins an earlier batch of its texture and clip when no quad queued after that
// batch overlaps it (quads that do not overlap may be drawn in either order: every pixel ends the
// same). Each quad keeps the device's clip of the moment it was queued (none when it lies wholly
// inside it).
#pragma once

#include "platform/gfx/Device.h"

#include <optional>
#include <vector>

namespace qv::gfx
{
class SpriteBatch
{
public:
    // How many batches back a quad looks for one of its texture.
    static constexpr size_t kLookBack = 16;

    explicit SpriteBatch(Device& device) : m_device(device) {}
    ~SpriteBatch() { Flush(); }

    void Begin();
    void End();
    bool IsDrawing() const { return m_drawing; }

    // Applied to every quad queued after it.
    void SetTransform(const Affine2D& transform);
    const Affine2D& GetTransform() const { return m_transform; }

    // Queues the source area (null: the whole texture) with its top-left at (x, y) before
    // the transform. Areas outside the texture are cut to it.
    void Draw(const Texture& texture, const Rect* source, float x, float y, uint32_t tint);
    // Queues one quad that fills an area with copies of a whole texture whose wrap repeats;
    // the texel (offsetX, offsetY) lies at the area's top-left.
    void DrawRepeated(const Texture& texture, const Rect& area, int offsetX, int offsetY, uint32_t tint);
    // Draws what is queued, in order.
    void Flush();

private:
    struct Box
    {
        float left, top, right, bottom;
        bool Meets(const Box& other) const
        {
            return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
        }
    };
    struct Batch
    {
        const Texture* texture = nullptr;
        std::optional<Rect> clip;
        std::vector<Vertex> vertices;
        std::vector<Box> boxes;
        Box bounds{};
    };
    void Queue(const Texture& texture, float x, float y, float w, float h, float u0, float v0, float u1,
               float v1, uint32_t tint);
    // The batch a quad of the texture covering the box, under the clip, goes into.
    Batch& BatchFor(const Texture& texture, const std::optional<Rect>& clip, const Box& box);

    Device& m_device;
    Affine2D m_transform;
    std::vector<Batch> m_batches;
    size_t m_used = 0; // batches in use (the rest keep their memory for the next frame)
    bool m_drawing = false;
};
} // namespace qv::gfx
