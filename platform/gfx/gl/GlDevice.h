// The OpenGL 3.3 core backend of the drawing device: a persistent back-buffer framebuffer
// (rows top first, like every texture here), framebuffer objects for render targets, and a
// present that copies the back buffer to the window.
#pragma once

#include "platform/gfx/Device.h"
#include "platform/gfx/gl/GlMeshPipeline.h"

namespace qv
{
class Window;
}

namespace qv::gfx
{
// Makes the device for a window whose OpenGL context exists and is current.
DeviceCreation CreateGlDevice(Window& window);

class GlDevice : public Device
{
public:
    ~GlDevice() override;

protected:
    void DoClear(const Rect& area, uint32_t argb, bool target, bool depth, float z) override;
    void DoDraw(const Texture* texture, const Vertex* vertices, size_t count, const Rect& scissor) override;
    void DoPresent(const Rect& rect) override;
    DeviceResult DoReset(int width, int height) override;
    bool DoReadBackBuffer(const Rect& area, uint8_t* bgra) override;
    DeviceResult DoCreateTexture(Texture& texture) override;
    void DoDestroyTexture(Texture& texture) override;
    bool DoSetRenderTarget(Texture* target) override;
    void DoReadTexture(Texture& texture) override;
    void DoWriteTexture(Texture& texture) override;
    void DoDepthState(bool test, bool write) override;
    bool DoCreateMeshCopy(Mesh& mesh) override;
    void DoReleaseMeshCopy(Mesh& mesh) override;
    void DoDrawMesh(const Mesh& mesh, size_t subset, const MeshPass& pass, const Rect& scissor,
                    const Rect& viewport) override;

private:
    friend DeviceCreation CreateGlDevice(Window& window);
    GlDevice(Window& window, int width, int height);
    int Setup(); // 0 or a CreateFailure
    bool MakeBackBuffer(int width, int height);
    void BindTarget();
    void Upload(const Texture& texture);

    Window& m_window;
    GlMeshPipeline m_meshes;
    unsigned m_program = 0, m_vao = 0, m_vbo = 0;
    int m_uTarget = -1, m_uTextured = -1, m_uTexture = -1;
    unsigned m_fbo = 0, m_colour = 0, m_depth = 0;
    int m_maxTextureSide = 2048;               // the driver's limit, read at set-up
    int m_shownWidth = -1, m_shownHeight = -1; // the window's size at the last present
};
} // namespace qv::gfx
