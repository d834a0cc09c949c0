// Batches textured quads (a source rectangle of a texture, a 2D transform, a 0xAARRGGBB
// tint) into triangle draws of the device, one draw per run of the same texture.
#pragma once

#include "platform/gfx/Device.h"

#include <vector>

namespace qv::gfx
{
class SpriteBatch
{
public:
    explicit SpriteBatch(Device& device) : m_device(device) {}
    ~SpriteBatch() { Flush(); }

    void Begin();
    void End();
    bool IsDrawing() const { return m_drawing; }

    // Applied to every quad queued after it (flushes what is queued).
    void SetTransform(const Affine2D& transform);
    const Affine2D& GetTransform() const { return m_transform; }

    // Queues the source area (null: the whole texture) with its top-left at (x, y) before
    // the transform. Areas outside the texture are cut to it.
    void Draw(const Texture& texture, const Rect* source, float x, float y, uint32_t tint);
    // Queues one quad that fills an area with copies of a whole texture whose wrap repeats;
    // the texel (offsetX, offsetY) lies at the area's top-left.
    void DrawRepeated(const Texture& texture, const Rect& area, int offsetX, int offsetY, uint32_t tint);
    void Flush();

private:
    void Queue(const Texture& texture, float x, float y, float w, float h, float u0, float v0, float u1,
               float v1, uint32_t tint);

    Device& m_device;
    Affine2D m_transform;
    const Texture* m_texture = nullptr;
    std::vector<Vertex> m_vertices;
    bool m_drawing = false;
};
} // namespace qv::gfx
