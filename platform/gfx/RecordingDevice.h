// A drawing device without a display: textures live in their CPU copies, the back buffer is
// a CPU picture that clears reach, and every call is recorded for tests to inspect.
#pragma once

#include "platform/gfx/Device.h"

#include <string>
#include <vector>

namespace qv::gfx
{
class RecordingDevice : public Device
{
public:
    RecordingDevice(int width, int height);

    enum class Op
    {
        BeginScene,
        EndScene,
        Clear,
        Draw,
        Present,
        Reset,
        SetTarget,
        DepthState,
        DrawMesh,
    };
    struct Call
    {
        explicit Call(Op o, Rect r = {}, uint32_t c = 0) : op(o), rect(r), colour(c) {}
        Op op;
        Rect rect;                         // clear area, present rectangle, scissor of a draw
        uint32_t colour = 0;               // clear colour
        const Texture* texture = nullptr;  // draw texture, render target
        std::vector<Vertex> vertices;      // draw
        bool flagA = false, flagB = false; // clear target/depth; depth test/write
        const Mesh* mesh = nullptr;        // mesh draw: the mesh, subset and everything else
        size_t subset = 0;
        MeshPass meshPass;
        Rect viewport;
        Filter minify = Filter::Linear, magnify = Filter::Linear; // a textured draw's sampling
    };
    // One quad of a sprite draw, decoded from its six vertices.
    struct Quad
    {
        const Texture* texture;
        float left, top, right, bottom; // bounding box on the target
        Rect source;                    // in texels
        uint32_t colour;
        Rect scissor;
        Filter minify, magnify;
    };

    const std::vector<Call>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }
    // Every textured quad drawn since the last ClearCalls, in order.
    std::vector<Quad> Quads() const;
    // Every untextured draw's vertices, in order.
    std::vector<std::vector<Vertex>> ColourDraws() const;
    std::vector<Rect> Presents() const;
    // Every mesh draw since the last ClearCalls, in order.
    std::vector<const Call*> MeshDraws() const;

protected:
    void DoBeginScene() override;
    void DoEndScene() override;
    void DoClear(const Rect& area, uint32_t argb, bool target, bool depth, float z) override;
    void DoDraw(const Texture* texture, const Vertex* vertices, size_t count, const Rect& scissor) override;
    void DoPresent(const Rect& rect) override;
    DeviceResult DoReset(int width, int height) override;
    bool DoReadBackBuffer(const Rect& area, uint8_t* bgra) override;
    DeviceResult DoCreateTexture(Texture& texture) override;
    void DoDestroyTexture(Texture&) override {}
    bool DoSetRenderTarget(Texture* target) override;
    void DoReadTexture(Texture&) override {}
    void DoWriteTexture(Texture&) override {}
    void DoDepthState(bool test, bool write) override;
    bool DoCreateMeshCopy(Mesh&) override { return true; }
    void DoReleaseMeshCopy(Mesh&) override {}
    void DoDrawMesh(const Mesh& mesh, size_t subset, const MeshPass& pass, const Rect& scissor,
                    const Rect& viewport) override;

private:
    std::vector<Call> m_calls;
    std::vector<uint8_t> m_backBuffer;
};
} // namespace qv::gfx
