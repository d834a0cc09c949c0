// The symmetries found for each die: the full rotation group of its solid, each a turn of the corner
// table onto itself that carries every face onto a face.
#include "chat/DieSymmetry.h"
#include "chat/DieSolid.h"
#include "chat/DieType.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace
{
bool IsPermutation(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] != static_cast<int>(i))
            return false;
    return true;
}

std::set<int> FaceCorners(const DieSolid& solid, int face)
{
    return std::set<int>(solid.faces[face].corners, solid.faces[face].corners + solid.cornersPerFace);
}

// (b - a) x (c - a) . (d - a): its sign tells a turn from a mirror image.
float Volume(const DieSolid& solid, int a, int b, int c, int d)
{
    const glm::vec3* p = solid.restPositions;
    return glm::dot(glm::cross(p[b] - p[a], p[c] - p[a]), p[d] - p[a]);
}
} // namespace

TEST(DieSymmetry, EachDieHasTheFullRotationGroupOfItsSolid)
{
    // A d4 that is no regular tetrahedron keeps only the three turns about its apex.
    const size_t expected[kDieTypeCount] = {60, 60, 10, 24, 24, 12, 10};
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        SCOPED_TRACE(GetDieTypeName(type));
        const DieSolid& solid = *FindDieSolid(type);
        const std::vector<DieRenumbering>& group = GetDieSymmetries(type);
        ASSERT_EQ(group.size(), expected[type]);
        EXPECT_TRUE(IsPermutation(group[0].corners));
        for (int i = 0; i < solid.particleCount; ++i)
            EXPECT_EQ(group[0].corners[i], i) << "the identity comes first";

        std::set<std::vector<int>> distinct;
        for (const DieRenumbering& turn : group)
        {
            distinct.insert(turn.corners);
            ASSERT_TRUE(IsPermutation(turn.corners));
            ASSERT_TRUE(IsPermutation(turn.faces));
            const std::vector<int>& c = turn.corners;
            // Every distance between corners is kept, and so is the handedness of every four corners
            // that span a volume: a turn, not a mirror image.
            for (int a = 0; a < solid.particleCount; ++a)
                for (int b = a + 1; b < solid.particleCount; ++b)
                    EXPECT_NEAR(glm::length(solid.restPositions[c[b]] - solid.restPositions[c[a]]),
                                glm::length(solid.restPositions[b] - solid.restPositions[a]), 1e-4f);
            for (int d = 3; d < solid.particleCount; ++d)
            {
                const float before = Volume(solid, 0, 1, 2, d), after = Volume(solid, c[0], c[1], c[2], c[d]);
                if (std::fabs(before) > 1e-3f)
                {
                    EXPECT_GT(before * after, 0.0f) << "corner " << d;
                }
            }
            // Each face goes onto the face its corners go to.
            for (int f = 0; f < solid.faceCount; ++f)
            {
                std::set<int> image;
                for (int corner : FaceCorners(solid, f))
                    image.insert(c[corner]);
                EXPECT_EQ(image, FaceCorners(solid, turn.faces[f])) << "face " << solid.faces[f].value;
            }
        }
        EXPECT_EQ(distinct.size(), group.size());
    }
}
