// Draws the 3D dice into the frame's dice pass: each die's mesh with its number texture tinted
// by its body colour and lit by one directional light, then a planar shadow of every die.
#pragma once

#include "chat/DiceCamera.h"
#include "chat/DieType.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/gfx/Mesh.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv::gfx
{
class Device;
}

// One die to draw, as the dice scene lists it.
struct SDieDraw
{
    int type = DieTypeD20;
    // Row-vector world matrix of the die (CDieBody::GetWorldMatrix).
    glm::mat4 world{1.0f};
    glm::vec3 centre{0.0f};
    uint32_t colour = 0xFFFFFFFF;  // body colour, 0xAARRGGBB
    uint32_t colourFlags = 1;      // bit 0: light numbers; bit 28: only the host sees the body
};

class CDiceRenderer
{
public:
    // Colour flag bits.
    static constexpr uint32_t kLightNumbers = 0x1;
    static constexpr uint32_t kHostOnly = 0x10000000;

    // Loads the seven meshes and their textures on the device.
    explicit CDiceRenderer(qv::gfx::Device& device);
    ~CDiceRenderer();

    // After start-up and every device reset: the camera for the back buffer and the meshes'
    // device copies.
    void RestoreDevice();
    // Before a device reset: the device copies go.
    void ReleaseDevice();

    // The dice pass: bodies in list order (a host-only die's body only on the host), then the
    // shadows of all of them. Depth testing is the frame's.
    void Render(const std::vector<SDieDraw>& dice, bool isHost);

    const CDiceCamera& Camera() const { return m_camera; }
    // The light and its position, the shadow pass's light vector.
    const qv::gfx::DirectionalLight& Light() const { return m_light; }
    // The mesh of a die type (a d100 uses the d10's shape with its own texture).
    const qv::gfx::Mesh& GetMesh(int type) const { return *m_meshes[static_cast<size_t>(type)]; }
    qv::gfx::Mesh& GetMesh(int type) { return *m_meshes[static_cast<size_t>(type)]; }

    // The shadow's alpha for a die centre's height (z grows downwards into the floor).
    static float ShadowAlpha(float z);
    // The world matrix of a die's shadow.
    static glm::mat4 ShadowWorld(const glm::mat4& world);
    // The rectangle to redraw around a moving die whose centre shows at (x, y).
    static qv::gfx::Rect DirtyRect(const glm::vec2& pixel);

private:
    qv::gfx::Device& m_device;
    std::array<std::unique_ptr<qv::gfx::Mesh>, kDieTypeCount> m_meshes;
    CDiceCamera m_camera;
    qv::gfx::DirectionalLight m_light;
};
