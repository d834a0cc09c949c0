// The generated die meshes agree with the physics tables: corners centred on their mean, faces
// wound clockwise seen from outside, face f's number cell on face f, textures of the given sizes.
#include "chat/DieSolid.h"
#include "chat/DieType.h"
#include "tools/dicegen/DieMeshData.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <set>

namespace
{
glm::vec3 Position(const SDieVertex& v)
{
    return glm::vec3(v.x, v.y, v.z);
}

// The corner a vertex stands on, or -1.
int CornerOf(const DieSolid& solid, const glm::vec3& mean, const glm::vec3& p)
{
    for (int c = 0; c < solid.particleCount; ++c)
        if (glm::length(solid.restPositions[c] - mean - p) < 1e-5f)
            return c;
    return -1;
}
} // namespace

TEST(DieMeshData, MeshesMatchTheGeometryTables)
{
    const int heights[kDieTypeCount] = {320, 192, 256, 128, 128, 64, 256};
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        SCOPED_TRACE(GetDieTypeName(type));
        const SDieMeshData& data = *FindDieMeshData(type);
        const DieSolid& solid = *FindDieSolid(type);
        EXPECT_EQ(data.textureWidth, 256);
        EXPECT_EQ(data.textureHeight, heights[type]);
        glm::vec3 mean(0.0f);
        for (int c = 0; c < solid.particleCount; ++c)
            mean += solid.restPositions[c];
        mean /= static_cast<float>(solid.particleCount);

        // The corners of the triangles in each cell.
        std::vector<std::set<int>> cells(static_cast<size_t>(data.textureWidth / 64 * data.textureHeight / 64));
        ASSERT_EQ(data.indexCount % 3, 0);
        for (int t = 0; t < data.indexCount; t += 3)
        {
            const SDieVertex& a = data.vertices[data.indices[t]];
            const SDieVertex& b = data.vertices[data.indices[t + 1]];
            const SDieVertex& c = data.vertices[data.indices[t + 2]];
            const glm::vec3 turn = glm::cross(Position(b) - Position(a), Position(c) - Position(a));
            const glm::vec3 normal(a.nx, a.ny, a.nz);
            // Outward, and clockwise seen from outside in the left-handed world.
            EXPECT_GT(glm::dot(normal, Position(a) + Position(b) + Position(c)), 0.0f);
            EXPECT_GT(glm::dot(turn, normal), 0.0f);
            const float u = (a.u + b.u + c.u) / 3.0f * data.textureWidth;
            const float v = (a.v + b.v + c.v) / 3.0f * data.textureHeight;
            const size_t cell = static_cast<size_t>(u / 64) + 4 * static_cast<size_t>(v / 64);
            ASSERT_LT(cell, cells.size());
            for (const SDieVertex* vertex : {&a, &b, &c})
            {
                // Every texture coordinate lies in the triangle's cell.
                EXPECT_EQ(static_cast<size_t>(vertex->u * data.textureWidth / 64), cell % 4);
                EXPECT_EQ(static_cast<size_t>(vertex->v * data.textureHeight / 64), cell / 4);
                const int corner = CornerOf(solid, mean, Position(*vertex));
                ASSERT_GE(corner, 0);
                cells[cell].insert(corner);
            }
        }
        if (solid.cornersPerFace >= 3)
            for (int f = 0; f < solid.faceCount; ++f)
                EXPECT_EQ(cells[static_cast<size_t>(f)],
                          std::set<int>(solid.faces[f].corners, solid.faces[f].corners + solid.cornersPerFace))
                    << "face " << f;
        else
            for (int side = 0; side < solid.particleCount; ++side)
            {
                std::set<int> others;
                for (int c = 0; c < solid.particleCount; ++c)
                    if (c != side)
                        others.insert(c);
                EXPECT_EQ(cells[static_cast<size_t>(side)], others) << "side " << side;
            }
    }
}
