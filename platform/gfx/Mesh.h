// A 3D mesh of the drawing device: vertices with normals and texture coordinates, indexed
// triangles in subsets, a material and a texture per subset, and a device copy that goes with
// a lost device. Drawn through Device::DrawMesh with one directional light.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::gfx
{
class Device;
class Texture;

struct MeshVertex
{
    float x, y, z, nx, ny, nz, u, v;
};

// Colours as red, green, blue, alpha from 0 to 1.
struct Material
{
    glm::vec4 diffuse{1, 1, 1, 1}, ambient{0, 0, 0, 1}, specular{1, 1, 1, 1}, emissive{0, 0, 0, 1};
    float power = 30.0f;
};

// A directional light: direction is the way the light travels.
struct DirectionalLight
{
    glm::vec3 direction{0, 0, 1};
    glm::vec4 diffuse{1, 1, 1, 1}, specular{1, 1, 1, 1}, ambient{0, 0, 0, 1};
};

// How a pixel's colour is made.
enum class MeshCombine
{
    // The texture colour (or its complement) where the texture's alpha is, the texture factor
    // elsewhere, times the lit colour, plus the specular light.
    TextureOverFactor,
    // The texture factor, colour and alpha.
    Factor,
};

// Everything of one mesh draw besides the mesh. Matrices are in the row-vector convention
// (a point p goes to p x M), the layout of Direct3D and of glm's column-vector matrices alike.
struct MeshPass
{
    glm::mat4 world{1.0f}, view{1.0f}, projection{1.0f};
    glm::vec3 eye{0, 0, 0}; // the camera's position in the world, for the specular light
    MeshCombine combine = MeshCombine::TextureOverFactor;
    bool complementTexture = false;
    uint32_t textureFactor = 0xFFFFFFFF; // 0xAARRGGBB
    bool lighting = true;
    DirectionalLight light;
    glm::vec4 ambient{0, 0, 0, 0}; // the scene's ambient light
    bool blend = false;            // source alpha over inverse source alpha
};

class Mesh
{
public:
    struct Subset
    {
        uint32_t firstIndex, indexCount;
    };

    Mesh(std::vector<MeshVertex> vertices, std::vector<uint16_t> indices, std::vector<Subset> subsets);
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    const std::vector<MeshVertex>& Vertices() const { return m_vertices; }
    const std::vector<uint16_t>& Indices() const { return m_indices; }
    size_t SubsetCount() const { return m_subsets.size(); }
    const Subset& GetSubset(size_t i) const { return m_subsets[i]; }

    Material& GetMaterial(size_t subset) { return m_materials[subset]; }
    const Material& GetMaterial(size_t subset) const { return m_materials[subset]; }
    // Owned; null: the subset has no texture (its alpha counts as 0).
    void SetTexture(size_t subset, std::unique_ptr<Texture> texture);
    const Texture* GetTexture(size_t subset) const { return m_textures[subset].get(); }
    // Without materials every subset is opaque.
    void SetUseMaterials(bool use) { m_useMaterials = use; }

    // The copy in the device's memory; false when the device cannot make it.
    bool CreateDeviceCopy(Device& device);
    void ReleaseDeviceCopy();
    bool HasDeviceCopy() const { return m_device != nullptr; }

    // Draws the opaque subsets (diffuse alpha of 1), then the others when asked; false without a
    // device copy.
    bool Render(const MeshPass& pass, bool opaque, bool transparent) const;

    // The backend's own handles.
    uint64_t backendHandle = 0, backendVertices = 0, backendIndices = 0;

private:
    friend class Device;
    std::vector<MeshVertex> m_vertices;
    std::vector<uint16_t> m_indices;
    std::vector<Subset> m_subsets;
    std::vector<Material> m_materials;
    std::vector<std::unique_ptr<Texture>> m_textures;
    bool m_useMaterials = true;
    Device* m_device = nullptr;
};

// The row-vector matrix that flattens points onto a plane (a, b, c, d: ax + by + cz + d = 0)
// along a light (x, y, z, w; w = 0 for a direction), the projection of a planar shadow.
glm::mat4 PlanarShadowMatrix(const glm::vec4& light, const glm::vec4& plane);
} // namespace qv::gfx
