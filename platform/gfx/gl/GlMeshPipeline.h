// The OpenGL side of meshes: their vertex and index buffers, and the small shader that does
// what the fixed-function pipeline of the dice did (one directional light, per-vertex lighting,
// the texture stages' combine, Direct3D's depth range and culling).
#pragma once

#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/Mesh.h"

namespace qv::gfx
{
class GlMeshPipeline
{
public:
    ~GlMeshPipeline();
    // False when the shader cannot be made.
    bool Setup();
    bool CreateCopy(Mesh& mesh);
    void ReleaseCopy(Mesh& mesh);
    // Draws into the bound framebuffer of the given height (rows top first); leaves the 2D
    // pipeline's state (blending on, no culling) behind.
    void Draw(const Mesh& mesh, size_t subset, const MeshPass& pass, const Rect& scissor, const Rect& viewport);

private:
    void Release();

    unsigned m_program = 0;
    int m_uWorld = -1, m_uViewProjection = -1, m_uEye = -1, m_uLighting = -1, m_uLightDirection = -1,
        m_uLightDiffuse = -1, m_uLightSpecular = -1, m_uLightAmbient = -1, m_uAmbient = -1, m_uDiffuse = -1,
        m_uMaterialAmbient = -1, m_uSpecular = -1, m_uEmissive = -1, m_uPower = -1, m_uCombine = -1,
        m_uComplement = -1, m_uTextured = -1, m_uFactor = -1, m_uTexture = -1;
};
} // namespace qv::gfx
