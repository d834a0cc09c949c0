// The OpenGL 3.3 core backend of the drawing device: a persistent back-buffer framebuffer
// (rows top first, like every texture here), framebuffer objects for render targets, and a
// present that copies to the window what its next buffer lacks of the back buffer.
#pragma once

#include "platform/gfx/Device.h"
#include "platform/gfx/gl/GlMeshPipeline.h"
#include "platform/gfx/gl/GlSwapHistory.h"

#include <vector>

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
    bool KeepsTextures() const override { return true; }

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
    void DoTextureChanging(const Texture& texture) override;
    bool DoWritePixels(Texture& texture, const uint8_t* bgra, size_t pitch) override;
    bool DoReadTexturePixels(const Texture& texture, uint8_t* bgra, size_t pitch) override;

private:
    // The state one draw of gathered triangles is made with.
    struct DrawState
    {
        const Texture* texture = nullptr;
        Rect scissor;
        Filter minify = Filter::Point, magnify = Filter::Point;
        Wrap wrap = Wrap::Clamp;
        bool operator==(const DrawState&) const = default;
    };
    // A run of gathered triangles drawn with one state.
    struct QueuedDraw
    {
        DrawState state;
        size_t first = 0, count = 0; // in m_pending
    };
    friend DeviceCreation CreateGlDevice(Window& window);
    GlDevice(Window& window, int width, int height);
    int Setup(); // 0 or a CreateFailure
    bool MakeBackBuffer(int width, int height);
    void BindTarget();
    void Upload(const Texture& texture);
    // The blocks of a texture changed since its last upload (see Texture::ChangedBlocks).
    void UploadChangedBlocks(const Texture& texture);
    // Draws the gathered triangles; every other use of the driver comes after it.
    void FlushDraws();
    // Draws the gathered triangles first when one of them samples the texture.
    void FlushDrawsOf(const Texture& texture);
    // Draws one gathered run of triangles through the scissors given.
    void DrawQueued(const QueuedDraw& queued, const std::vector<Rect>& scissors);
    // Puts the vertices into the stream buffer; the index of the first.
    int StreamVertices(const Vertex* vertices, size_t count);
    // Copies a part of the back buffer to the window's back buffer (at the window's content
    // area, unscaled) or all of it (scaled to fit, with black bars), and shows it.
    void CopyToWindow(const Rect* part);
    // How many presents ago the frame the window's back buffer holds was shown, found by
    // showing known colours on a window of the same kind: 0 when it is not one of them.
    int ProbeSwapAge();

    Window& m_window;
    GlMeshPipeline m_meshes;
    unsigned m_program = 0, m_colourProgram = 0, m_vao = 0, m_vbo = 0;
    int m_uTarget = -1, m_uColourTarget = -1, m_uTexture = -1;
    unsigned m_fbo = 0, m_colour = 0, m_depth = 0;
    int m_maxTextureSide = 2048; // the driver's limit, read at set-up
    int m_shownWidth = -1, m_shownHeight = -1; // the window's size at the last present
    GlSwapHistory m_swaps;
    // The draws of a frame are gathered until something else needs the driver: triangles whose
    // draws follow one another with the same state go to it as one draw (a software rasterizer
    // pays for every draw), and what later opaque draws paint over on the back buffer is left
    // out (it pays for every pixel too).
    std::vector<QueuedDraw> m_queue;
    std::vector<Vertex> m_pending;
    bool m_depthTest = false; // as last given to the driver
    // The vertex buffer is filled from the front and orphaned when full: no draw waits for an
    // earlier one to let go of it.
    size_t m_streamUsed = 0;
    size_t m_streamSize = 0;
    // The uniforms as last set (the program keeps them).
    float m_targetSize[2] = {-1, -1};
    int m_textured = -1; // the program in use: textured (1), colours alone (0), unknown (-1)
};
} // namespace qv::gfx
