// The backend-independent part of the drawing device: state, scissor, hooks, bookkeeping.
#include "platform/gfx/Device.h"

#include <cstring>
#include <vector>

namespace qv::gfx
{
// Drawing starts limited to the whole back buffer: no target, viewport, frame scissor or clip is
// set.
Device::Device(int width, int height) : m_width(width), m_height(height) {}

Device::~Device()
{
    // Textures that outlive the device keep their CPU copy and forget it.
    for (Texture* texture : m_textures)
        texture->m_device = nullptr;
    // Meshes are likewise cut loose from the device.
    for (Mesh* mesh : m_meshes)
        mesh->m_device = nullptr;
}

void Device::BeginScene()
{
    // Scenes nest, and only the outermost BeginScene reaches the backend. For example, Begin,
    // Begin, End leaves the depth at 1 with DoEndScene not yet called.
    if (m_sceneDepth++ == 0)
        DoBeginScene();
}

void Device::EndScene()
{
    // An EndScene without a matching BeginScene is ignored, so the depth never goes below zero.
    if (m_sceneDepth > 0 && --m_sceneDepth == 0)
        DoEndScene();
}

int Device::TargetWidth() const
{
    // With a render target set, the size comes from it; otherwise it comes from the back buffer.
    return m_target ? m_target->Width() : m_width;
}
int Device::TargetHeight() const
{
    return m_target ? m_target->Height() : m_height;
}

void Device::SetViewport(const Rect* rect) { m_viewport = rect ? std::optional<Rect>(*rect) : std::nullopt; }

Rect Device::Viewport() const
{
    Rect whole{0, 0, TargetWidth(), TargetHeight()};
    // A viewport that reaches past the target is cut to the target.
    return m_viewport ? Intersect(whole, *m_viewport) : whole;
}

Rect Device::EffectiveScissor() const
{
    Rect r = Viewport();
    // The frame scissor is the back buffer's dirty rectangle, so it applies only while no render
    // target is current. The clip applies to any target.
    if (!m_target && m_frameScissor)
        r = Intersect(r, *m_frameScissor);
    if (m_clip)
        r = Intersect(r, *m_clip);
    return r;
}

void Device::Clear(const Rect* area, uint32_t argb, bool target, bool depth, float z)
{
    // A null area clears everything the scissor allows. The backend is skipped when the result is
    // empty or neither target nor depth is asked for.
    Rect r = EffectiveScissor();
    if (area)
        r = Intersect(r, *area);
    if (r.IsEmpty() || (!target && !depth))
        return;
    DoClear(r, argb, target, depth, z);
}

void Device::SetDepthState(bool test, bool write)
{
    // The state is kept so that Reset can give it to the backend again.
    m_depthTest = test;
    m_depthWrite = write;
    DoDepthState(test, write);
}

void Device::SetFrameScissor(const Rect* rect)
{
    m_frameScissor = rect ? std::optional<Rect>(*rect) : std::nullopt;
}

void Device::SetClip(const Rect* rect)
{
    m_clip = rect ? std::optional<Rect>(*rect) : std::nullopt;
}

void Device::DrawTriangles(const Texture* texture, const Vertex* vertices, size_t count)
{
    // A trailing partial triangle is dropped below; for example, 8 vertices draw 6.
    if (!vertices || count < 3)
        return;
    // Textures in system memory, and the texture currently drawn into, are not drawn from.
    if (texture && (texture->GetPool() == Pool::SystemMemory || texture == m_target))
        return;
    Rect scissor = EffectiveScissor();
    if (scissor.IsEmpty())
        return;
    ++m_drawCalls;
    DoDraw(texture, vertices, count - count % 3, scissor);
}

void Device::DrawMesh(const Mesh& mesh, size_t subset, const MeshPass& pass)
{
    // A mesh whose copy is not on this device is not drawn. Neither is an out-of-range subset or
    // one with fewer than three indices.
    if (subset >= mesh.SubsetCount() || mesh.m_device != this || mesh.GetSubset(subset).indexCount < 3)
        return;
    Rect scissor = EffectiveScissor();
    if (scissor.IsEmpty())
        return;
    DoDrawMesh(mesh, subset, pass, scissor, Viewport());
}

bool Device::CreateMeshCopy(Mesh& mesh)
{
    // A lost device makes no mesh copies. Only copies the backend made are recorded, so
    // ReleaseMeshCopy calls the backend just for those.
    if (m_lost || !DoCreateMeshCopy(mesh))
        return false;
    m_meshes.insert(&mesh);
    return true;
}

void Device::ReleaseMeshCopy(Mesh& mesh)
{
    if (m_meshes.erase(&mesh))
        DoReleaseMeshCopy(mesh);
}

DeviceResult Device::Present(const Rect* rect)
{
    // The hook loses the device once, at this present. It then stays lost until a Reset succeeds.
    if (m_loseAtPresent)
    {
        m_loseAtPresent = false;
        m_lost = true;
    }
    if (m_lost)
        return DeviceResult::Lost;
    Rect whole{0, 0, m_width, m_height};
    Rect r = rect ? Intersect(*rect, whole) : whole;
    DoPresent(r);
    return DeviceResult::Ok;
}

DeviceResult Device::Reset(int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        return DeviceResult::InvalidCall;
    if (m_liveRenderTargets > 0)
        return DeviceResult::InvalidCall; // every render target must be released first
    // The hook makes this many resets report Lost before any state changes.
    if (m_failResets > 0)
    {
        --m_failResets;
        return DeviceResult::Lost;
    }
    // Drawing goes back to the back buffer before the backend resizes it.
    SetRenderTarget(nullptr);
    DeviceResult result = DoReset(width, height);
    if (result != DeviceResult::Ok)
        return result;
    m_width = width;
    m_height = height;
    // The scissor, clip and viewport were in old back-buffer coordinates, so they are dropped. The
    // depth state is then restored on the backend.
    m_lost = false;
    m_frameScissor.reset();
    m_clip.reset();
    m_viewport.reset();
    DoDepthState(m_depthTest, m_depthWrite);
    return DeviceResult::Ok;
}

bool Device::ReadBackBuffer(const Rect& area, std::vector<uint8_t>& bgra)
{
    Rect r = Intersect(area, Rect{0, 0, m_width, m_height});
    // An area that reaches past the back buffer fails rather than being cut.
    if (r.IsEmpty() || !(r == area))
        return false;
    // Four bytes per pixel, zero-filled; for example, a 10x5 area gives 200 bytes.
    bgra.assign(static_cast<size_t>(r.Width()) * r.Height() * 4, 0);
    return DoReadBackBuffer(r, bgra.data());
}

std::unique_ptr<Texture> Device::CreateTexture(int width, int height, Pool pool, DeviceResult* why,
                                               bool keepCopy, std::vector<uint8_t>* pixels)
{
    DeviceResult result = DeviceResult::Ok;
    if (width <= 0 || height <= 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        result = DeviceResult::InvalidCall;
    std::unique_ptr<Texture> texture;
    if (result == DeviceResult::Ok)
    {
        texture.reset(new Texture(this, width, height, pool, keepCopy, pixels));
        result = DoCreateTexture(*texture);
        // On failure the texture's device pointer is cleared before it is deleted, since it was
        // never added to m_textures.
        if (result != DeviceResult::Ok)
        {
            texture->m_device = nullptr;
            texture.reset();
        }
    }
    if (why)
        *why = result;
    if (!texture)
        return nullptr;
    m_textures.insert(texture.get());
    if (pool == Pool::RenderTarget)
    {
        ++m_liveRenderTargets;
        // The poison hook fills each new render target with one colour, so pixels never drawn show
        // it.
        if (m_poison)
        {
            const uint32_t c = *m_poison;
            std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
            for (size_t i = 0; i < pixels.size(); i += 4)
                std::memcpy(pixels.data() + i, &c, 4);
            texture->Write(pixels.data(), static_cast<size_t>(width) * 4);
        }
    }
    return texture;
}

void Device::ForgetTexture(Texture* texture)
{
    // Only textures still tracked are forgotten, so a second call does nothing.
    if (!m_textures.erase(texture))
        return;
    // A target being destroyed is unset first, so m_target never points at it.
    if (texture == m_target)
        SetRenderTarget(nullptr);
    if (texture->GetPool() == Pool::RenderTarget)
        --m_liveRenderTargets;
    DoDestroyTexture(*texture);
    texture->m_device = nullptr;
}

bool Device::SetRenderTarget(Texture* target)
{
    // Only render-target textures made by this device can be targets.
    if (target && (!target->IsRenderTarget() || target->GetDevice() != this))
        return false;
    if (target == m_target)
        return true;
    // If the backend refuses, the old target and viewport stay.
    if (!DoSetRenderTarget(target))
        return false;
    m_target = target;
    m_viewport.reset(); // a new target starts with a viewport over all of it
    return true;
}
} // namespace qv::gfx
