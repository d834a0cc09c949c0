// The drawing device: a persistent back buffer drawn through a dirty-rectangle scissor,
// textures, render targets, triangles for sprites and lines, present of a rectangle, reset
// and read-back, with test hooks for lost devices. Backends fill in the Do* operations.
#pragma once

#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/Mesh.h"
#include "platform/gfx/Texture.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace qv::gfx
{
class Device
{
public:
    virtual ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    int BackBufferWidth() const { return m_width; }
    int BackBufferHeight() const { return m_height; }

    void BeginScene();
    void EndScene();
    bool InScene() const { return m_sceneDepth > 0; }

    // Clears an area (null: the whole target) of the current target within the scissor.
    void Clear(const Rect* area, uint32_t argb, bool target, bool depth, float z = 1.0f);
    // Depth test (less-or-equal) and depth write.
    void SetDepthState(bool test, bool write);
    bool DepthTest() const { return m_depthTest; }
    bool DepthWrite() const { return m_depthWrite; }

    // The frame's scissor (the dirty rectangle) on the back buffer; null: none.
    void SetFrameScissor(const Rect* rect);
    // A further clip on whatever target is current (null: none).
    void SetClip(const Rect* rect);
    const std::optional<Rect>& Clip() const { return m_clip; }
    // The viewport (null: the whole target). The 2D pipeline keeps pixel coordinates and
    // is limited to it; the 3D pipeline maps its clip space onto it.
    void SetViewport(const Rect* rect);
    Rect Viewport() const;
    // What drawing is limited to now: the target ∩ viewport ∩ frame scissor (back buffer)
    // ∩ clip.
    Rect EffectiveScissor() const;

    // Sampling filters for the draws that follow, in place of each texture's own; an empty
    // one leaves the texture's. Pictures shown magnified stay sharp this way without
    // changing what the texture is for everyone else.
    struct Sampling
    {
        std::optional<Filter> minify, magnify;
        bool operator==(const Sampling&) const = default;
    };
    void SetSampling(const Sampling& sampling) { m_sampling = sampling; }
    const Sampling& GetSampling() const { return m_sampling; }
    Filter MinifyFilter(const Texture& texture) const { return m_sampling.minify.value_or(texture.GetFilter()); }
    Filter MagnifyFilter(const Texture& texture) const
    {
        return m_sampling.magnify.value_or(texture.GetFilter());
    }

    // Draws triangles (three vertices each) into the current target; a null texture draws
    // the vertex colours. Source-alpha blending: pixels whose alpha ends at 0 leave the target
    // as it was.
    void DrawTriangles(const Texture* texture, const Vertex* vertices, size_t count);

    // The 3D pipeline: one subset of a mesh with its material and texture, mapped into the
    // viewport with Direct3D's depth range of 0 to 1, the depth state as set, and Direct3D's
    // culling (triangles counter-clockwise on the screen are left out).
    void DrawMesh(const Mesh& mesh, size_t subset, const MeshPass& pass);

    // Shows a rectangle of the back buffer (null: all). Lost when the device is lost.
    DeviceResult Present(const Rect* rect);
    // New back-buffer size. Fails while render targets are alive (they must be released
    // first), and as the test hooks say.
    DeviceResult Reset(int width, int height);
    bool IsLost() const { return m_lost; }
    // The back buffer's pixels of an area: blue, green, red, alpha, rows top first.
    bool ReadBackBuffer(const Rect& area, std::vector<uint8_t>& bgra);

    // Without keepCopy the texture need keep no copy of its pixels once the device holds them
    // (see Texture::KeepCopy). Pixels given (blue, green, red, alpha, of the texture's size) are
    // taken as its copy instead of zeros.
    std::unique_ptr<Texture> CreateTexture(int width, int height, Pool pool, DeviceResult* why = nullptr,
                                           bool keepCopy = true, std::vector<uint8_t>* pixels = nullptr);
    // Draw into a render target (null: the back buffer).
    bool SetRenderTarget(Texture* target);
    Texture* RenderTarget() const { return m_target; }
    int TargetWidth() const;
    int TargetHeight() const;

    // Test hooks.
    void ForceLostAtNextPresent() { m_loseAtPresent = true; }
    void FailNextResets(int count) { m_failResets = count; }
    void SetPoisonColour(std::optional<uint32_t> argb) { m_poison = argb; }
    int LiveRenderTargets() const { return m_liveRenderTargets; }
    int LiveTextures() const { return static_cast<int>(m_textures.size()); }
    // Triangle draws handed to the backend so far (benchmarks and tests).
    long DrawCalls() const { return m_drawCalls; }

    // Called by meshes.
    bool CreateMeshCopy(Mesh& mesh);
    void ReleaseMeshCopy(Mesh& mesh);

    // Called by textures.
    void ForgetTexture(Texture* texture);
    void ReadTexture(Texture& texture) { DoReadTexture(texture); }
    void WriteTexture(Texture& texture) { DoWriteTexture(texture); }
    // The texture's pixels are about to change: draws queued with it go first.
    void TextureChanging(const Texture& texture) { DoTextureChanging(texture); }
    // Whether the device holds textures' pixels of its own, so that a texture may give up its
    // CPU copy.
    virtual bool KeepsTextures() const { return false; }
    // All of a texture's pixels, straight to the device's own copy (rows pitch bytes apart);
    // false when the device could not take them.
    bool WritePixels(Texture& texture, const uint8_t* bgra, size_t pitch)
    {
        return DoWritePixels(texture, bgra, pitch);
    }
    // The device's own copy of a texture's pixels (rows pitch bytes apart); false when it has none.
    bool ReadTexturePixels(const Texture& texture, uint8_t* bgra, size_t pitch)
    {
        return DoReadTexturePixels(texture, bgra, pitch);
    }

protected:
    Device(int width, int height);

    virtual void DoBeginScene() {}
    virtual void DoEndScene() {}
    virtual void DoClear(const Rect& area, uint32_t argb, bool target, bool depth, float z) = 0;
    virtual void DoDraw(const Texture* texture, const Vertex* vertices, size_t count,
                        const Rect& scissor) = 0;
    virtual void DoPresent(const Rect& rect) = 0;
    virtual DeviceResult DoReset(int width, int height) = 0;
    virtual bool DoReadBackBuffer(const Rect& area, uint8_t* bgra) = 0;
    // Backend resources of a new texture (the CPU copy exists already).
    virtual DeviceResult DoCreateTexture(Texture& texture) = 0;
    virtual void DoDestroyTexture(Texture& texture) = 0;
    virtual bool DoSetRenderTarget(Texture* target) = 0;
    // Render targets: device pixels to the CPU copy and back.
    virtual void DoReadTexture(Texture& texture) = 0;
    virtual void DoWriteTexture(Texture& texture) = 0;
    virtual void DoDepthState(bool test, bool write) = 0;
    virtual bool DoCreateMeshCopy(Mesh& mesh) = 0;
    virtual void DoReleaseMeshCopy(Mesh& mesh) = 0;
    virtual void DoDrawMesh(const Mesh& mesh, size_t subset, const MeshPass& pass, const Rect& scissor,
                            const Rect& viewport) = 0;
    virtual void DoTextureChanging(const Texture&) {}
    virtual bool DoWritePixels(Texture&, const uint8_t*, size_t) { return false; }
    virtual bool DoReadTexturePixels(const Texture&, uint8_t*, size_t) { return false; }

    int m_width, m_height;

private:
    int m_sceneDepth = 0;
    bool m_depthTest = true, m_depthWrite = true;
    std::optional<Rect> m_frameScissor, m_clip, m_viewport;
    Sampling m_sampling;
    Texture* m_target = nullptr;
    std::set<Texture*> m_textures;
    std::set<Mesh*> m_meshes;
    int m_liveRenderTargets = 0;
    bool m_lost = false, m_loseAtPresent = false;
    int m_failResets = 0;
    long m_drawCalls = 0;
    std::optional<uint32_t> m_poison;
};
} // namespace qv::gfx

namespace qv::gfx
{
// Steps of device creation whose failure the program reports, with their result codes.
enum CreateFailure : int
{
    kCreateOk = 0,
    kCreateNoGraphics = -1,    // the graphics library is missing or too old
    kCreateNoContext = -2,     // no drawing context for the window
    kCreateNoDisplayMode = -3, // the display mode cannot be read
    kCreateNoFormat = -4,      // the needed pixel formats are not offered
    kCreateFailed = -5,        // the device itself cannot be made
};

struct DeviceCreation
{
    std::unique_ptr<Device> device;
    int failure = kCreateOk;
    int detailCode = 0; // the failing call's own code, shown with kCreateNoFormat
};
} // namespace qv::gfx
