// The mesh's bookkeeping; drawing is the device's.
#include "platform/gfx/Mesh.h"

#include "platform/gfx/Device.h"
#include "platform/gfx/Texture.h"

#include <glm/geometric.hpp>

namespace qv::gfx
{
// One default material and one empty texture slot are made for each subset, so every per-subset
// accessor takes the same index range, 0 to SubsetCount() - 1.
Mesh::Mesh(std::vector<MeshVertex> vertices, std::vector<uint16_t> indices, std::vector<Subset> subsets)
    : m_vertices(std::move(vertices)), m_indices(std::move(indices)), m_subsets(std::move(subsets)),
      m_materials(m_subsets.size()), m_textures(m_subsets.size())
{
}

Mesh::~Mesh()
{
    ReleaseDeviceCopy();
}

void Mesh::SetTexture(size_t subset, std::unique_ptr<Texture> texture)
{
    // The subset must be below SubsetCount(): the index is not checked.
    m_textures[subset] = std::move(texture);
}

bool Mesh::CreateDeviceCopy(Device& device)
{
    // Any earlier copy is released first, so the mesh holds at most one copy; when the device
    // cannot make the new one, the mesh is left with none and HasDeviceCopy() is false.
    ReleaseDeviceCopy();
    if (!device.CreateMeshCopy(*this))
        return false;
    m_device = &device;
    return true;
}

void Mesh::ReleaseDeviceCopy()
{
    if (m_device)
        m_device->ReleaseMeshCopy(*this);
    m_device = nullptr;
}

bool Mesh::Render(const MeshPass& pass, bool opaque, bool transparent) const
{
    if (!m_device)
        return false;
    // Round 0 draws the opaque subsets and round 1 the translucent ones, so blended subsets land
    // over what is already drawn; without materials round 1 is skipped and round 0 draws every
    // subset.
    for (int round = 0; round < 2; ++round)
    {
        if (round == 0 ? !opaque : !(transparent && m_useMaterials))
            continue;
        for (size_t i = 0; i < m_subsets.size(); ++i)
            if (!m_useMaterials || (m_materials[i].diffuse.a >= 1.0f) == (round == 0))
                m_device->DrawMesh(*this, i, pass);
    }
    return true;
}

glm::mat4 PlanarShadowMatrix(const glm::vec4& light, const glm::vec4& plane)
{
    // The plane is scaled so its normal has length 1; a zero normal leaves it as given.
    const float length = glm::length(glm::vec3(plane));
    const glm::vec4 p = length > 0.0f ? plane / length : plane;
    const float d = glm::dot(p, light);
    // p' = d p - (p . plane) light: on the plane, moved along the light.
    glm::mat4 m(0.0f);
    // m[row] is glm's column, which is row `row` of the row-vector matrix. Example: plane y = 0
    // (0, 1, 0, 0), light (0, -1, 0, 0) gives d = -1; point (1, 2, 3, 1) becomes (-1, 0, -3, -1),
    // that is (1, 0, 3).
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            m[row][column] = (row == column ? d : 0.0f) - p[row] * light[column];
    return m;
}
} // namespace qv::gfx
