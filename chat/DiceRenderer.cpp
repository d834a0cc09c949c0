// The dice pass: meshes from the generated data, camera, light, bodies and planar shadows.
#include "chat/DiceRenderer.h"

#include "chat/RowMatrix.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Texture.h"
#include "tools/dicegen/DieMeshData.h"

#include <cmath>
#include <cstring>

using namespace qv::gfx;

namespace
{
// The light travels along this direction; its position (direction x -10) is the shadow's light.
const glm::vec3 kLightDirection(0.3f, -0.3f, 1.1f);
// Equals kLightDirection times -10, the light position the shadow matrix is built from.
const glm::vec4 kShadowLight(-3.0f, 3.0f, -11.0f, 0.0f);
// The shadow surface passes through (0, 0, -0.1) with the normal (0, 0, -1).
const glm::vec4 kShadowPlane(0.0f, 0.0f, -1.0f, -0.1f);

std::unique_ptr<Mesh> LoadMesh(Device& device, const SDieMeshData& data)
{
    std::vector<MeshVertex> vertices(static_cast<size_t>(data.vertexCount));
    for (int i = 0; i < data.vertexCount; ++i)
    {
        const SDieVertex& v = data.vertices[i];
        vertices[static_cast<size_t>(i)] = MeshVertex{v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v};
    }
    // One subset covers every index, so a die draws in a single call with material and texture
    // slot 0.
    std::vector<uint16_t> indices(data.indices, data.indices + data.indexCount);
    auto mesh = std::make_unique<Mesh>(std::move(vertices), std::move(indices),
                                       std::vector<Mesh::Subset>{{0, static_cast<uint32_t>(data.indexCount)}});
    // A texture that cannot be made leaves the die in its body colour.
    if (std::optional<Image> picture = DecodeImageFromMemory(data.png, data.pngSize))
        if (auto texture = device.CreateTexture(picture->width, picture->height, Pool::Managed))
        {
            int pitch = 0;
            if (uint8_t* pixels = texture->Lock(nullptr, &pitch))
            {
                // Rows are copied one by one because the locked pitch can differ from width * 4
                // bytes; a failed lock drops the texture and the die keeps its body colour.
                for (int y = 0; y < picture->height; ++y)
                    std::memcpy(pixels + static_cast<size_t>(y) * pitch, picture->Row(y),
                                static_cast<size_t>(picture->width) * 4);
                texture->Unlock();
                texture->SetFilter(Filter::Linear);
                mesh->SetTexture(0, std::move(texture));
            }
        }
    Material& material = mesh->GetMaterial(0);
    material.ambient = glm::vec4(0.0f);
    material.diffuse = glm::vec4(1.0f);
    material.specular = glm::vec4(1.0f);
    // With zero ambient, the emissive term keeps faces turned away from the light from going
    // black.
    material.emissive = glm::vec4(0.3f, 0.3f, 0.3f, 1.0f);
    material.power = 150.0f;
    return mesh;
}
} // namespace

CDiceRenderer::CDiceRenderer(Device& device) : m_device(device)
{
    // Every type from 0 to kDieTypeCount - 1 is loaded and dereferenced, so each must have
    // generated mesh data.
    for (int type = 0; type < kDieTypeCount; ++type)
        m_meshes[static_cast<size_t>(type)] = LoadMesh(device, *FindDieMeshData(type));
    m_light.direction = kLightDirection;
    m_light.diffuse = glm::vec4(0.9f, 0.9f, 0.9f, 1.0f);
    m_light.specular = glm::vec4(1.0f);
    m_light.ambient = glm::vec4(1.0f);
}

CDiceRenderer::~CDiceRenderer() = default;

void CDiceRenderer::RestoreDevice()
{
    // The camera is resized here, so a reset that changes the back buffer moves the camera's right
    // and bottom edges.
    m_camera.Setup(m_device.BackBufferWidth(), m_device.BackBufferHeight());
    for (auto& mesh : m_meshes)
        mesh->CreateDeviceCopy(m_device);
}

void CDiceRenderer::ReleaseDevice()
{
    for (auto& mesh : m_meshes)
        mesh->ReleaseDeviceCopy();
}

float CDiceRenderer::ShadowAlpha(float z)
{
    if (z < -0.4f)
        return 0.3f;
    if (z > -0.4f && z < -0.1f)
        return 0.3f * (z + 0.1f) / -0.4f;
    return 0.0f;
}

glm::mat4 CDiceRenderer::ShadowWorld(const glm::mat4& world)
{
    // With row vectors the die's world transform applies first and the flattening onto the plane
    // after it.
    return RowMatrix::Multiply(world, PlanarShadowMatrix(kShadowLight, kShadowPlane));
}

Rect CDiceRenderer::DirtyRect(const glm::vec2& pixel)
{
    // The box is not centred on the pixel: (100, 200) gives left 65, top 165, right 180, bottom
    // 280.
    return Rect{static_cast<int>(std::trunc(pixel.x + 5.0f)) - 40, static_cast<int>(std::trunc(pixel.y + 5.0f)) - 40,
                static_cast<int>(std::trunc(pixel.x + 40.0f)) + 40, static_cast<int>(std::trunc(pixel.y + 40.0f)) + 40};
}

void CDiceRenderer::Render(const std::vector<SDieDraw>& dice, bool isHost)
{
    MeshPass pass;
    pass.view = m_camera.View();
    pass.projection = m_camera.Projection();
    pass.eye = m_camera.Eye();
    pass.light = m_light;

    // Bodies: the numbers where the texture's alpha is, the body colour elsewhere, lit.
    pass.combine = MeshCombine::TextureOverFactor;
    pass.lighting = true;
    pass.blend = false;
    for (const SDieDraw& die : dice)
    {
        // The type check keeps the mesh index inside the array.
        if (die.type < 0 || die.type >= kDieTypeCount || ((die.colourFlags & kHostOnly) && !isHost))
            continue;
        pass.textureFactor = die.colour;
        // Dice without the light-numbers bit draw their texture complemented.
        pass.complementTexture = !(die.colourFlags & kLightNumbers);
        pass.world = die.world;
        m_meshes[static_cast<size_t>(die.type)]->Render(pass, true, true);
    }

    // Shadows, once per die, hidden bodies included: flattened onto the floor in translucent black.
    pass.combine = MeshCombine::Factor;
    pass.lighting = false;
    pass.blend = true;
    pass.complementTexture = false;
    for (const SDieDraw& die : dice)
    {
        // Host-only dice are not skipped here, so their shadows show on every program.
        if (die.type < 0 || die.type >= kDieTypeCount)
            continue;
        const float alpha = ShadowAlpha(die.centre.z);
        // Alpha goes in the top byte with RGB zero, giving black; 0.3 becomes 76, so 0x4C000000.
        pass.textureFactor = static_cast<uint32_t>(static_cast<int>(alpha * 255.0f)) << 24;
        pass.world = ShadowWorld(die.world);
        m_meshes[static_cast<size_t>(die.type)]->Render(pass, true, true);
    }
}
