// The recording drawing device.
#include "platform/gfx/RecordingDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv::gfx
{
// The back buffer holds four bytes a pixel, all zero. The size is widened to size_t before
// multiplying.
RecordingDevice::RecordingDevice(int width, int height)
    : Device(width, height), m_backBuffer(static_cast<size_t>(width) * height * 4, 0)
{
}

void RecordingDevice::DoBeginScene()
{
    m_calls.push_back(Call(Op::BeginScene));
}
void RecordingDevice::DoEndScene()
{
    m_calls.push_back(Call(Op::EndScene));
}

void RecordingDevice::DoClear(const Rect& area, uint32_t argb, bool target, bool depth, float)
{
    // Every clear is recorded, with the render target current at the time (null for the back
    // buffer), even when only depth is cleared; depth itself is never simulated.
    Call call(Op::Clear, area, argb);
    call.texture = RenderTarget();
    call.flagA = target;
    call.flagB = depth;
    m_calls.push_back(call);
    if (!target)
        return;
    // Each pixel of the area gets the colour's four bytes in native byte order. The area must lie
    // within the current target, whose width gives the row stride.
    uint8_t* pixels = RenderTarget() ? RenderTarget()->MutablePixels() : m_backBuffer.data();
    int width = TargetWidth();
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            std::memcpy(pixels + (static_cast<size_t>(y) * width + x) * 4, &argb, 4);
    if (RenderTarget())
        RenderTarget()->Touch();
}

void RecordingDevice::DoDraw(const Texture* texture, const Vertex* vertices, size_t count,
                             const Rect& scissor)
{
    Call call(Op::Draw, scissor);
    call.texture = texture;
    // Only textured draws record their sampling filters; untextured ones keep the Linear defaults.
    if (texture)
        call.minify = MinifyFilter(*texture), call.magnify = MagnifyFilter(*texture);
    // The vertices are copied, so the record outlives the caller's buffer.
    call.vertices.assign(vertices, vertices + count);
    m_calls.push_back(std::move(call));
}

void RecordingDevice::DoPresent(const Rect& rect)
{
    m_calls.push_back(Call(Op::Present, rect));
}

DeviceResult RecordingDevice::DoReset(int width, int height)
{
    m_calls.push_back(Call(Op::Reset, Rect{0, 0, width, height}));
    // A reset discards the picture: the buffer is remade at the new size, zeroed.
    m_backBuffer.assign(static_cast<size_t>(width) * height * 4, 0);
    return DeviceResult::Ok;
}

bool RecordingDevice::DoReadBackBuffer(const Rect& area, uint8_t* bgra)
{
    // Reads always come from the back buffer, row by row. Example: area {2, 1, 5, 3} copies rows 1
    // and 2, 12 bytes each, the first from byte (m_width + 2) * 4, into output rows 0 and 1.
    for (int y = area.top; y < area.bottom; ++y)
        std::memcpy(bgra + static_cast<size_t>(y - area.top) * area.Width() * 4,
                    m_backBuffer.data() + (static_cast<size_t>(y) * m_width + area.left) * 4,
                    static_cast<size_t>(area.Width()) * 4);
    return true;
}

DeviceResult RecordingDevice::DoCreateTexture(Texture&)
{
    return DeviceResult::Ok;
}

bool RecordingDevice::DoSetRenderTarget(Texture* target)
{
    Call call(Op::SetTarget);
    call.texture = target;
    m_calls.push_back(call);
    return true;
}

void RecordingDevice::DoDepthState(bool test, bool write)
{
    Call call(Op::DepthState);
    call.flagA = test;
    call.flagB = write;
    m_calls.push_back(call);
}

void RecordingDevice::DoDrawMesh(const Mesh& mesh, size_t subset, const MeshPass& pass, const Rect& scissor,
                                 const Rect& viewport)
{
    Call call(Op::DrawMesh, scissor);
    call.mesh = &mesh;
    call.subset = subset;
    call.texture = mesh.GetTexture(subset);
    call.meshPass = pass;
    call.viewport = viewport;
    // The depth test and write states recorded are the device's current ones when the mesh is
    // drawn.
    call.flagA = DepthTest();
    call.flagB = DepthWrite();
    m_calls.push_back(call);
}

std::vector<RecordingDevice::Quad> RecordingDevice::Quads() const
{
    std::vector<Quad> quads;
    for (const Call& call : m_calls)
    {
        if (call.op != Op::Draw || !call.texture)
            continue;
        // Every six vertices make one quad, in the order SpriteBatch::Queue writes them. A
        // trailing group of fewer than six is skipped.
        for (size_t i = 0; i + 6 <= call.vertices.size(); i += 6)
        {
            // The quad's colour is taken from its first vertex. The bounds start at ±1e30 so that
            // the first vertex sets them.
            Quad q{call.texture, 1e30f, 1e30f, -1e30f, -1e30f, {}, call.vertices[i].colour, call.rect,
                   call.minify, call.magnify};
            float u0 = 1e30f, v0 = 1e30f, u1 = -1e30f, v1 = -1e30f;
            for (size_t k = i; k < i + 6; ++k)
            {
                const Vertex& v = call.vertices[k];
                q.left = std::min(q.left, v.x), q.right = std::max(q.right, v.x);
                q.top = std::min(q.top, v.y), q.bottom = std::max(q.bottom, v.y);
                u0 = std::min(u0, v.u), u1 = std::max(u1, v.u), v0 = std::min(v0, v.v),
                v1 = std::max(v1, v.v);
            }
            float w = static_cast<float>(call.texture->Width()),
                  h = static_cast<float>(call.texture->Height());
            // Texture coordinates are scaled back to texels and rounded: u from 0.25 to 0.75 on a
            // 64-wide texture gives 16 to 48.
            q.source = Rect{static_cast<int>(std::lround(u0 * w)), static_cast<int>(std::lround(v0 * h)),
                            static_cast<int>(std::lround(u1 * w)), static_cast<int>(std::lround(v1 * h))};
            quads.push_back(q);
        }
    }
    return quads;
}

std::vector<std::vector<Vertex>> RecordingDevice::ColourDraws() const
{
    std::vector<std::vector<Vertex>> draws;
    for (const Call& call : m_calls)
        if (call.op == Op::Draw && !call.texture)
            draws.push_back(call.vertices);
    return draws;
}

std::vector<Rect> RecordingDevice::Presents() const
{
    std::vector<Rect> rects;
    for (const Call& call : m_calls)
        if (call.op == Op::Present)
            rects.push_back(call.rect);
    return rects;
}

std::vector<const RecordingDevice::Call*> RecordingDevice::MeshDraws() const
{
    std::vector<const Call*> draws;
    for (const Call& call : m_calls)
        if (call.op == Op::DrawMesh)
            draws.push_back(&call);
    return draws;
}
} // namespace qv::gfx
